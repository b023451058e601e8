// Renders the main window's pages and the screens with demo data to PNG files.
// Usage: zel-screenshots OUTPUT_DIR
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace {
QString g_out;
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
    formPrincipal->lbiTrocarSenha->click();
    shot("change-password");
    return 0;
}
