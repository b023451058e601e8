#pragma once
#include <QString>

namespace zel {

// Upper case of the letters a to z only; every other character (accented letters
// included) stays as it is. Used wherever passwords are compared or stored.
inline QString UpperAZ(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return out;
}

} // namespace zel
