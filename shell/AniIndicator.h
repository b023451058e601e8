#pragma once
// A busy indicator: a turning ring, animated while Enabled.
#include <QColor>
#include <QTimer>
#include <QWidget>

class TAniIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TAniIndicator(QWidget *parent = nullptr);
    void setAnimating(bool on);
    bool isAnimating() const { return m_timer.isActive(); }
    // The ring's colour (white by default, for the dark bars).
    void setColor(const QColor &color) { m_color = color; update(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QTimer m_timer;
    int m_angle = 0;
    QColor m_color = Qt::white;
};
