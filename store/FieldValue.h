#pragma once
// Reading a value received from the server in the type a caller asks for. One rule set:
//   NULL reads as 0, empty text, 0.0 or the zero date 1899-12-30;
//   numbers read as text in decimal; text that is a well-formed number reads as that
//   number; a date or date-time (or its ISO text) reads as a date-time;
//   anything else raises zel::Error naming the field and the value.
// Date-times are wall-clock values (Qt::UTC spec): no time zone ever shifts them,
// and a local midnight that daylight saving skips still reads as that midnight.
#include "routines/ZelError.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace zel {

qint32 readInteger(const QVariant &value, const QString &field = QString());
qint64 readInt64(const QVariant &value, const QString &field = QString());
double readFloat(const QVariant &value, const QString &field = QString());
QString readString(const QVariant &value, const QString &field = QString());
QDateTime readDateTime(const QVariant &value, const QString &field = QString());

// The zero date-time: 1899-12-30 at midnight.
QDateTime zeroDateTime();

} // namespace zel
