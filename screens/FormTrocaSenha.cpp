/*
 * Runs the change-password screen: three password rows and a confirm button in a list box, checked
 * as each new-password field loses the focus. The event filter records a field in m_pendingExit
 * and queues its check. runPendingExit runs a recorded check only once, whether it comes from that
 * queued call or from the confirm button, which runs it right away. FvSenha holds the stored
 * password read in FormShow, and FvSenha1 and FvSenha2 hold the last accepted values. Confirming
 * writes the new password through Edit, SetFieldByName and a Post awaited by zel::AwaitTask,
 * cancelling the edit on failure, then returns to the main screen.
 */
#include "screens/FormTrocaSenha.h"
#include "routines/AwaitTask.h"
#include "routines/Seams.h"
#include "routines/TextRules.h"
#include "screens/EntryRows.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QFocusEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace {
const QString kSameAsBefore = QStringLiteral("Nova senha, não pode ser igual a anterior !!! ");
const QString kMismatch = QStringLiteral("Senhas diferentes !!! ");
const QString kNoNewPassword = QStringLiteral("Digite a nova senha !!! ");
const QString kUpdated = QStringLiteral("Senha atualizada com sucesso ... ");
const QString kUpdateFailed = QStringLiteral("Erro ao atualizar senha !!! ");
} // namespace

TFormTrocarSenha::TFormTrocarSenha(QWidget *parent) : TFormPadrao(parent)
{
    Rectangle2 = new QFrame(MainLayout1);
    Rectangle2->setObjectName(QStringLiteral("Rectangle2"));
    Rectangle2->setStyleSheet(QStringLiteral("#Rectangle2 { background: %1; border: 1px solid %1; }")
                                  .arg(QLatin1String(zel::kBlanchedAlmond)));
    auto *box = new QVBoxLayout(Rectangle2);
    box->setContentsMargins(3, 3, 3, 3);
    lbTrocarSenha = new QListWidget(Rectangle2);
    lbTrocarSenha->setObjectName(QStringLiteral("lbTrocarSenha"));
    zel::rows::setupListBox(lbTrocarSenha);
    box->addWidget(lbTrocarSenha);
    Content->addWidget(Rectangle2, 1);

    ListBoxGroupFooter1 = zel::rows::captionRow(QStringLiteral("ListBoxGroupFooter1"), QStringLiteral("Trocar Senha"),
                                                nullptr);
    zel::rows::addRow(lbTrocarSenha, ListBoxGroupFooter1);

    auto passwordRow = [this](const QString &rowName, QLabel *&label, const QString &labelName,
                              const QString &labelText, QLineEdit *&edit, const QString &editName,
                              const QString &prompt, QToolButton *&eye, const QString &eyeName) {
        // The widgets are made without a parent; fieldRow and addRow place them in the list box
        // row.
        label = new QLabel(labelText);
        label->setObjectName(labelName);
        edit = new QLineEdit();
        edit->setObjectName(editName);
        edit->setPlaceholderText(prompt);
        eye = zel::rows::addShowPasswordButton(edit, eyeName);
        // 110 is passed to fieldRow alongside the label and the field.
        QWidget *row = zel::rows::fieldRow(rowName, label, edit, 110);
        zel::rows::addRow(lbTrocarSenha, row);
        return row;
    };
    lbiSenhaAtual = passwordRow(QStringLiteral("lbiSenhaAtual"), Label1, QStringLiteral("Label1"),
                                QStringLiteral("Senha Atual: "), EdSenha, QStringLiteral("EdSenha"),
                                QStringLiteral("Digite a senha Atual."), PasswordEditButton1,
                                QStringLiteral("PasswordEditButton1"));
    lbiNovaSenha1 = passwordRow(QStringLiteral("lbiNovaSenha1"), Label3, QStringLiteral("Label3"),
                                QStringLiteral("Nova Senha: "), EdNovaSenha1, QStringLiteral("EdNovaSenha1"),
                                QStringLiteral("Digite a Nova senha."), PasswordEditButton2,
                                QStringLiteral("PasswordEditButton2"));
    lbiNovaSenha2 = passwordRow(QStringLiteral("lbiNovaSenha2"), Label2, QStringLiteral("Label2"),
                                QStringLiteral("Rep. Senha: "), EdNovaSenha2, QStringLiteral("EdNovaSenha2"),
                                QStringLiteral("Repetir a Nova senha."), PasswordEditButton3,
                                QStringLiteral("PasswordEditButton3"));

    btnConfirmar = new QPushButton(QStringLiteral("Confirmar"));
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    lbiConfirmar = zel::rows::buttonRow(QStringLiteral("lbiConfirmar"), btnConfirmar);
    zel::rows::addRow(lbTrocarSenha, lbiConfirmar);

    // Only the two new-password fields are watched; the current-password field has no exit check.
    EdNovaSenha1->installEventFilter(this);
    EdNovaSenha2->installEventFilter(this);
    connect(btnConfirmar, &QPushButton::clicked, this, [this] {
        zel::Guarded([this] { btnConfirmarClick(btnConfirmar); });
    });

    FormCreate();
}

TFormTrocarSenha::~TFormTrocarSenha()
{
    // The fields outlive this part of the object (they sit in MainLayout1): no more
    // checks once the screen goes.
    EdNovaSenha1->removeEventFilter(this);
    EdNovaSenha2->removeEventFilter(this);
}

void TFormTrocarSenha::FormCreate()
{
    FvSenha1.clear();
    FvSenha2.clear();
}

