// At a real display with a window manager (tests/desktop-session runs it under Xvfb and
// openbox, platform xcb): the program's own message boxes, real focus and real keys.
// Every box is looked at on the screen before it is answered.
#include "support/HeldTransaction.h"
#include "support/TestSupport.h"
#include "screens/FormHolerite.h"
#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"
#include "routines/AwaitTask.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "shell/ListViewZel.h"
#include "store/DM.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <thread>

using namespace zeltest;

namespace {

// Two payslip months (July signed, August not), two orders, one advance.
const char *kSeed =
    "insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces, prov_desc, valor)"
    " values (123, 1, '2019-08-01', 1, 'SALARIO', 11, 'P', 3250), (123, 1, '2019-08-01', 900, 'INSS', 11, 'D', 320),"
    " (123, 1, '2019-07-01', 1, 'SALARIO', 11, 'P', 3100);"
    "insert into ass_holerite (i_empregado, codi_emp, data, tipo_proces, ass_digital)"
    " values (123, 1, '2019-07-01', 11, 'abc');"
    "insert into pedidos values (9001, 1, 105, '2019-08-12', 1310.4), (9002, 2, 104, '2019-07-30', 89.9);"
    "insert into item_pedidos values (105, 20, 'PARAFUSO', 2, 5.2), (105, 11, 'FURADEIRA', 1, 1250);"
    "insert into adt_salario values (1, 1, '2019-07-01', 'ADIANTAMENTO SALARIAL', 'VALE QUINZENA', 'PAGO',"
    " '2019-07-20', 4711, 450);";

// Converts one 8-bit sRGB channel to linear light, as in the WCAG relative-luminance formula.
// Values at or below 0.03928 after dividing by 255 are scaled by 1/12.92, and larger ones go
// through the 2.4 power curve. For example, 0 gives 0 and 255 gives 1.0.
double channel(int v)
{
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Weighted sum of the linear channels, with green counting most. White gives 1.0 and black gives
// 0.
double luminance(QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); }

// WCAG contrast ratio: the lighter luminance plus 0.05 over the darker plus 0.05, so argument
// order does not matter. It ranges from 1 for equal colours to 21 for black on white (1.05 /
// 0.05).
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Contrast of the text drawn in a region of the screen: the commonest colour is the
// background, the text's core the pixel farthest from it.
double textContrast(const QImage &image)
{
    // Alpha is forced to opaque so that equal colours with different alpha bytes count as one
    // colour.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    // The background is the single most frequent colour. On a tie, whichever the hash iteration
    // meets first wins.
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // Starts at 1.0, so an empty or single-colour region yields 1 and fails the 4.5 threshold.
    // Taking the maximum over every colour means anti-aliased edge pixels cannot lower the result.
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(background, it.key()));
    return best;
}

