// The module of the web-page panes (see shell/WebPanes.h): the only part of the
// program linked to Qt WebEngine.
#include "shell/WebPanes.h"

#include <QLayout>
#include <QVector>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

class Panes : public QObject, public WebPanes {
public:
    Panes(QWidget *box, QObject *owner) : QObject(owner)
    {
        auto *profile = new QWebEngineProfile(this);
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        for (int n = 1; n <= 10; ++n) {
            auto *view = new QWebEngineView(box);
            view->setObjectName(QStringLiteral("WebBrowser%1").arg(n));
            view->setPage(new QWebEnginePage(profile, view));
            view->setFixedHeight(50);
            m_views.append(view);
        }
        static const int order[] = {1, 9, 10, 8, 7, 6, 5, 4, 3, 2};
        for (int n : order)
            box->layout()->addWidget(m_views.at(n - 1));
    }

    QWebEngineView *view(int n) const override
    {
        return n >= 1 && n <= m_views.size() ? m_views.at(n - 1) : nullptr;
    }

    void switchCacheOff() override
    {
        for (auto *view : m_views)
            view->page()->profile()->setHttpCacheType(QWebEngineProfile::NoCache);
    }

    void navigate(int n, const QUrl &url) override
    {
        if (auto *v = view(n))
            v->setUrl(url);
    }

private:
    QVector<QWebEngineView *> m_views;
};

class Factory : public QObject, public WebPaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZEL_WEB_PANE_FACTORY_IID)
    Q_INTERFACES(WebPaneFactory)
public:
    WebPanes *createPanes(QWidget *box, QObject *owner) override { return new Panes(box, owner); }
};

} // namespace

#include "WebPanes.moc"
