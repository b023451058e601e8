// The update command and the URL panes of the main window.
#include "routines/Seams.h"
#include "shell/AppStartup.h"
#include "shell/FormPrincipal.h"
#include "shell/Modules.h"
#include "shell/WebPanes.h"
#include "store/DM.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <algorithm>

namespace {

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

namespace zel {
void setWebPanesModule(const QString &file) { webPanesModule().setFile(file); }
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

void TformPrincipal::buildWebPanes()
{
    m_panesQueued = false;
    if (m_panes)
        return;
    if (!webPanesModule().preloading()) {
        // Mapping the module, and the web engine with it, takes tens of ms: a pool task
        // does it while the window goes on painting, and the panes follow.
        m_panesQueued = true;
        QPointer<TformPrincipal> self(this);
        webPanesModule().preload([self] {
            if (self)
                self->buildWebPanes();
        });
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
        // Built the first time their page is in front.
        if (TabControl1->currentWidget() == TabItem2)
            queueWebPanes();
        return;
    }
    m_panes->switchCacheOff();
    navigatePanes();
}