// Grabs what is really on the screen at the widget's global position rather than rendering the
// widget itself, so a covering window or an unpainted area shows up in the measurement.
QImage onScreen(QWidget *w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// Drops '&' mnemonic markers so that "&Sim" compares equal to "Sim".
QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// What a box showed on the screen.
struct SeenBox {
    QString text;
    QStringList buttons;
    QString defaultButton;
    // Stays 0 when the box's label is not found, which checkLegible then rejects.
    double textContrast = 0;
    // Parallel to buttons: entry i is the contrast of button i.
    QList<double> buttonContrasts;
};

// Waits for the next modal box, looks at it once it is on the screen, then answers it
// with `answer` (a key or a click, as a person would).
class BoxDriver : public QObject {
public:
    // Runs on the box after it has been recorded. Each expect replaces it.
    std::function<void(QMessageBox *)> answer;
    // Accumulates over the whole test case, and tests index it by running totals, so the test
    // functions depend on running in their declared order.
    QList<SeenBox> seen;

    // The 20 ms poll timer is only configured here and does nothing until expect starts it.
    BoxDriver()
    {
        m_timer.setInterval(20);
        m_timer.callOnTimeout(this, [this] { poll(); });
    }
    // Arms the driver for exactly one box: poll stops the timer on the first box it handles, so
    // every further box needs another expect.
    void expect(std::function<void(QMessageBox *)> how)
    {
        answer = std::move(how);
        m_timer.start();
    }

private:
    void poll()
    {
        // Only a message box that is the active modal widget, visible and already activated by the
        // window manager is handled. Otherwise the timer tries again 20 ms later.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->isActiveWindow())
            return;
        // Stopped before qWait because qWait spins the event loop, which could fire the timer
        // again and re-enter poll for the same box.
        m_timer.stop();
        QTest::qWait(150);   // painted and placed by the window manager
        SeenBox s;
        s.text = box->text();
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        // The label is looked up by Qt's internal object name for the message-box text.
        s.textContrast = label ? textContrast(onScreen(label)) : 0;
        for (QAbstractButton *b : box->buttons()) {
            s.buttons << plain(b->text());
            s.buttonContrasts << textContrast(onScreen(b));
        }
        // Left empty when the box has no default button.
        if (box->defaultButton())
            s.defaultButton = plain(box->defaultButton()->text());
        seen << s;
        answer(box);
    }
    QTimer m_timer;
};

// Keys go where the focus really is.
void press(Qt::Key key)
{
    // After a box closes the window manager gives the activation back a moment later.
    QTRY_VERIFY(QApplication::activeWindow());
    // Falls back to the active window when no widget has focus, so the key still reaches the
    // window.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QTest::keyClick(target, key);
}

// Ignores the box and sends Return wherever focus is. Which button answers therefore shows which
// one is really the default.
void pressEnter(QMessageBox *) { press(Qt::Key_Return); }

std::function<void(QMessageBox *)> click(const QString &buttonText)
{
    // Clicks the button whose text, without mnemonics, matches buttonText.
    return [buttonText](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            if (plain(b->text()) == buttonText) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        // With no matching button the box is rejected so the modal loop cannot hang the run. The
        // later checks then fail instead.
        box->reject();
    };
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<TerminateRecorder> terminate;
    BoxDriver boxes;

    // 4.5:1 is the WCAG minimum for normal text, applied to the label and to every button.
    void checkLegible(const SeenBox &box)
    {
        QVERIFY2(box.textContrast >= 4.5, qPrintable(QString("%1: text contrast %2").arg(box.text).arg(box.textContrast)));
        for (int i = 0; i < box.buttons.size(); ++i)
            QVERIFY2(box.buttonContrasts[i] >= 4.5,
                     qPrintable(QString("%1, button %2: contrast %3").arg(box.text, box.buttons[i]).arg(box.buttonContrasts[i])));
    }
    // The page is the current tab of the main form's tab control.
    QWidget *page() const { return formPrincipal->TabControl1->currentWidget(); }
    // Null when no screen is hosted or the hosted one is of another type.
    template <class Screen> Screen *hosted() const { return qobject_cast<Screen *>(formPrincipal->fActiveForm.data()); }
    // Waits up to 5 s for the screen's pending loads to reach zero. It returns false on timeout,
    // so callers wrap it in QVERIFY.
    static bool settled(TFormHolerite *s)
    {
        return QTest::qWaitFor([s] { return s->pendingLoads() == 0; }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Screen grabs and real window-manager activation need an X display.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "run through tests/desktop-session");
        configureTestApplication();
        zel::installWidgetDialogs();   // the program's own boxes, not a recorder
        home = std::make_unique<TempHome>();
        seedUser(*home, "KELMOR", 123);
        // The database is seeded in the temporary home before the application starts, so its first
        // reads see the rows.
        execSql(home->dbDir() + "Ryl.db", QString::fromLatin1(kSeed));
        terminate = std::make_unique<TerminateRecorder>();
        app = std::make_unique<AppFixture>();
        app->start(true);
        // Both of the main form's timers are stopped so nothing fires on its own between the steps
        // of a test.
        formPrincipal->TimeTestaConexao->stop();
        formPrincipal->Timer1->stop();
        // Keys sent before activation would not reach the login form.
        QVERIFY(QTest::qWaitForWindowActive(formPrincipal));
    }
    void cleanupTestCase()
    {
        // Torn down in the reverse order of creation: the application first, the home folder last.
        app.reset();
        terminate.reset();
        home.reset();
    }

    void loginOpensWithTheFocusInThePassword();
    void boxesAreLegibleAndPortuguese();
    void messageWithAnotherWindowActive();
    void backKeyFromEveryPage_data();
    void backKeyFromEveryPage();
    void webPageAreaHasABackButton();
    void drawerClosesOnAnyClickInIt();
    void boxesAnswerableWhileACommandWaits();
};

void TestDesktop::loginOpensWithTheFocusInThePassword()
{
    QCOMPARE(page(), formPrincipal->tabLogin);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(formPrincipal->EdSenha));
    // Typed at once, with no click first.
    QTest::keyClicks(QApplication::focusWidget(), "kelmor");
    QCOMPARE(formPrincipal->EdSenha->text(), QString("kelmor"));
    // Cleared so the next test types into an empty field.
    formPrincipal->EdSenha->clear();
}

