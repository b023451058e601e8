/*
 * Draws a busy ring: a faint full circle under a brighter 100-degree arc, which a 40 ms timer
 * turns by 12 degrees a tick, one full turn every 1.2 s.
 */
#include "shell/AniIndicator.h"

#include <QPainter>

TAniIndicator::TAniIndicator(QWidget *parent) : QWidget(parent)
{
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
    setMinimumSize(36, 36);
}

void TAniIndicator::setAnimating(bool on)
{
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void TAniIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Eight pixels less than the shorter side leaves 4 px each way, room for half of the 5-px pen.
    const int side = qMin(width(), height()) - 8;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QColor track = m_color;
    track.setAlpha(70);
    p.setPen(QPen(track, 5));
    p.drawEllipse(r);
    p.setPen(QPen(m_color, 5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths, and positive angles run counter-clockwise, so a growing
    // negative start turns the arc clockwise.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}