void TFormTrocarSenha::FormShow()
{
    try {
        if (!DM || !DM->Usuarios)
            throw zel::Error(QStringLiteral("Usuarios: dataset not available"));
        // FvSenha must be read before the first exit check, since checkNovaSenha1 compares against
        // it; a missing dataset is reported and leaves FvSenha as it was.
        FvSenha = DM->Usuarios->FieldByName(QStringLiteral("senha")).toString();
    } catch (const std::exception &e) {
        zel::ReportError(e);
    }
}

bool TFormTrocarSenha::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == EdNovaSenha1 || watched == EdNovaSenha2) && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Losing the window's activation (a message box) is no exit, nor is the move of
        // the focus back into a refused field.
        if (!m_refocusing && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            auto *edit = static_cast<QLineEdit *>(watched);
            // The field is recorded before the check is queued, so a confirm click handled first
            // runs the check itself and the queued call then finds nothing to do.
            m_pendingExit.insert(edit);
            // The check may show a message box: not inside the focus change itself.
            QMetaObject::invokeMethod(this, [this, edit] {
                zel::Guarded([this, edit] { runPendingExit(edit, true); });
            }, Qt::QueuedConnection);
        }
    }
    return TFormPadrao::eventFilter(watched, event);
}

bool TFormTrocarSenha::runPendingExit(QLineEdit *edit, bool deferred)
{
    // remove returns false when the check already ran or was never recorded; that counts as
    // passed.
    if (!m_pendingExit.remove(edit))
        return true;
    // The screen was left (another page came to the front): nothing to check now;
    // the check runs again when the field next loses the focus.
    if (deferred && !edit->isVisible())
        return true;
    return edit == EdNovaSenha1 ? checkNovaSenha1() : checkNovaSenha2();
}

void TFormTrocarSenha::focusField(QLineEdit *edit)
{
    // The flag is raised only around setFocus, so the focus-out of the field being left during
    // that call is not recorded as an exit.
    m_refocusing = true;
    edit->setFocus(Qt::OtherFocusReason);
    m_refocusing = false;
}

void TFormTrocarSenha::EdNovaSenha1Exit(QObject *) { checkNovaSenha1(); }
void TFormTrocarSenha::EdNovaSenha2Exit(QObject *) { checkNovaSenha2(); }

bool TFormTrocarSenha::checkNovaSenha1()
{
    const QString typed = zel::UpperAZ(EdNovaSenha1->text());
    // The typed and stored passwords are compared after zel::UpperAZ. A refused value leaves
    // FvSenha1 holding whatever was accepted before.
    if (typed != zel::UpperAZ(FvSenha)) {
        FvSenha1 = typed;
        return true;
    }
    zel::ShowMessage(kSameAsBefore);
    focusField(EdNovaSenha1);
    return false;
}

bool TFormTrocarSenha::checkNovaSenha2()
{
    const QString repeated = zel::UpperAZ(EdNovaSenha2->text());
    // The repeat is compared with the new-password field as it is now, not with FvSenha1.
    if (repeated == zel::UpperAZ(EdNovaSenha1->text())) {
        FvSenha2 = repeated;
        return true;
    }
    zel::ShowMessage(kMismatch);
    focusField(EdNovaSenha2);
    return false;
}

void TFormTrocarSenha::btnConfirmarClick(QObject *)
{
    // A field that has just lost the focus to this button is checked first, as if the
    // check had run before the click.
    if (!runPendingExit(EdNovaSenha1, false) || !runPendingExit(EdNovaSenha2, false))
        return;
    // Only an accepted new password, still the one in the field, is stored; an empty
    // password would lock the employee out.
    if (FvSenha1.isEmpty() || zel::UpperAZ(EdNovaSenha1->text()) != FvSenha1) {
        zel::ShowMessage(kNoNewPassword);
        focusField(EdNovaSenha1);
        return;
    }
    // The repeat is checked against the accepted new password here, so a repeat accepted earlier
    // against a different first field is caught.
    if (zel::UpperAZ(EdNovaSenha2->text()) != FvSenha1) {
        zel::ShowMessage(kMismatch);
        focusField(EdNovaSenha2);
        return;
    }

    // The QPointer lets the return to the main screen run only if the screen still exists after
    // the messages.
    QPointer<TFormTrocarSenha> self(this);
    TUsuarios *usuarios = DM ? DM->Usuarios.get() : nullptr;
    try {
        if (!usuarios)
            throw zel::Error(QStringLiteral("Usuarios: dataset not available"));
        usuarios->Edit();
        usuarios->SetFieldByName(QStringLiteral("senha"), zel::UpperAZ(FvSenha1));
        // A download's transaction may hold the connection: wait for it off this thread.
        zel::AwaitTask([usuarios] { usuarios->Post(); });
    } catch (const zel::Ending &) {
        // zel::Ending passes through without the cancel or the failure message.
        throw;
    } catch (const std::exception &e) {
        if (usuarios)
            usuarios->Cancel();   // the unposted value must not show as the stored one
        zel::ShowMessage(kUpdateFailed + zel::errorText(e));
        return;
    }
    zel::ShowMessage(kUpdated);
    if (self)
        btnVoltarClick(this);
}

void TFormTrocarSenha::btnVoltarClick(QObject *sender)
{
    TFormPadrao::btnVoltarClick(sender);
    if (formPrincipal)
        formPrincipal->actPrincipal->trigger();
}
