#pragma once
// The change-password screen: the new password, checked when each field loses the
// focus, is stored in upper case in the current user record.
#include "shell/FormPadrao.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QToolButton>

class TFormTrocarSenha : public TFormPadrao {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFormTrocarSenha(QWidget *parent = nullptr);
    ~TFormTrocarSenha() override;

    QFrame *Rectangle2 = nullptr;
    QListWidget *lbTrocarSenha = nullptr;
    QLabel *ListBoxGroupFooter1 = nullptr;
    QWidget *lbiSenhaAtual = nullptr;
    QWidget *lbiNovaSenha1 = nullptr;
    QWidget *lbiNovaSenha2 = nullptr;
    QWidget *lbiConfirmar = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *EdSenha = nullptr;
    QLineEdit *EdNovaSenha1 = nullptr;
    QLineEdit *EdNovaSenha2 = nullptr;
    QToolButton *PasswordEditButton1 = nullptr;
    QToolButton *PasswordEditButton2 = nullptr;
    QToolButton *PasswordEditButton3 = nullptr;
    QPushButton *btnConfirmar = nullptr;

    QString vSenha() const { return FvSenha; }
    QString vSenha1() const { return FvSenha1; }
    QString vSenha2() const { return FvSenha2; }

public Q_SLOTS:
    // Reads the stored password; runs each time the menu brings the screen into view.
    void FormShow();
    void EdNovaSenha1Exit(QObject *sender);
    void EdNovaSenha2Exit(QObject *sender);
    void btnConfirmarClick(QObject *sender);
    void btnVoltarClick(QObject *sender) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    // The field checks; false when the field was refused (message shown, focus back).
    bool checkNovaSenha1();
    bool checkNovaSenha2();
    // Runs the check of a field that lost the focus, unless it already ran.
    bool runPendingExit(QLineEdit *edit, bool deferred);
    // Puts the focus into a field without running the checks of the field it leaves.
    void focusField(QLineEdit *edit);

    QString FvSenha;
    QString FvSenha1;
    QString FvSenha2;
    QSet<QLineEdit *> m_pendingExit;
    bool m_refocusing = false;
};
