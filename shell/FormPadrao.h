#pragma once
// Base screens. A screen is never shown by itself: the main window moves its content
// layout MainLayout1 into its container page and calls btnVoltarClick (and, for list
// screens, btnAtualizarClick) by name. The screen keeps direct pointers to its
// components, and FindComponent finds them by name also after MainLayout1 has moved.
#include "shell/SvgIcon.h"

#include <QFrame>
#include <QIcon>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace zel {
// Colours shared by the screens.
inline constexpr const char *kPageColour = "#658699";
inline constexpr const char *kBlanchedAlmond = "#FFEBCD";
// A 48-wide tool button with a white icon from the resources (inline: the PDF viewer's
// module makes its buttons with it too).
inline QToolButton *makeToolButton(const QString &objectName, const QString &icon, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setIcon(svgIcon(QStringLiteral(":/zel/%1.svg").arg(icon)));
    b->setIconSize(QSize(30, 30));
    b->setAutoRaise(true);
    b->setFixedSize(48, 48);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                    "QToolButton:pressed { background: rgba(255,255,255,40); }"
                                    "QToolButton:disabled { opacity: 0.4; }"));
    return b;
}
} // namespace zel

class TFormPadrao : public QWidget {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFormPadrao(QWidget *parent = nullptr);
    ~TFormPadrao() override;

    // The component with this objectName, wherever its parent now is.
    QObject *FindComponent(const QString &name) const;

    // The control that takes the focus when the screen is hosted or changes its page
    // (the list of a list screen's current page); none: the main window keeps it.
    virtual QWidget *initialFocus() const { return nullptr; }
    // Gives the focus to initialFocus() while the screen is hosted and shown.
    void focusInitial();

    // Recorded result of the last back (1) or cancel (2); nothing reads it.
    int ModalResult = 0;

    QFrame *Rectangle1 = nullptr;
    QPointer<QWidget> MainLayout1;
    QWidget *Layout1 = nullptr;     // top bar
    QHBoxLayout *Layout1Box = nullptr;
    QToolButton *btnVoltar = nullptr;
    QWidget *Layout2 = nullptr;     // bottom bar
    QHBoxLayout *Layout2Box = nullptr;
    QVBoxLayout *Content = nullptr; // derived screens add their controls here, between the bars

public Q_SLOTS:
    virtual void btnVoltarClick(QObject *sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

class TFormPadrao2 : public TFormPadrao {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFormPadrao2(QWidget *parent = nullptr);

    QToolButton *btnCancelar = nullptr;
    QWidget *Layout4 = nullptr;
    QListWidget *ListBox1 = nullptr;

    // Adds a row of the given height to ListBox1 holding the widget.
    QListWidgetItem *addRow(QWidget *row, int height = 60);

public Q_SLOTS:
    virtual void btnCancelarClick(QObject *sender);
};
