#pragma once
// A busy indicator: a turning ring, animated while Enabled.
#include <QTimer>
#include <QWidget>

class TAniIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TAniIndicator(QWidget *parent = nullptr);
    void setAnimating(bool on);
    bool isAnimating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};
