// The change-password screen: field checks on focus loss, storing the new password,
// refusals, failure of the write, and the screen's life between openings.
#include "support/HeldTransaction.h"
#include "support/TestSupport.h"
#include "routines/TextRules.h"
#include "screens/FormTrocaSenha.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QApplication>
#include <QTest>

using namespace zeltest;

namespace {
// The dialog texts the screen shows, compared whole by the recorder, trailing spaces included.
const QString kSameAsBefore = "Nova senha, não pode ser igual a anterior !!! ";
const QString kMismatch = "Senhas diferentes !!! ";
const QString kNoNewPassword = "Digite a nova senha !!! ";
const QString kUpdated = "Senha atualizada com sucesso ... ";
const QString kUpdateFailed = "Erro ao atualizar senha !!! ";
} // namespace

// Another kind of screen, to replace the hosted one.
class TOutraTela : public TFormPadrao {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOutraTela(QWidget *parent = nullptr) : TFormPadrao(parent) {}
};

// Each case builds its own home folder, dialog recorder, seeded user and headless application, so
// no state carries over between cases or data rows.
class TestAccountPassword : public QObject {
    Q_OBJECT

private:
    // Reads the database directly rather than the in-memory user record, so it shows only what was
    // actually written.
    QString storedPassword() const
    {
        return DM->DBZel.scalar("select senha from usuario").toString();
    }
    // Logs in with the stored password and opens the screen from the menu.
    TFormTrocarSenha *loginAndOpen(const QString &typedPassword)
    {
        auto *ed = formPrincipal->EdSenha;
        ed->setFocus(Qt::OtherFocusReason);
        // Returns null instead of failing when the focus or the tab switch never comes within
        // qWaitFor's timeout, so each caller checks the result with QVERIFY.
        if (!QTest::qWaitFor([ed] { return ed->hasFocus(); }))
            return nullptr;
        typeText(ed, typedPassword);
        QTest::keyClick(ed, Qt::Key_Return);
        // The home tab becoming current is the sign that the login accepted the password.
        if (!QTest::qWaitFor([] { return formPrincipal->TabControl1->currentWidget() == formPrincipal->tabPrincipal; }))
            return nullptr;
        return openFromMenu();
    }
    TFormTrocarSenha *openFromMenu()
    {
        formPrincipal->lbiTrocarSenha->click();
        // Null when the hosted form is of another kind, as qobject_cast gives for a mismatched
        // type.
        return qobject_cast<TFormTrocarSenha *>(formPrincipal->fActiveForm.data());
    }
    // Types into a field that has the focus, then Enter moves the focus on.
    void typeAndEnter(QLineEdit *edit, const QString &text)
    {
        edit->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        edit->clear();
        typeText(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents(); // the queued field check
    }
    // Types the current password and the new one twice, as a person does.
    void fillIn(TFormTrocarSenha *s, const QString &atual, const QString &nova, const QString &repeated)
    {
        s->EdSenha->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(s->EdSenha->hasFocus());
        typeText(s->EdSenha, atual);
        typeAndEnter(s->EdNovaSenha1, nova);
        typeText(s->EdNovaSenha2, repeated);   // the focus stays where the check left it
    }
    void clickConfirm(TFormTrocarSenha *s)
    {
        // Moving the focus first makes the last field lose it, as a real click does, so that
        // field's check runs before the confirmation.
        s->btnConfirmar->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(s->btnConfirmar, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() { configureTestApplication(); }

    void layoutAndShowPassword();
    void newPasswordCheck_data();
    void newPasswordCheck();
    void repetitionCheck_data();
    void repetitionCheck();
    void confirm_data();
    void confirm();
    void newPasswordLogsInAfterRestart();
    void writeFailure();
    void writeWaitsForADownloadWithoutFreezing();
    void reopening();
    void backReturnsHome();
};

void TestAccountPassword::layoutAndShowPassword()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    // The stored password is upper case; the lower-case login is accepted, as the restart case
    // also shows.
    TFormTrocarSenha *s = loginAndOpen("kelmor");
    QVERIFY(s);
    // TabItem1 is the tab that hosts an opened screen; the home tab is tabPrincipal.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    QCOMPARE(s->MainLayout1->parentWidget(), formPrincipal->LayoutContainer);
    QCOMPARE(s->vSenha(), QString("KELMOR"));
    QVERIFY(s->vSenha1().isEmpty());
    QVERIFY(s->vSenha2().isEmpty());

    QCOMPARE(s->ListBoxGroupFooter1->text(), QString("Trocar Senha"));
    QCOMPARE(s->Label1->text(), QString("Senha Atual: "));
    QCOMPARE(s->Label3->text(), QString("Nova Senha: "));
    QCOMPARE(s->Label2->text(), QString("Rep. Senha: "));
    QCOMPARE(s->EdSenha->placeholderText(), QString("Digite a senha Atual."));
    QCOMPARE(s->EdNovaSenha1->placeholderText(), QString("Digite a Nova senha."));
    QCOMPARE(s->EdNovaSenha2->placeholderText(), QString("Repetir a Nova senha."));
    QCOMPARE(s->btnConfirmar->text(), QString("Confirmar"));
    QCOMPARE(s->lbTrocarSenha->count(), 5);
    for (int i = 0; i < s->lbTrocarSenha->count(); ++i)
        QCOMPARE(s->lbTrocarSenha->visualItemRect(s->lbTrocarSenha->item(i)).height(), 60);

    // Each field is masked; its button shows the text while held down, without
    // taking the focus.
    const QList<QPair<QLineEdit *, QToolButton *>> pairs = {{s->EdSenha, s->PasswordEditButton1},
                                                            {s->EdNovaSenha1, s->PasswordEditButton2},
                                                            {s->EdNovaSenha2, s->PasswordEditButton3}};
    for (const auto &[edit, eye] : pairs) {
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(eye->isVisible());
        QCOMPARE(eye->focusPolicy(), Qt::NoFocus);
        edit->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        // The text shows only while the button is held; with NoFocus the field keeps the focus
        // throughout.
        QTest::mousePress(eye, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QTest::mouseRelease(eye, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(edit->hasFocus());
    }
}

void TestAccountPassword::newPasswordCheck_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    // Refusal compares against the stored password after upper-casing; the accented rows expect
    // only a–z to change case, so "senhaç" matches a stored "SENHAç" but not "SENHAÇ".
    QTest::newRow("lower case of the stored one") << "KELMOR" << "kelmor" << true;
    QTest::newRow("mixed case of the stored one") << "KELMOR" << "kElMoR" << true;
    QTest::newRow("stored in mixed case") << "Kelmor1" << "KELMOR1" << true;
    QTest::newRow("another password") << "KELMOR" << "kelmor2" << false;
    QTest::newRow("trailing space") << "KELMOR" << "kelmor " << false;
    QTest::newRow("accented letter in another case") << "SENHAÇ" << "senhaç" << false;
    QTest::newRow("accented letter in the same case") << "SENHAç" << "senhaç" << true;
    // An empty new password is not refused here; that case is caught only at confirmation.
    QTest::newRow("empty field") << "KELMOR" << "" << false;
}

void TestAccountPassword::newPasswordCheck()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, stored);
    AppFixture app;
    app.start();
    TFormTrocarSenha *s = loginAndOpen(stored);
    QVERIFY(s);

    // A first accepted value, which a refusal must leave in place. The focus then goes
    // to the current-password field, which has no check of its own.
    s->EdNovaSenha1->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(s->EdNovaSenha1->hasFocus());
    typeText(s->EdNovaSenha1, "primeira");
    s->EdSenha->setFocus(Qt::OtherFocusReason);
    // The check runs queued after the focus leaves, so the test waits; the accepted value is kept
    // upper-cased.
    QTRY_COMPARE(s->vSenha1(), QString("PRIMEIRA"));

    typeAndEnter(s->EdNovaSenha1, typed);
    if (refused) {
        QTRY_COMPARE(dialogs.messages(), QStringList({kSameAsBefore}));
        // A refusal sends the focus back to the field and leaves the earlier accepted value in
        // place.
        QTRY_VERIFY(s->EdNovaSenha1->hasFocus());
        QCOMPARE(s->vSenha1(), QString("PRIMEIRA"));
    } else {
        QTRY_VERIFY(s->EdNovaSenha2->hasFocus());
        QCOMPARE(s->vSenha1(), zel::UpperAZ(typed));
        QVERIFY(dialogs.all().isEmpty());
    }
    // The repetition field, empty and left untouched, raised no message of its own.
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.messages().size(), refused ? 1 : 0);
    // Checks only run on focus changes; nothing is written before Confirm.
    QCOMPARE(storedPassword(), stored);
}

