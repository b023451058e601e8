/*
 * Builds the registration screen's rows (caption, CPF field, e-mail field, confirm button) and
 * handles confirm. Confirm first checks the local connection, then asks the server for the
 * employee matching the CPF and e-mail, waiting off the UI thread. Each returned row is then
 * inserted into the local usuario table within one transaction, again off the UI thread. Messages
 * are shown only after each wait has ended, and a QPointer tells whether the screen survived the
 * wait. After a successful registration, and on back or cancel, the main form runs its login
 * action and reloads the user record.
 */
#include "screens/FormEnvCPFEmail.h"
#include "routines/AwaitTask.h"
#include "routines/Seams.h"
#include "screens/EntryRows.h"
#include "server/CM.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "store/FieldValue.h"

#include <QCloseEvent>
#include <QPointer>
#include <optional>

namespace {
// Names the unit in the assertion raised when the server's answer does not hold exactly one data
// set.
const QString kUnit = QStringLiteral("Zel.formEnvCPFEmail");
const QString kNotConnected = QStringLiteral("Verifique a conexão com a internet !!! ");
const QString kNotFound = QStringLiteral("CPF ou e-mail não encontrado !!! ");
const QString kWriteFailed = QStringLiteral("Erro ao Gravar Usuário !!!");
// Only shown in the success message; the insert writes the same word as a literal in its SQL, so
// the two must change together.
const QString kInitialPassword = QStringLiteral("KELMOR");

// Every placeholder here is bound for each row in btnConfirmarClick, and the bind names must match
// them; SENHA is the only value not bound.
const QString kInsertUsuario = QStringLiteral(
    "insert into usuario (CODFILIAL, MATRICULA, NOME, CPF, \n"
    "  DTADMISSAO, SITUACAO, USUARIO, SENHA, EMAIL )\n"
    "       Values (:CODFILIAL, :MATRICULA, :NOME, :CPF, \n"
    "  :DTADMISSAO, :SITUACAO, :USUARIO, 'KELMOR', :EMAIL )\n");
} // namespace

TformEnvCPFEmail::TformEnvCPFEmail(QWidget *parent)
    : TFormPadrao2(parent), RotGer(std::make_unique<TRotinasGerais>())
{
    // Set up before any row is added, so every row gets the fixed height and none can be selected.
    zel::rows::setupListBox(ListBox1);

    ListBoxGroupFooter1 = zel::rows::captionRow(QStringLiteral("ListBoxGroupFooter1"),
                                                QStringLiteral("Cadastrar ( CPF / E-Mail )"), nullptr);
    addRow(ListBoxGroupFooter1);

    Label1 = new QLabel(QStringLiteral("CPF nº: "));
    Label1->setObjectName(QStringLiteral("Label1"));
    EdCPF = new QLineEdit();
    EdCPF->setObjectName(QStringLiteral("EdCPF"));
    EdCPF->setInputMethodHints(Qt::ImhDigitsOnly);   // the numeric keypad; typing is not restricted
    EdCPF->setPlaceholderText(QStringLiteral("Digite somente os numeros ... "));
    // Both field rows use the same left margin of 70 so that the two edits line up under each
    // other.
    ListBoxGroupHeader1 = zel::rows::fieldRow(QStringLiteral("ListBoxGroupHeader1"), Label1, EdCPF, 70);
    addRow(ListBoxGroupHeader1);

    Label2 = new QLabel(QStringLiteral("E-Mail: "));
    Label2->setObjectName(QStringLiteral("Label2"));
    EdEmail = new QLineEdit();
    EdEmail->setObjectName(QStringLiteral("EdEmail"));
    EdEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    EdEmail->setPlaceholderText(QStringLiteral("Digite um e-mail válido ..."));
    ListBoxGroupHeader2 = zel::rows::fieldRow(QStringLiteral("ListBoxGroupHeader2"), Label2, EdEmail, 70);
    addRow(ListBoxGroupHeader2);

    btnConfirmar = new QPushButton(QStringLiteral("Confirmar"));
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    ListBoxItem1 = zel::rows::buttonRow(QStringLiteral("ListBoxItem1"), btnConfirmar);
    addRow(ListBoxItem1);

    // The click goes through zel::Guarded because btnConfirmarClick can throw: a missing CM, the
    // answer's assertion, or errors from the server call.
    connect(btnConfirmar, &QPushButton::clicked, this, [this] {
        zel::Guarded([this] { btnConfirmarClick(btnConfirmar); });
    });
    // Cancel takes the same path as the return after a successful registration: the login page
    // with the user record reloaded.
    connect(btnCancelar, &QToolButton::clicked, this, [this] { btnVoltarClick(btnCancelar); });
}

