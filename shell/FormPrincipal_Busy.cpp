// The window while a command waits (see routines/AwaitTask.h): it keeps painting,
// takes no input and, after a moment, shows the busy indicator over the current page.
#include "routines/AwaitTask.h"
#include "shell/AniIndicator.h"
#include "shell/FormPrincipal.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QWindow>

namespace {
// Without a visible wait, a quick command shows no indicator at all.
constexpr int kIndicatorDelayMs = 150;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}
} // namespace

// Drops the user's input to one window (its widgets, its native window, its actions);
// other windows (a message box shown meanwhile) still take theirs.
class TformPrincipal::InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget *window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isUserInput(event->type()))
            return false;
        if (watched->isWidgetType())
            return static_cast<QWidget *>(watched)->window() == m_window;
        if (watched->isWindowType())
            return watched == m_window->windowHandle();
        for (QObject *o = watched->parent(); o; o = o->parent()) {
            if (o->isWidgetType())
                return static_cast<QWidget *>(o)->window() == m_window;
        }
        return false;
    }

private:
    QWidget *m_window;
};

void TformPrincipal::buildBusyPanel()
{
    AniComando = new QWidget(this);
    AniComando->setObjectName(QStringLiteral("AniComando"));
    AniComando->setAttribute(Qt::WA_StyledBackground, true);
    AniComando->setStyleSheet(QStringLiteral(
        "#AniComando { background: white; border: 1px solid #9e9e9e; border-radius: 8px; }"
        "#AniComando QLabel { color: black; font-weight: bold; }"));
    auto *box = new QHBoxLayout(AniComando);
    box->setContentsMargins(16, 8, 20, 8);
    m_busySpinner = new TAniIndicator(AniComando);
    m_busySpinner->setFixedSize(48, 48);
    m_busySpinner->setColor(QColor(0x2f, 0x5d, 0x73));   // the buttons' blue on the white panel
    box->addWidget(m_busySpinner);
    box->addWidget(new QLabel(QStringLiteral("Aguarde ... "), AniComando));
    AniComando->adjustSize();
    AniComando->hide();

    m_busyDelay = new QTimer(this);
    m_busyDelay->setSingleShot(true);
    m_busyDelay->setInterval(kIndicatorDelayMs);
    connect(m_busyDelay, &QTimer::timeout, this, [this] {
        AniComando->move((width() - AniComando->width()) / 2, (height() - AniComando->height()) / 2);
        AniComando->raise();
        AniComando->show();
        m_busySpinner->setAnimating(true);
    });
}

void TformPrincipal::setCommandBusy(bool on)
{
    buildOtherPages();   // the panel comes with them
    m_commandBusy = on;
    if (on) {
        if (!m_inputBlocker)
            m_inputBlocker = new InputBlocker(this);
        qApp->installEventFilter(m_inputBlocker);
        setCursor(Qt::BusyCursor);
        m_busyDelay->start();
    } else {
        if (m_inputBlocker)
            qApp->removeEventFilter(m_inputBlocker);
        unsetCursor();
        m_busyDelay->stop();
        m_busySpinner->setAnimating(false);
        AniComando->hide();
    }
}

