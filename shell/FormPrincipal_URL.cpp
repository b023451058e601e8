// The update command and the URL panes of the main window.
#include "routines/Seams.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebEnginePage>

namespace {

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

QWebEngineView *TformPrincipal::WebBrowser(int n) const
{
    if (n < 1 || n > m_browsers.size())
        return nullptr;
    return m_browsers.at(n - 1);
}

void TformPrincipal::ensureWebBrowsers()
{
    if (!m_browsers.isEmpty())
        return;
    // One profile for the ten panes, its HTTP cache off.
    auto *profile = new QWebEngineProfile(this);
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    for (int n = 1; n <= 10; ++n) {
        auto *view = new QWebEngineView(m_browserBox);
        view->setObjectName(QStringLiteral("WebBrowser%1").arg(n));
        view->setPage(new QWebEnginePage(profile, view));
        view->setFixedHeight(50);
        m_browsers.append(view);
    }
    // Stacked from the top in this order.
    static const int order[] = {1, 9, 10, 8, 7, 6, 5, 4, 3, 2};
    auto *box = static_cast<QVBoxLayout *>(m_browserBox->layout());
    for (int n : order)
        box->addWidget(m_browsers.at(n - 1));
}

void TformPrincipal::applyURLs(const QStringList &lines)
{
    ensureWebBrowsers();
    for (auto *view : m_browsers)
        view->page()->profile()->setHttpCacheType(QWebEngineProfile::NoCache);
    for (int i = 0; i < lines.size() && i < 10; ++i)
        m_browsers.at(i)->setUrl(QUrl(lines.at(i)));
}
