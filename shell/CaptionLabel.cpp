/*
 * Draws a label's text as lines split at carriage returns and line feeds, each cut with an
 * ellipsis to fit the width. It asks for the width of the widest line and one line spacing per
 * line.
 */
#include "shell/CaptionLabel.h"

#include <QPainter>
#include <QStyle>

TCaptionLabel::TCaptionLabel(const QString &name, Qt::Alignment alignment, QWidget *parent) : QLabel(parent)
{
    setObjectName(name);
    setAlignment(alignment | Qt::AlignVCenter);
}

QStringList TCaptionLabel::shownLines() const
{
    QString shown = text();
    // Pairs go first, so "Total\r\n5" becomes "Total" and "5" rather than gaining an empty line
    // between them.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown.split(QLatin1Char('\n'));
}

QSize TCaptionLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = 0;
    const QStringList lines = shownLines();
    for (const QString &line : lines)
        w = std::max(w, fm.horizontalAdvance(line));
    const QMargins m = contentsMargins();
    // For example, two lines at a 17-px line spacing ask for 34 px plus the top and bottom
    // margins.
    return QSize(w + m.left() + m.right(), fm.lineSpacing() * int(lines.size()) + m.top() + m.bottom());
}

// Zero width lets layouts squeeze the label narrower than its text, since painting elides each
// line. The height is still the full line count.
QSize TCaptionLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void TCaptionLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QFontMetrics fm(font());
    QStringList lines = shownLines();
    for (QString &line : lines)
        line = fm.elidedText(line, Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), lines.join(QLatin1Char('\n')), foregroundRole());
}