void TestAccountPassword::repetitionCheck_data()
{
    QTest::addColumn<QString>("nova");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same text") << "nova1" << "nova1" << false;
    QTest::newRow("other case of a-z") << "nova1" << "NOVA1" << false;
    QTest::newRow("one character more") << "nova1" << "nova12" << true;
    QTest::newRow("trailing space") << "nova1" << "nova1 " << true;
    // Accented letters are not case-folded, so "çã" and "ÇÃ" differ while "nova1" and "NOVA1"
    // match.
    QTest::newRow("accented letter in another case") << "çã" << "ÇÃ" << true;
    QTest::newRow("both empty") << "" << "" << false;
}

void TestAccountPassword::repetitionCheck()
{
    QFETCH(QString, nova);
    QFETCH(QString, repeated);
    QFETCH(bool, refused);
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    TFormTrocarSenha *s = loginAndOpen("KELMOR");
    QVERIFY(s);
    typeAndEnter(s->EdNovaSenha1, nova);
    typeAndEnter(s->EdNovaSenha2, repeated);
    if (refused) {
        QTRY_COMPARE(dialogs.messages(), QStringList({kMismatch}));
        QTRY_VERIFY(s->EdNovaSenha2->hasFocus());
        // A refused repetition leaves no accepted value, so Confirm then reports a mismatch.
        QVERIFY(s->vSenha2().isEmpty());
    } else {
        // An accepted repetition moves the focus on to the confirm button.
        QTRY_VERIFY(s->btnConfirmar->hasFocus());
        QCOMPARE(s->vSenha2(), zel::UpperAZ(repeated));
        QVERIFY(dialogs.all().isEmpty());
    }
    QCOMPARE(storedPassword(), QString("KELMOR"));
}

