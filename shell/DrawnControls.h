#pragma once
// Controls that paint their own look instead of taking it from a style sheet. A style
// sheet on a window has every widget under it polished against its rules; the login
// page, the first thing shown, is made of these so that its first paint needs little.
#include <QColor>
#include <QPushButton>
#include <QWidget>

namespace zel {

// A filled rectangle with rounded corners; its children are laid on it.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(const QColor &fill, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

// A push button: a rounded rectangle with a 1-pixel border and bold centred text.
// With a valid pressed colour it darkens while held down.
class DrawnButton : public QPushButton {
public:
    struct Look {
        QColor background;
        QColor border;
        QColor text;
        QColor pressed;   // invalid: the same as background
        qreal radius = 0;
    };
    DrawnButton(const QString &text, const Look &look, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

} // namespace zel
