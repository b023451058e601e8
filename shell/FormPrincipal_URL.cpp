// The update command and the URL panes of the main window.
#include "routines/Seams.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "shell/Modules.h"
#include "shell/WebPanes.h"
#include "store/DM.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QPointer>
#include <QStringDecoder>
#include <QSurfaceFormat>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

QT_BEGIN_NAMESPACE
// Qt GUI's own, as the web engine uses them to share its OpenGL context.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

// The OpenGL context that the web engine shares with the window. Made by the
// application object (Qt::AA_ShareOpenGLContexts set before it), it cost every start
// tens of ms on a display server; it is made before the panes are first built instead,
// as the web engine's own set-up makes it when the application object exists already,
// and off this thread where the platform allows (60 to 70 ms under Xvfb when made on
// this thread; Qt still does its first GLX query, about 40 ms, on this thread).
QOpenGLContext *sharedContext = nullptr;
std::vector<std::function<void()>> sharedContextWaiters;   // while it is being made

void dropSharedContext()
{
    if (qt_gl_global_share_context() == sharedContext)
        qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

QOpenGLContext *newSharedContext()
{
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    return context;
}

// Runs done on this thread once the context is there (at once when it is, made here
// or by the application object).
void makeSharedContext(std::function<void()> done)
{
    if (qt_gl_global_share_context()) {
        done();
        return;
    }
    sharedContextWaiters.push_back(std::move(done));
    if (sharedContextWaiters.size() > 1)
        return;   // being made
    auto ready = [](QOpenGLContext *context) {
        sharedContext = context;
        qAddPostRoutine(dropSharedContext);   // runs after the web engine's own end
        qt_gl_set_global_share_context(context);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        for (const auto &waiter : std::exchange(sharedContextWaiters, {}))
            waiter();
    };
    if (!QOpenGLContext::supportsThreadedOpenGL()) {
        ready(newSharedContext());
        return;
    }
    QThread *uiThread = QCoreApplication::instance()->thread();
    QThreadPool::globalInstance()->start([ready, uiThread] {
        QOpenGLContext *context = newSharedContext();
        // Both live on the window's thread, where they are deleted at the end.
        if (QOpenGLContextGroup *group = context->shareGroup())
            group->moveToThread(uiThread);
        context->moveToThread(uiThread);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [ready, context] { ready(context); },
                                  Qt::QueuedConnection);
    });
}

zel::Module &webPanesModule()
{
    static zel::Module module("zel_web.so", ZEL_WEB_PANE_FACTORY_IID, "the web-page panes' module");
    return module;
}

// Text of the URL list: a byte-order mark decides the encoding, otherwise the
// system's code page; lines end in CR LF, LF or CR.
QStringList readUrlLines(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QStringConverter::Encoding enc = QStringConverter::System;
    if (auto bom = QStringConverter::encodingForData(data)) {
        enc = *bom;
    }
    QStringDecoder decoder(enc, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

} // namespace

void TformPrincipal::lbiAtualizaSistemaClick(QObject *)
{
    zel::OpenDocument(QUrl(QStringLiteral("http://%1/sistemas").arg(QLatin1String(ZEL_WEB_HOST))));
    zel::Terminate();
}

void TformPrincipal::lbiCarregaURLClick(QObject *)
{
    actTabURL->trigger();
    CarregaURL();
}

void TformPrincipal::CarregaURL()
{
    const QString file = (DM ? DM->vDirLocalDB() : QString()) + QStringLiteral("URLs.txt");
    QPointer<TformPrincipal> self(this);
    QThreadPool::globalInstance()->start([self, file] {
        QFile f(file);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            return;
        const QStringList lines = readUrlLines(f.readAll());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, lines] {
            if (self)
                self->applyURLs(lines);
        }, Qt::QueuedConnection);
    });
}

namespace {
int panesIdleDelayMs = 5000;
constexpr int kPanesRetryMs = 1000;   // while a command or a message waits
} // namespace

