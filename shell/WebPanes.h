#pragma once
// The ten web-page panes of the main window's page TabItem2. They live in a module of
// their own (zel_web), which the window loads when it first builds them: the web
// engine is mapped into the program then, and not on the way to the login page.
#include <QtPlugin>

class QObject;
class QUrl;
class QWebEngineView;
class QWidget;

class WebPanes {
public:
    virtual ~WebPanes() = default;
    // Pane n (1 to 10).
    virtual QWebEngineView *view(int n) const = 0;
    // Switches the HTTP cache of every pane off.
    virtual void switchCacheOff() = 0;
    // Pane n navigates to url.
    virtual void navigate(int n, const QUrl &url) = 0;
};

class WebPaneFactory {
public:
    virtual ~WebPaneFactory() = default;
    // Builds the panes WebBrowser1 to WebBrowser10 into box's layout, stacked from the
    // top as 1, 9, 10, 8, 7, 6, 5, 4, 3, 2, all under one profile with its HTTP cache
    // off. The answer is a child of owner, which must be destroyed after box (the
    // profile outlives its pages).
    virtual WebPanes *createPanes(QWidget *box, QObject *owner) = 0;
};

#define ZEL_WEB_PANE_FACTORY_IID "br.com.tivoran.Zel.WebPaneFactory/1.0"
Q_DECLARE_INTERFACE(WebPaneFactory, ZEL_WEB_PANE_FACTORY_IID)
