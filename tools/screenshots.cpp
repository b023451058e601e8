// Renders the main window's pages and the screens with demo data to PNG files.
// Usage: zel-screenshots OUTPUT_DIR
#include "screens/FormHolerite.h"
#include "shell/AppStartup.h"
#include "screens/FormListaAdiantamentos.h"
#include "screens/FormListaPedidos.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace {
QString g_out;
void waitLoads(TFormHolerite *screen)
{
    for (int i = 0; i < 200 && screen->pendingLoads() > 0; ++i)
        QTest::qWait(10);
}

void shot(const QString &name)
{
    QApplication::processEvents();
    QTest::qWait(50);
    formPrincipal->grab().save(g_out + "/" + name + ".png");
    std::printf("%s/%s.png\n", qPrintable(g_out), qPrintable(name));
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
    zeltest::AppFixture fixture;
    fixture.start();
    shot("login-registration");
    formPrincipal->btnEntrar->click();
    shot("registration");
    fixture.stop();
    zeltest::execSql(home.dbDir() + "Ryl.db",
                     "insert into usuario (codfilial, matricula, nome, cpf, usuario, senha) "
                     "values (1, 123, 'Maria Souza', '52998224725', 'MARIA', 'KELMOR')");
    fixture.start();
    shot("login");
    formPrincipal->actPrincipal->trigger();
    shot("home");
    formPrincipal->openDrawer();
    shot("home-drawer");
    formPrincipal->closeDrawer();
    formPrincipal->AniIndicator1->setVisible(true);
    shot("home-busy");
    formPrincipal->AniIndicator1->setVisible(false);

    // Payslips: months of two years, one date with a monthly and a vacation payslip.
    DM->DBZel.execBatch(
        "insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces, prov_desc, valor) values "
        "(123, 1, '2019-08-01', 1, 'SALARIO BASE', 11, 'P', 3250),"
        "(123, 1, '2019-08-01', 900, 'INSS', 11, 'D', 357.5),"
        "(123, 1, '2019-07-01', 1, 'SALARIO BASE', 11, 'P', 1000),"
        "(123, 1, '2019-07-01', 5, 'HORAS EXTRAS 50%', 11, 'P', 250),"
        "(123, 1, '2019-07-01', 900, 'INSS', 11, 'D', 80),"
        "(123, 1, '2019-07-01', 60, 'FERIAS', 60, 'P', 1333.33),"
        "(123, 1, '2019-07-01', 61, '1/3 FERIAS', 60, 'P', 444.44),"
        "(123, 1, '2019-07-01', 910, 'IRRF FERIAS', 60, 'D', 120.15),"
        "(123, 1, '2018-12-20', 1, '13 SALARIO 2a PARCELA', 52, 'P', 1500),"
        "(123, 1, '2018-12-01', 1, 'SALARIO BASE', 11, 'P', 3000);"
        "insert into ass_holerite (i_empregado, codi_emp, data, tipo_proces, ass_digital) values "
        "(123, 1, '2019-08-01', 11, 'c0ffee');");
    formPrincipal->lbiListaHoleritesClick(formPrincipal);
    auto *payslips = qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
    waitLoads(payslips);
    shot("payslip-months");
    const int july = 2; // heading 2019, August, July
    QTest::mouseClick(payslips->lvListaMesAno->entriesViewport(), Qt::LeftButton, {},
                      payslips->lvListaMesAno->itemRect(july).center());
    waitLoads(payslips);
    shot("payslip-events");
    payslips->cbxTipoCalculo->setCurrentIndex(2);
    waitLoads(payslips);
    shot("payslip-events-vacation");

    formPrincipal->lbiTrocarSenha->click();
    shot("change-password");

    zeltest::execSql(home.dbDir() + "Ryl.db", QString::fromUtf8(
        "insert into adt_salario values (1, 1, '2019-07-01', 'ADIANTAMENTO SALARIAL', 'VALE 1ª QUINZENA', 'PAGO EM DINHEIRO', '2019-07-20', 4711, 450);"
        "insert into adt_salario values (2, 1, '2019-07-05', 'COMPRA NA LOJA', 'VALE MERCADORIA', 'PARCELA 1/2', '2019-07-15', 4712, 1256.52);"
        "insert into adt_salario values (3, 1, '2019-06-03', 'ADIANTAMENTO SALARIAL', 'VALE 1ª QUINZENA', '', '2019-06-20', 4690, 56.52);"
        "insert into pedidos values (9001, 1, 105, '2019-08-12', 1310.4);"
        "insert into pedidos values (9002, 2, 104, '2019-07-30', 89.9);"
        "insert into pedidos values (9003, 1, 103, '2019-08-01', 2450);"
        "insert into item_pedidos values (105, 20, 'PARAFUSO SEXTAVADO 10MM', 2, 5.2);"
        "insert into item_pedidos values (105, 11, 'FURADEIRA DE IMPACTO', 1, 1250);"
        "insert into item_pedidos values (105, 35, 'BROCA DE VIDEA 8MM', 1250, 0.04);"));
    formPrincipal->lbiListaAdtClick(nullptr);
    if (auto *adt = qobject_cast<TFormListaAdiantamentos *>(formPrincipal->fActiveForm.data())) {
        QSignalSpy loaded(adt, &TFormListaAdiantamentos::listLoaded);
        loaded.wait(2000);
        shot("advances");
        adt->lvListaAdtButtonClick(2);
        QTest::qWait(400);
        shot("advances-card");
        adt->rctFundoAdtClick(adt->rctAdt);
    }
    formPrincipal->lbiListaPedidosClick(nullptr);
    if (auto *ped = qobject_cast<TformListaPedidos *>(formPrincipal->fActiveForm.data())) {
        QSignalSpy loaded(ped, &TformListaPedidos::listLoaded);
        loaded.wait(2000);
        shot("orders");
        ped->lvListaPedidosItemClick(1);
        shot("order-items");
    }
    return 0;
}
