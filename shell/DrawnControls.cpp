#include "shell/DrawnControls.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

namespace zel {

namespace {
// The outline of a control with a 1-pixel border: the pen runs along the middle of the
// outermost pixels, so the corners' radius is the outer one less half a pixel.
void drawOutline(QPainter &p, const QRect &rect, const QColor &fill, const QColor &border, qreal radius)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    const qreal r = qMax<qreal>(0, radius - 0.5);
    p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}
} // namespace

RoundedPanel::RoundedPanel(const QColor &fill, qreal radius, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_radius(radius)
{
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

DrawnButton::DrawnButton(const QString &text, const Look &look, QWidget *parent)
    : QPushButton(text, parent), m_look(look)
{
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, look.text);
    setPalette(pal);
}

void DrawnButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor fill = isDown() && m_look.pressed.isValid() ? m_look.pressed : m_look.background;
    drawOutline(p, rect(), fill, m_look.border, m_look.radius);
    p.setRenderHint(QPainter::Antialiasing, false);
    style()->drawItemText(&p, rect(), Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), text(),
                          QPalette::ButtonText);
    // The style's focus frame, inside the border, over the text (as a push button has it).
    QStyleOptionButton option;
    initStyleOption(&option);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

} // namespace zel