TformEnvCPFEmail::~TformEnvCPFEmail() = default;

void TformEnvCPFEmail::btnConfirmarClick(QObject *)
{
    // With no data module or no connection, the user is told and nothing is requested from the
    // server.
    if (!DM || !DM->vConectado()) {
        zel::ShowMessage(kNotConnected);
        return;
    }
    // A missing CM throws instead of showing a message, so the guard around the click reports it.
    if (!CM)
        throw zel::Error(QStringLiteral("server connection not available"));

    // Both texts are read here and captured by value, because the task runs off the UI thread and
    // must not touch the edits.
    const QString cpf = EdCPF->text();
    const QString email = EdEmail->text();
    // The event loop keeps running while a task waits, so the screen may be destroyed meanwhile;
    // self tells whether it still exists afterwards.
    QPointer<TformEnvCPFEmail> self(this);
    // The request waits off this thread; the window keeps painting.
    // The proxy owns the answer until its next call: copy the rows at once.
    const TFDJSONDataSet rows = zel::AwaitTask([cpf, email] {
        // Exactly one data set is expected; none, or more than one, raises an AssertionError
        // carrying kUnit.
        TFDJSONDataSets *answer = CM->SMClient()->RecebeCPF(cpf, email);
        if (!answer || answer->count() != 1)
            throw zel::AssertionError(kUnit);
        return answer->dataset(0);
    });
    if (!self)
        return;

    // A CPF and e-mail that the server does not know give no rows: nothing to store.
    if (rows.rowCount() == 0) {
        zel::ShowMessage(kNotFound);
        return;
    }

    // A download's transaction may hold the connection: the write waits off this thread.
    const std::optional<QString> failure = zel::AwaitTask([&rows, cpf, email]() -> std::optional<QString> {
        // One transaction covers all rows, so an insert that fails rolls back every row inserted
        // before it.
        zel::Transaction tx(DM->DBZel);
        try {
            zel::Statement insert(DM->DBZel, kInsertUsuario);
            for (int r = 0; r < rows.rowCount(); ++r) {
                // Reads the named column of row r from the copy taken above, never from the
                // proxy's answer.
                auto field = [&rows, r](const char *name) { return rows.value(r, QLatin1String(name)); };
                // Bindings are cleared for each row so that no value from the previous row carries
                // over.
                insert.clearBindings();
                insert.bindAll({
                    {QStringLiteral("CODFILIAL"), zel::readInteger(field("codfilial"), QStringLiteral("codfilial"))},
                    {QStringLiteral("MATRICULA"), zel::readInteger(field("matricula"), QStringLiteral("matricula"))},
                    {QStringLiteral("NOME"), zel::readString(field("nome"), QStringLiteral("nome"))},
                    {QStringLiteral("CPF"), cpf},
                    {QStringLiteral("DTADMISSAO"), zel::readDateTime(field("admissao"), QStringLiteral("admissao")).date()},
                    {QStringLiteral("SITUACAO"), zel::readString(field("situacao"), QStringLiteral("situacao"))},
                    {QStringLiteral("USUARIO"), zel::readString(field("usuariobd"), QStringLiteral("usuariobd"))},
                    {QStringLiteral("EMAIL"), email},
                });
                insert.execute();
            }
            tx.commit();
        } catch (const std::exception &e) {
            // The error text is returned rather than shown, so that no message box opens while the
            // transaction still holds the connection.
            tx.rollback();
            return zel::errorText(e);
        }
        return std::nullopt;
    });
    // Messages only once the transaction and its lock are released.
    if (failure) {
        // The database's error text is appended to the fixed message.
        zel::ShowMessage(kWriteFailed + *failure);
        return;
    }
    zel::ShowMessage(QStringLiteral("Cadastro efetuado com Sucesso !!! ") + QChar(u'\r')
                     + QStringLiteral("Sua senha inicial é ") + QChar(u'"') + kInitialPassword + QChar(u'"')
                     + QChar(u' '));
    // self is checked again after the message, and only then does the screen go back to login.
    if (self)
        btnVoltarClick(this);
}

void TformEnvCPFEmail::btnVoltarClick(QObject *sender)
{
    // The base handler runs first; then the main form shows login and reloads the user, so the new
    // record is picked up.
    TFormPadrao2::btnVoltarClick(sender);
    if (formPrincipal) {
        formPrincipal->actLogin->trigger();
        formPrincipal->CarregaUsuario();
    }
}

void TformEnvCPFEmail::closeEvent(QCloseEvent *event)
{
    // The base closeEvent is not called; the event is simply accepted.
    event->accept();
}
