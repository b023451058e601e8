// The module of the web-page panes (see shell/WebPanes.h): the only part of the
// program linked to Qt WebEngine.
#include "shell/WebPanes.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QVector>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <iterator>

namespace {

// Top to bottom.
constexpr int kOrder[] = {1, 9, 10, 8, 7, 6, 5, 4, 3, 2};
// A pane's first showing sets up its drawing, several ms each: the first time their
// page is shown the panes come one at a time, this far apart, and the window paints
// in between.
constexpr int kRevealIntervalMs = 10;

class Panes : public QObject, public WebPanes {
public:
    Panes(QWidget *box, QObject *owner) : QObject(owner), m_box(box)
    {
        auto *profile = new QWebEngineProfile(this);
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        for (int n = 1; n <= 10; ++n) {
            auto *view = new QWebEngineView(box);
            view->setObjectName(QStringLiteral("WebBrowser%1").arg(n));
            view->setPage(new QWebEnginePage(profile, view));
            view->setFixedHeight(50);
            view->setVisible(false);
            m_views.append(view);
        }
        for (int n : kOrder)
            box->layout()->addWidget(m_views.at(n - 1));
        if (box->isVisible())
            revealNext();
        else
            box->installEventFilter(this);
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::Show) {
            m_box->removeEventFilter(this);
            revealNext();
        }
        return false;
    }

private:
    void revealNext()
    {
        if (m_revealed >= int(std::size(kOrder)))
            return;
        m_views.at(kOrder[m_revealed++] - 1)->setVisible(true);
        QTimer::singleShot(kRevealIntervalMs, this, [this] { revealNext(); });
    }

    QWidget *m_box;
    QVector<QWebEngineView *> m_views;
    int m_revealed = 0;   // of kOrder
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
