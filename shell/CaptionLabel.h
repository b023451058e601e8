#pragma once
// A label whose text joins a caption and a value with a carriage return and is drawn
// on two lines (QLabel would draw the carriage return as a blank).
#include <QLabel>

class TCaptionLabel : public QLabel {
    Q_OBJECT
public:
    TCaptionLabel(const QString &name, Qt::Alignment alignment, QWidget *parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QStringList shownLines() const;
};