void TestDesktop::boxesAreLegibleAndPortuguese()
{
    // A wrong password: the message box, closed with Enter.
    QTest::keyClicks(QApplication::focusWidget(), "errada");
    boxes.expect(pressEnter);
    // Return from the password field submits the login.
    press(Qt::Key_Return);
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].text, QString("Senha invádida !!!"));
    QCOMPARE(boxes.seen[0].buttons, QStringList({"OK"}));
    checkLegible(boxes.seen[0]);
    QCOMPARE(page(), formPrincipal->tabLogin);

    // The exit question: Portuguese buttons, No the default (Enter answers No).
    boxes.expect(pressEnter);
    // Enter goes to the box's default button here, which answers No.
    QTest::mouseClick(formPrincipal->btnSairLogin, Qt::LeftButton);
    QTRY_COMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[1].text, QString("Deseja realmente fechar a aplicação ???"));
    QCOMPARE(QSet<QString>(boxes.seen[1].buttons.begin(), boxes.seen[1].buttons.end()), QSet<QString>({"Sim", "Não"}));
    QCOMPARE(boxes.seen[1].defaultButton, QString("Não"));
    checkLegible(boxes.seen[1]);
    // No was answered, so no termination was requested.
    QCOMPARE(terminate->count(), 0);
    // Yes ends the program.
    boxes.expect(click("Sim"));
    // Yes this time. The recorder counts the request, and the process goes on, as the following
    // steps show.
    QTest::mouseClick(formPrincipal->btnSairLogin, Qt::LeftButton);
    QTRY_COMPARE(boxes.seen.size(), 3);
    QCOMPARE(terminate->count(), 1);

    // The right password logs in.
    QVERIFY(QTest::qWaitForWindowActive(formPrincipal));
    // The focus is set explicitly because the exit sequence may have moved it.
    formPrincipal->EdSenha->setFocus();
    formPrincipal->EdSenha->clear();
    QTest::keyClicks(formPrincipal->EdSenha, "kelmor");
    press(Qt::Key_Return);
    QTRY_COMPARE(page(), formPrincipal->tabPrincipal);
}

void TestDesktop::messageWithAnotherWindowActive()
{
    // Another top-level window holds the activation. The box must still become the active modal
    // widget, or poll never answers it.
    QWidget other;
    other.setWindowTitle("outra");
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    boxes.expect(pressEnter);
    zel::ShowMessage("Erro ao Abrir Pedidos !!! teste");
    // Four because the previous test saw three boxes.
    QTRY_COMPARE(boxes.seen.size(), 4);
    checkLegible(boxes.seen.last());
    other.close();
    formPrincipal->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(formPrincipal));
}

