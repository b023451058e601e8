/*
 * Each function returns the static Qt meta-object of one form class, so a screen to open is named
 * by that meta-object; the returned pointers stay valid for the whole program.
 */
#include "shell/ScreenKinds.h"
#include "screens/FormEnvCPFEmail.h"
#include "screens/FormHolerite.h"
#include "screens/FormTrocaSenha.h"

#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"

// The screens that the menu and the login page open.
namespace zel::screens {
const QMetaObject *orders() { return &TformListaPedidos::staticMetaObject; }
const QMetaObject *advances() { return &TFormListaAdiantamentos::staticMetaObject; }
const QMetaObject *payslips() { return &TFormHolerite::staticMetaObject; }
const QMetaObject *changePassword() { return &TFormTrocarSenha::staticMetaObject; }
const QMetaObject *registration() { return &TformEnvCPFEmail::staticMetaObject; }
} // namespace zel::screens