void TestAccountPassword::confirm_data()
{
    QTest::addColumn<QString>("atual");
    QTest::addColumn<QString>("nova");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("stored");
    const QStringList ok{kUpdated};
    QTest::newRow("new password") << "" << "nova1" << "nova1" << ok << "NOVA1";
    // The current-password field is never checked: a wrong one still lets the change through.
    QTest::newRow("wrong current password is ignored") << "errada" << "Nova1" << "NOVA1" << ok << "NOVA1";
    QTest::newRow("right current password") << "kelmor" << "abc" << "abc" << ok << "ABC";
    // Stored as upper-cased a–z: "senhaç" becomes "SENHAç", which equals the repetition typed.
    QTest::newRow("accented letters kept") << "" << "senhaç" << "SENHAç" << ok << "SENHAç";
    QTest::newRow("repetition differs")
        << "" << "nova1" << "nova2" << QStringList{kMismatch} << "KELMOR";
    QTest::newRow("repetition empty")
        << "" << "nova1" << "" << QStringList{kMismatch} << "KELMOR";
    // With nothing typed, Confirm reports the missing new password rather than a mismatch.
    QTest::newRow("nothing typed")
        << "" << "" << "" << QStringList{kNoNewPassword} << "KELMOR";
    // The field loses the focus twice (Enter, then the click): refused each time.
    QTest::newRow("same as stored")
        << "" << "kelmor" << "kelmor" << QStringList{kSameAsBefore, kSameAsBefore} << "KELMOR";
}