// Stored as int in the data table for QFETCH.
enum Page { PayslipMonths, PayslipEventsSigned, PayslipEventsUnsigned, Orders, OrderItems, Advances, ChangePassword };

void TestDesktop::backKeyFromEveryPage_data()
{
    QTest::addColumn<int>("where");
    QTest::addColumn<int>("key");
    QTest::newRow("payslip months, Backspace") << int(PayslipMonths) << int(Qt::Key_Backspace);
    QTest::newRow("payslip events of a signed month, Backspace") << int(PayslipEventsSigned) << int(Qt::Key_Backspace);
    QTest::newRow("payslip events of an unsigned month, Backspace") << int(PayslipEventsUnsigned) << int(Qt::Key_Backspace);
    QTest::newRow("payslip events, hardware back") << int(PayslipEventsSigned) << int(Qt::Key_Back);
    QTest::newRow("orders, Backspace") << int(Orders) << int(Qt::Key_Backspace);
    QTest::newRow("order items, Backspace") << int(OrderItems) << int(Qt::Key_Backspace);
    QTest::newRow("advances, Backspace") << int(Advances) << int(Qt::Key_Backspace);
    QTest::newRow("change password, hardware back") << int(ChangePassword) << int(Qt::Key_Back);
}

void TestDesktop::backKeyFromEveryPage()
{
    QFETCH(int, where);
    QFETCH(int, key);
    // Every row starts from the home page, so each row must end there.
    QCOMPARE(page(), formPrincipal->tabPrincipal);
    // Only boxes shown during this row are counted.
    const int boxesBefore = boxes.seen.size();
    // Where the first key press should land. It stays home unless the page is a second level.
    QWidget *expected = formPrincipal->tabPrincipal;

    switch (where) {
    case PayslipMonths:
    case PayslipEventsSigned:
    case PayslipEventsUnsigned: {
        QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
        QTest::mouseClick(formPrincipal->lbiListaHolerites, Qt::LeftButton);
        auto *s = hosted<TFormHolerite>();
        QVERIFY(s && settled(s));
        if (where != PayslipMonths) {
            // itemRect(1) is the unsigned August month (its tag is checked in the last test) and
            // itemRect(2) the signed July one.
            const int position = where == PayslipEventsSigned ? 2 : 1;
            QTest::mouseClick(s->lvListaMesAno->entriesViewport(), Qt::LeftButton, {},
                              s->lvListaMesAno->itemRect(position).center());
            QVERIFY(settled(s));
            QCOMPARE(s->TabControl1->currentWidget(), s->tbEventos);
            // The sign button is enabled only for a month that has no signature row.
            QCOMPARE(s->btnAssHolerite->isEnabled(), where == PayslipEventsUnsigned);
            // The first back press from events returns to the month list.
            expected = s->tbMesAno;
            // Armed before the key because leaving an unsigned month asks a question.
            if (where == PayslipEventsUnsigned)
                boxes.expect(pressEnter);   // the sign question; Enter answers No
        }
        break;
    }
    case Orders:
    case OrderItems: {
        QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
        QTest::mouseClick(formPrincipal->lbiListaPedidos, Qt::LeftButton);
        auto *s = hosted<TformListaPedidos>();
        QVERIFY(s);
        // Orders load asynchronously.
        QTRY_VERIFY(s->lvListaPedidos->Count() > 0);
        if (where == OrderItems) {
            // Opening the first order shows its items.
            QTest::mouseClick(s->lvListaPedidos->entriesViewport(), Qt::LeftButton, {},
                              s->lvListaPedidos->itemRect(1).center());
            QCOMPARE(s->TabControl1->currentWidget(), s->tbitemPedidos);
            expected = s->tbPedidos;
        }
        break;
    }
    case Advances: {
        QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
        QTest::mouseClick(formPrincipal->lbiListaAdt, Qt::LeftButton);
        auto *s = hosted<TFormListaAdiantamentos>();
        QVERIFY(s);
        QTRY_VERIFY(s->lvListaAdt->Count() > 0);
        break;
    }
    case ChangePassword: {
        QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
        QTest::mouseClick(formPrincipal->lbiTrocarSenha, Qt::LeftButton);
        QCOMPARE(page(), formPrincipal->TabItem1);
        // The caption band spans the list's whole width.
        auto *list = qobject_cast<QListWidget *>(formPrincipal->fActiveForm->FindComponent("lbTrocarSenha"));
        auto *caption = qobject_cast<QLabel *>(formPrincipal->fActiveForm->FindComponent("ListBoxGroupFooter1"));
        QVERIFY(list && caption);
        // Retried because the layout may settle after the page is shown.
        QTRY_COMPARE(caption->width(), list->viewport()->width());
        break;
    }
    }

    // Nothing that keeps the key has the focus: no search field, no web pane.
    QWidget *focused = QApplication::focusWidget();
    if (where != ChangePassword)
        QVERIFY2(!qobject_cast<QLineEdit *>(focused), qPrintable(focused ? focused->objectName() : QString()));
    // The hardware back key acts on its way down and again on its way up.
    if (key == Qt::Key_Back)
        expected = formPrincipal->tabPrincipal;
    press(Qt::Key(key));
    if (expected == formPrincipal->tabPrincipal) {
        QTRY_COMPARE(page(), formPrincipal->tabPrincipal);
    } else {
        QTRY_VERIFY(expected->isVisible());
        // The second page's back key leads to the first page, whose back key goes home.
        press(Qt::Key(key));
        QTRY_COMPARE(page(), formPrincipal->tabPrincipal);
    }
    if (where == PayslipEventsUnsigned) {
        // Exactly one box, the sign question answered No by Enter.
        QCOMPARE(boxes.seen.size(), boxesBefore + 1);
        QCOMPARE(boxes.seen.last().text, QString("Deseja assinar o Holerite ???"));
        QCOMPARE(boxes.seen.last().defaultButton, QString("Não"));
        checkLegible(boxes.seen.last());
    } else {
        // No other page may show a box on going back.
        QCOMPARE(boxes.seen.size(), boxesBefore);
    }
}

