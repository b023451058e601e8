// How long the window is unresponsive during one version check (it runs on the
// user-interface thread) against a refused port and against a server that accepts
// connections but never answers (a blackhole), with the watch's flag either way.
#include "server/CM.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening socket that never accepts: connections complete, nothing answers.
static int blackholePort(int &fd)
{
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(fd, 16);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    return ntohs(addr.sin_port);
}

int main(int argc, char *argv[])
{
    zel::prepareApplication();
    QApplication app(argc, argv);
    zeltest::TempHome home;
    zeltest::DialogRecorder dialogs;
    zeltest::AppFixture fixture;
    fixture.start(false);
    formPrincipal->TimeTestaConexao->stop();
    formPrincipal->Timer2->stop();
    formPrincipal->Timer1->stop();

    int fd = -1;
    const int blackhole = blackholePort(fd);
    struct Case {
        const char *name;
        int port;
        bool flag;
        bool watchTestInFlight;
    } cases[] = {
        {"refused port, watch says unreachable", zeltest::AppFixture::kNoServerPort, false, false},
        {"refused port, watch still says reachable", zeltest::AppFixture::kNoServerPort, true, false},
        {"blackhole, watch says unreachable", blackhole, false, false},
        {"blackhole, watch still says reachable, test in flight", blackhole, true, true},
        {"blackhole, watch still says reachable, connection idle", blackhole, true, false},
    };
    for (const Case &c : cases) {
        CM->DSRestConnection1->setPort(c.port);
        if (c.watchTestInFlight) {
            // One watch test against the silent server, still waiting for its answer.
            formPrincipal->TimeTestaConexaoTimer();
            QTest::qWait(100);
        } else {
            QTest::qWait(5500); // let any earlier test end
        }
        DM->setvConectado(c.flag);
        QElapsedTimer t;
        t.start();
        formPrincipal->Timer1Timer();
        std::printf("%-55s window blocked %7.1f ms, questions %lld\n", c.name, t.nsecsElapsed() / 1e6,
                    static_cast<long long>(dialogs.questions().size()));
    }
    ::close(fd);
    return 0;
}
