#pragma once
// The registration screen: the employee's CPF and e-mail are sent to the server,
// whose answer becomes the local user record with the initial password.
#include "routines/RotinasGerais.h"
#include "shell/FormPadrao.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

class TformEnvCPFEmail : public TFormPadrao2 {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TformEnvCPFEmail(QWidget *parent = nullptr);
    ~TformEnvCPFEmail() override;
    QWidget *initialFocus() const override { return EdCPF; }

    QLabel *ListBoxGroupFooter1 = nullptr;
    QWidget *ListBoxGroupHeader1 = nullptr;
    QWidget *ListBoxGroupHeader2 = nullptr;
    QWidget *ListBoxItem1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *EdCPF = nullptr;
    QLineEdit *EdEmail = nullptr;
    QPushButton *btnConfirmar = nullptr;

    std::unique_ptr<TRotinasGerais> RotGer;

public Q_SLOTS:
    // Raises what the server call raises and the assertion on the answer's form.
    void btnConfirmarClick(QObject *sender);
    // Back and cancel: the login page, with the user record loaded again.
    void btnVoltarClick(QObject *sender) override;

protected:
    // Closing only hides the screen; it is not destroyed.
    void closeEvent(QCloseEvent *event) override;
};