void TestDesktop::webPageAreaHasABackButton()
{
    QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
    QTest::mouseClick(formPrincipal->lbiListaHolerites, Qt::LeftButton);
    auto *s = hosted<TFormHolerite>();
    QVERIFY(s && settled(s));
    // Called directly with the payslip screen as the sender, which opens the web page area.
    formPrincipal->lbiCarregaURLClick(s);
    QCOMPARE(page(), formPrincipal->TabItem2);
    QVERIFY(formPrincipal->btnVoltarURL->isVisible());
    // The button does what the back key does there: the payslip screen's back.
    QTest::mouseClick(formPrincipal->btnVoltarURL, Qt::LeftButton);
    // Home, because the back of the payslip month list goes home.
    QTRY_COMPARE(page(), formPrincipal->tabPrincipal);
}

void TestDesktop::drawerClosesOnAnyClickInIt()
{
    QCOMPARE(page(), formPrincipal->tabPrincipal);
    // Two click targets: the caption label inside the list, then the list itself.
    for (QWidget *where : {static_cast<QWidget *>(formPrincipal->ListBox1->findChild<QLabel *>("ListBoxGroupFooter1")),
                           static_cast<QWidget *>(formPrincipal->ListBox1)}) {
        // The drawer is reopened for each target.
        QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
        QVERIFY(formPrincipal->drawerOpen());
        // The caption, then the empty area below the last item.
        const QPoint at = where == formPrincipal->ListBox1 ? QPoint(where->width() / 2, where->height() - 10)
                                                           : where->rect().center();
        QTest::mouseClick(where, Qt::LeftButton, {}, at);
        QTRY_VERIFY(!formPrincipal->drawerOpen());
    }
}