namespace zel {
void setWebPanesModule(const QString &file) { webPanesModule().setFile(file); }
void setWebPanesIdleDelay(int ms) { panesIdleDelayMs = ms; }
} // namespace zel

QWebEngineView *TformPrincipal::WebBrowser(int n) const { return m_panes ? m_panes->view(n) : nullptr; }

void TformPrincipal::queueWebPanes()
{
    if (m_panes || m_panesQueued)
        return;
    if (std::none_of(m_paneAddresses.begin(), m_paneAddresses.end(), [](const auto &a) { return a.has_value(); }))
        return;   // nothing to show: no pane
    m_panesQueued = true;
    QMetaObject::invokeMethod(this, [this] { buildWebPanes(); }, Qt::QueuedConnection);
}

// The web engine's start (its first panes) holds this thread for tens of ms: rather
// at a quiet moment a while after the addresses are known than on the first command
// that shows their page. The pages then load in the background, as each loading of
// the list has them do.
void TformPrincipal::buildWebPanesWhenIdle()
{
    if (m_panes || m_panesQueued)
        return;
    if (!m_panesIdle) {
        m_panesIdle = new QTimer(this);
        m_panesIdle->setSingleShot(true);
        connect(m_panesIdle, &QTimer::timeout, this, [this] {
            if (m_commandBusy || QApplication::activeModalWidget() || QApplication::activePopupWidget())
                m_panesIdle->start(kPanesRetryMs);
            else
                queueWebPanes();
        });
    }
    if (!m_panesIdle->isActive())
        m_panesIdle->start(panesIdleDelayMs);
}

void TformPrincipal::buildWebPanes()
{
    m_panesQueued = false;
    if (m_panes)
        return;
    QPointer<TformPrincipal> self(this);
    auto again = [self] {
        if (self)
            self->buildWebPanes();
    };
    if (!qt_gl_global_share_context()) {
        // The web engine needs it first; here again once it is there.
        m_panesQueued = true;
        makeSharedContext(again);
        return;
    }
    if (!webPanesModule().preloading()) {
        // Mapping the module, and the web engine with it, takes tens of ms: a pool task
        // does it while the window goes on painting, and the panes follow.
        m_panesQueued = true;
        webPanesModule().preload(again);
        return;
    }
    auto *factory = qobject_cast<WebPaneFactory *>(webPanesModule().root());
    if (!factory)
        return;
    m_panes = factory->createPanes(m_browserBox, this);
    navigatePanes();
}

void TformPrincipal::navigatePanes()
{
    if (!m_panes || m_navigationQueued)
        return;
    m_navigationQueued = true;
    QMetaObject::invokeMethod(this, [this] { navigateNextPane(); }, Qt::QueuedConnection);
}

void TformPrincipal::navigateNextPane()
{
    m_navigationQueued = false;
    const auto next = std::find_if(m_paneAddresses.begin(), m_paneAddresses.end(),
                                   [](const auto &a) { return a.has_value(); });
    if (next == m_paneAddresses.end())
        return;
    const QUrl address(**next);
    next->reset();
    m_panes->navigate(int(next - m_paneAddresses.begin()) + 1, address);
    navigatePanes();
}

void TformPrincipal::applyURLs(const QStringList &lines)
{
    // Each line is kept for its pane until the pane goes there; a later line replaces
    // an earlier one, as a later navigation would.
    for (int i = 0; i < lines.size() && i < int(m_paneAddresses.size()); ++i)
        m_paneAddresses[i] = lines.at(i);
    if (!m_panes) {
        // Built the first time their page is in front, or once things are quiet.
        if (TabControl1->currentWidget() == TabItem2)
            queueWebPanes();
        else
            buildWebPanesWhenIdle();
        return;
    }
    m_panes->switchCacheOff();
    navigatePanes();
}