void TestAccountPassword::confirm()
{
    QFETCH(QString, atual);
    QFETCH(QString, nova);
    QFETCH(QString, repeated);
    QFETCH(QStringList, messages);
    QFETCH(QString, stored);
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    TFormTrocarSenha *s = loginAndOpen("kelmor");
    QVERIFY(s);
    fillIn(s, atual, nova, repeated);
    clickConfirm(s);

    QTRY_COMPARE(dialogs.messages(), messages);
    QCOMPARE(storedPassword(), stored);
    QCOMPARE(DM->Usuarios->FieldByName("senha").toString(), stored);
    // Only a successful write returns to the home tab; every refusal leaves the screen open on
    // TabItem1.
    const bool changed = messages == QStringList{kUpdated};
    QCOMPARE(formPrincipal->TabControl1->currentWidget(),
             changed ? formPrincipal->tabPrincipal : formPrincipal->TabItem1);
    // The change updates the one existing row rather than adding another.
    QCOMPARE(DM->DBZel.scalar("select count(*) from usuario").toInt(), 1);
}

void TestAccountPassword::newPasswordLogsInAfterRestart()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    TFormTrocarSenha *s = loginAndOpen("kelmor");
    QVERIFY(s);
    typeAndEnter(s->EdNovaSenha1, "Segredo9");
    typeAndEnter(s->EdNovaSenha2, "segredo9");
    clickConfirm(s);
    QTRY_COMPARE(dialogs.messages(), QStringList({kUpdated}));
    // The running session keeps checking the password it loaded at start-up.
    QCOMPARE(formPrincipal->vSenha(), QString("KELMOR"));
    app.stop();

    // After the restart the login accepts the new password in any case of its letters.
    const QStringList typedOnRestart{"segredo9", "SEGREDO9", "sEgReDo9"};
    for (const QString &typed : typedOnRestart) {
        dialogs.clear();
        app.start();
        QVERIFY2(loginAndOpen(typed), qPrintable(typed));
        QVERIFY(dialogs.all().isEmpty());
        app.stop();
    }
    dialogs.clear();
    app.start();
    formPrincipal->EdSenha->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(formPrincipal->EdSenha->hasFocus());
    QTest::keyClicks(formPrincipal->EdSenha, "kelmor");
    QTest::keyClick(formPrincipal->EdSenha, Qt::Key_Return);
    // The old password is now refused and the login tab stays current.
    QTRY_COMPARE(dialogs.messages(), QStringList({"Senha invádida !!!"}));
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
}

// The write waits for a download's transaction off the window's thread: the window
// keeps turning and drops input meanwhile; the password is stored once it is over.
void TestAccountPassword::writeWaitsForADownloadWithoutFreezing()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    TFormTrocarSenha *s = loginAndOpen("kelmor");
    QVERIFY(s);
    fillIn(s, "kelmor", "nova", "nova");
    // Holds a transaction open with an insert into pedidos, so the password write has to wait
    // until release().
    auto download = std::make_unique<HeldTransaction>("insert into pedidos values (1, 1, 1, '2019-01-01', 1)");
    CommandWaitProbe probe;
    // Ticks come every 5 ms, so releasing at tick 100 keeps the write waiting for at least 0.5 s
    // of turning event loop.
    probe.onTick = [&](int tick) {
        if (tick == 100)
            download->release();
    };
    clickConfirm(s);
    QVERIFY(probe.inputSent());
    QVERIFY2(probe.ticksWhileWaiting() >= 100, qPrintable(QString::number(probe.ticksWhileWaiting())));
    QVERIFY(probe.indicatorShown());
    QCOMPARE(dialogs.messages(), QStringList({kUpdated}));
    QCOMPARE(storedPassword(), QString("NOVA"));
    // The held insert is not in the table once released.
    QCOMPARE(DM->DBZel.scalar("select count(*) from pedidos").toInt(), 0);
    // The home tab comes from the successful write; the Backspace and exit click sent mid-wait
    // were dropped.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
}

