#pragma once
// The kinds of screen the main window hosts, looked up in one place so that the
// shell does not depend on every screen's header.
#include <QMetaObject>

namespace zel::screens {
const QMetaObject *orders();          // TformListaPedidos
const QMetaObject *advances();        // TFormListaAdiantamentos
const QMetaObject *payslips();        // TFormHolerite
const QMetaObject *changePassword();  // TFormTrocarSenha
const QMetaObject *registration();    // TformEnvCPFEmail
} // namespace zel::screens