// A command waits for a download's transaction: the window shows its busy panel,
// legibly, and takes no keys, while a box a run shows meanwhile takes them as usual.
void TestDesktop::boxesAnswerableWhileACommandWaits()
{
    QCOMPARE(page(), formPrincipal->tabPrincipal);
    QTest::mouseClick(formPrincipal->MasterButton, Qt::LeftButton);
    QTest::mouseClick(formPrincipal->lbiListaHolerites, Qt::LeftButton);
    auto *s = hosted<TFormHolerite>();
    QVERIFY(s && settled(s));
    // itemRect(1) is the August month, which has two olerite rows.
    QTest::mouseClick(s->lvListaMesAno->entriesViewport(), Qt::LeftButton, {}, s->lvListaMesAno->itemRect(1).center());
    QVERIFY(settled(s));
    QCOMPARE(s->lvListaMesAno->Selected()->TagString, QString("2019-08-011"));

    // Holds the transaction of the insert until release, so the delete command started below has
    // to wait.
    auto download = std::make_unique<HeldTransaction>("insert into pedidos values (9100, 1, 106, '2019-08-13', 1)");
    const int before = boxes.seen.size();
    double panelContrast = 0;
    bool typedAway = false;
    // Also acts as a once-only flag: the probe returns as soon as run is joinable.
    std::thread run;
    QTimer probe;
    probe.setInterval(20);
    // Fires inside the loop the waiting command runs, while mouseClick on the delete button has
    // not yet returned.
    probe.callOnTimeout([&] {
        auto *panel = formPrincipal->findChild<QWidget *>("AniComando");
        if (!zel::CommandWaiting() || !panel->isVisible() || run.joinable())
            return;
        QTest::qWait(150);   // painted
        panelContrast = textContrast(onScreen(panel->findChild<QLabel *>()));
        // Keys to the window go nowhere: Backspace would have left the events page.
        press(Qt::Key_Backspace);
        // The page did not change, so Backspace was not taken.
        typedAway = s->TabControl1->currentWidget() == s->tbEventos;
        // A run's message meanwhile: a real box, answered with Enter.
        boxes.expect(pressEnter);
        // ShowMessage is called from a second thread. The box must still appear and take Enter.
        run = std::thread([] { zel::ShowMessage("Erro ao Sincronizar !!! teste"); });
    });
    probe.start();
    QTimer release;
    release.setInterval(20);
    // The transaction is let go only after both the confirmation and the run's message were seen,
    // so the command is still waiting when the message box arrives.
    release.callOnTimeout([&] {
        if (boxes.seen.size() == before + 2)
            download->release();
    });
    release.start();
    // Answers the delete confirmation with Yes.
    boxes.expect(click("Sim"));
    QTest::mouseClick(s->btnExcluir, Qt::LeftButton);
    probe.stop();
    release.stop();
    // Joinable proves the probe reached its body.
    QVERIFY(run.joinable());
    run.join();

    QCOMPARE(boxes.seen.size(), before + 2);
    QCOMPARE(boxes.seen[before].text, QString("Confirma Excluir o Holerite ???"));
    QCOMPARE(boxes.seen[before + 1].text, QString("Erro ao Sincronizar !!! teste"));
    QVERIFY2(panelContrast >= 4.5, qPrintable(QString::number(panelContrast)));
    QVERIFY(typedAway);
    QVERIFY(settled(s));
    // Both August rows are gone once the delete completes.
    QCOMPARE(DM->DBZel.scalar("select count(*) from olerite where data = '2019-08-01'").toInt(), 0);
    QCOMPARE(s->TabControl1->currentWidget(), s->tbMesAno);
    QVERIFY(!formPrincipal->findChild<QWidget *>("AniComando")->isVisible());
    // Leaves the window on the main page.
    formPrincipal->actPrincipal->trigger();
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
