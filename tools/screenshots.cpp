// Renders the main window's pages and the screens with the demo data to PNG files:
// starts the reference server, registers the demo employee, synchronises, then
// visits every page. Usage: zel-screenshots OUTPUT_DIR
#include "screens/FormEnvCPFEmail.h"
#include "screens/FormHolerite.h"
#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

namespace {
QString g_out;

void waitLoads(TFormHolerite *screen)
{
    for (int i = 0; i < 300 && screen->pendingLoads() > 0; ++i)
        QTest::qWait(10);
}

void shot(const QString &name)
{
    QApplication::processEvents();
    QTest::qWait(60);
    formPrincipal->grab().save(g_out + "/" + name + ".png");
    std::printf("%s/%s.png\n", qPrintable(g_out), qPrintable(name));
}

template <class T>
T *hosted()
{
    return qobject_cast<T *>(formPrincipal->fActiveForm.data());
}

int fail(const char *what)
{
    std::fprintf(stderr, "zel-screenshots: %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char *argv[])
{
    zel::prepareApplication();
    QApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_out);
    zeltest::TempHome home;
    zeltest::DialogRecorder dialogs;
    DevServer server;
    if (!server.start())
        return fail(qPrintable(server.errorString()));
    zeltest::AppFixture fixture;
    fixture.start(true, server.port());
    QTest::qWait(700); // the connection watch finds the server
    shot("login-registration");

    formPrincipal->btnEntrar->click();
    auto *reg = hosted<TformEnvCPFEmail>();
    if (!reg)
        return fail("registration screen not shown");
    reg->EdCPF->setText(DevServer::demoCpf());
    reg->EdEmail->setText(DevServer::demoEmail());
    shot("registration");
    reg->btnConfirmar->click();
    shot("login");

    formPrincipal->actPrincipal->trigger();
    shot("home");
    formPrincipal->openDrawer();
    shot("home-drawer");

    // A slow step keeps the indicator on screen long enough to see it.
    server.setConfig({{"delayMs", 800}, {"delayMethod", "RecebeOlerite"}});
    QSignalSpy done(formPrincipal, &TformPrincipal::syncFinished);
    formPrincipal->lbiSincronizar->click();
    QTest::qWait(400);
    shot("home-busy");
    if (!done.wait(60000))
        return fail("synchronisation did not end");

    formPrincipal->lbiListaHoleritesClick(formPrincipal);
    auto *payslips = hosted<TFormHolerite>();
    if (!payslips)
        return fail("payslip screen not shown");
    waitLoads(payslips);
    shot("payslip-months");
    // The first month with more than one kind of calculation.
    const auto rows = DM->DBZel.query("select data from olerite group by data having count(distinct tipo_proces) > 1 "
                                      "order by data desc limit 1");
    int pick = 1;
    if (!rows.isEmpty()) {
        const QString date = rows.rows[0][0].toDate().toString("yyyy-MM-dd");
        for (int i = 0; i < payslips->lvListaMesAno->Count(); ++i)
            if (payslips->lvListaMesAno->Item(i).TagString.startsWith(date))
                pick = i;
    }
    payslips->lvListaMesAno->listView()->scrollTo(payslips->lvListaMesAno->model()->index(pick, 0));
    QTest::qWait(50);
    QTest::mouseClick(payslips->lvListaMesAno->entriesViewport(), Qt::LeftButton, {},
                      payslips->lvListaMesAno->itemRect(pick).center());
    waitLoads(payslips);
    // "Gerar Holerite" follows the connection on the screen's timer: shown as a person
    // meets it, after the timer's first tick.
    QTest::qWaitFor([payslips] { return payslips->btnGerarHolerite->isEnabled(); }, 3000);
    shot("payslip-events");
    {
        // No program of the system opens PDF files: the program's own viewer shows it.
        zeltest::UrlRecorder systemCannotOpen(false);
        payslips->btnGerarHoleriteClick(payslips);
        QTest::qWait(300);
        shot("payslip-pdf");
        formPrincipal->FechaPDF();
    }
    if (payslips->cbxTipoCalculo->count() > 2) {
        payslips->cbxTipoCalculo->setCurrentIndex(2);
        waitLoads(payslips);
        shot("payslip-events-kind");
    }

    formPrincipal->lbiListaAdtClick(formPrincipal);
    if (auto *adt = hosted<TFormListaAdiantamentos>()) {
        QSignalSpy loaded(adt, &TFormListaAdiantamentos::listLoaded);
        loaded.wait(3000);
        shot("advances");
        adt->lvListaAdtButtonClick(1);
        QTest::qWait(400);
        shot("advances-card");
        adt->rctFundoAdtClick(adt->rctAdt);
    }

    formPrincipal->lbiListaPedidosClick(formPrincipal);
    if (auto *ped = hosted<TformListaPedidos>()) {
        QSignalSpy loaded(ped, &TformListaPedidos::listLoaded);
        loaded.wait(3000);
        shot("orders");
        ped->lvListaPedidosItemClick(1);
        shot("order-items");
    }

    formPrincipal->lbiTrocarSenhaClick(formPrincipal);
    shot("change-password");

    // The web-page panes with the URL list the run brought.
    formPrincipal->lbiCarregaURLClick(formPrincipal);
    QTest::qWait(1500);
    shot("url-pages");
    fixture.stop();
    server.stop();
    return 0;
}