void TestAccountPassword::writeFailure()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    TFormTrocarSenha *s = loginAndOpen("kelmor");
    QVERIFY(s);
    // The trigger aborts every update of usuario with the error text "bloqueado", which the
    // message carries after the failure prefix.
    DM->DBZel.exec("create trigger trava before update on usuario begin select raise(abort, 'bloqueado'); end");
    typeAndEnter(s->EdNovaSenha1, "nova1");
    typeAndEnter(s->EdNovaSenha2, "nova1");
    clickConfirm(s);
    QTRY_COMPARE(dialogs.messages(), QStringList({kUpdateFailed + "bloqueado"}));
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    QCOMPARE(storedPassword(), QString("KELMOR"));
    // The record in memory is not left holding the value that was not written.
    QCOMPARE(DM->Usuarios->FieldByName("senha").toString(), QString("KELMOR"));

    // Once the write is possible again, the same screen stores the change.
    DM->DBZel.exec("drop trigger trava");
    dialogs.clear();
    // The fields still hold the values typed before, so a second click is enough.
    clickConfirm(s);
    QTRY_COMPARE(dialogs.messages(), QStringList({kUpdated}));
    QCOMPARE(storedPassword(), QString("NOVA1"));
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
}

void TestAccountPassword::reopening()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    // The QPointer turns null when the screen is destroyed, which the later QTRY_VERIFY waits for.
    QPointer<TFormTrocarSenha> s = loginAndOpen("kelmor");
    QVERIFY(s);
    // Set directly, with no key presses, since the current-password field has no check to run.
    s->EdSenha->setText("atual");
    typeAndEnter(s->EdNovaSenha1, "nova1");
    // Going back hides the screen without destroying it, so the menu reuses it.
    QTest::mouseClick(s->btnVoltar, Qt::LeftButton);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);

    // Reused: the same screen with its fields and accepted value.
    QCOMPARE(openFromMenu(), s.data());
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem1);
    QCOMPARE(s->EdSenha->text(), QString("atual"));
    QCOMPARE(s->EdNovaSenha1->text(), QString("nova1"));
    QCOMPARE(s->vSenha1(), QString("NOVA1"));

    // A change made on the reused screen is read again at the next opening.
    typeAndEnter(s->EdNovaSenha2, "nova1");
    clickConfirm(s);
    QTRY_COMPARE(dialogs.messages(), QStringList({kUpdated}));
    QCOMPARE(openFromMenu(), s.data());
    QCOMPARE(s->vSenha(), QString("NOVA1"));
    dialogs.clear();
    // The reused screen reread the stored NOVA1, so "NoVa1" upper-cases to it and is refused.
    typeAndEnter(s->EdNovaSenha1, "NoVa1");
    QTRY_COMPARE(dialogs.messages(), QStringList({kSameAsBefore}));

    // Another screen in between destroys it; the next one starts empty.
    formPrincipal->AbreTela(&TOutraTela::staticMetaObject);
    QTRY_VERIFY(!s);
    TFormTrocarSenha *fresh = openFromMenu();
    QVERIFY(fresh);
    QVERIFY(fresh->EdSenha->text().isEmpty());
    QVERIFY(fresh->EdNovaSenha1->text().isEmpty());
    QVERIFY(fresh->EdNovaSenha2->text().isEmpty());
    QVERIFY(fresh->vSenha1().isEmpty());
    // A new screen also loads the stored password from the database.
    QCOMPARE(fresh->vSenha(), QString("NOVA1"));
}

void TestAccountPassword::backReturnsHome()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR");
    AppFixture app;
    app.start();
    TFormTrocarSenha *s = loginAndOpen("kelmor");
    QVERIFY(s);
    // Backspace with the focus on the button goes back through the main window.
    s->btnConfirmar->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(s->btnConfirmar->hasFocus());
    QTest::keyClick(s->btnConfirmar, Qt::Key_Backspace);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
    // Going back by Backspace sets the screen's ModalResult to 1.
    QCOMPARE(s->ModalResult, 1);
    QVERIFY(dialogs.all().isEmpty());
    QCOMPARE(storedPassword(), QString("KELMOR"));
}

// Creates the QApplication the widget tests need and runs each private slot in turn.
QTEST_MAIN(TestAccountPassword)
#include "tst_account_password.moc"
