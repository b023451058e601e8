/*
 * A strict, forward-only JSON reader over a byte range. JsonScanner keeps a cursor m_p between
 * m_begin and m_end, and each read method advances it past one token or value. The first fault
 * raises JsonSyntaxError with an offset from m_begin. readStringBytes checks UTF-8 and escapes,
 * returning a view into the source when no escape occurs and a decoded buffer otherwise.
 * scanNumber checks a number's grammar, readNumber converts it, and exactInteger recovers an
 * integer from its text. readValue builds a QJsonValue tree, skipValue only validates, and
 * JsonMemberNames refuses a repeated name within one object.
 */
#include "server/JsonScan.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace zel {

namespace {

// Nesting depth of arrays and objects at which skipValue and readValue stop, which bounds their
// recursion.
constexpr int kMaxDepth = 512;
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Bytes that end a plain run inside a string: quote, backslash, control characters
// and the start of a multi-byte sequence.
constexpr std::array<bool, 256> kStringStop = [] {
    // Built at compile time. Bytes of 0x80 and above stop the fast scan so that every multi-byte
    // UTF-8 sequence leaves it and gets checked.
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return t;
}();

void appendUtf8(QByteArray &out, uint cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

bool isContinuation(char c) { return (uchar(c) & 0xC0) == 0x80; }

// The end of the plain run of a string starting at p: the first byte of kStringStop,
// or end. Eight bytes are tested at a time while that many are left.
const char *plainRun(const char *p, const char *end)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    while (end - p >= 8) {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        // Whether some byte is zero after the xor, or below 0x20, or has its high bit set.
        const quint64 quote = w ^ (ones * '"');
        const quint64 backslash = w ^ (ones * '\\');
        const quint64 stop = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)
                             | ((w - ones * 0x20) & ~w) | w;
        // The word test only signals that some byte of the eight may stop the run; the byte loop
        // below finds which one, so p ends on the exact stop.
        if (stop & highs)
            break;
        p += 8;
    }
    while (p < end && !kStringStop[uchar(*p)])
        ++p;
    return p;
}

// A name for an error message, shortened when long.
QString shownName(const char *b, const char *e)
{
    QString name = JsonScanner::text(b, e);
    if (name.size() > 64)
        name = name.left(64) + QStringLiteral("...");
    return name;
}

} // namespace

// Up to 16 names are compared one by one in m_few. The 17th distinct name moves all of them into
// the hash m_many, after which m_few stays empty and only the hash is used.
bool JsonMemberNames::insert(QByteArrayView name)
{
    if (m_many.isEmpty()) {
        for (const QByteArray &n : m_few)
            if (QByteArrayView(n) == name)
                return false;
        if (m_few.size() < 16) {
            m_few.append(name.toByteArray());
            return true;
        }
        // Many members: a hash from now on.
        for (const QByteArray &n : m_few)
            m_many.insert(n);
        m_few.clear();
    }
    const QByteArray key = name.toByteArray();
    if (m_many.contains(key))
        return false;
    m_many.insert(key);
    return true;
}

void JsonScanner::fail(const char *reason) const
{
    throw JsonSyntaxError(QString::fromLatin1(reason), offset());
}

void JsonScanner::failAt(const QString &reason, const char *where) const
{
    throw JsonSyntaxError(reason, where - m_begin);
}

void JsonScanner::failValue()
{
    // End of text and a leading byte-order mark get their own messages; anything else that cannot
    // start a value is an illegal value.
    if (m_p >= m_end)
        fail("unexpected end of text");
    if (QByteArrayView(m_p, m_end - m_p).startsWith(kByteOrderMark))
        fail("byte-order mark");
    fail("illegal value");
}

void JsonScanner::expect(char c)
{
    // Each fail call throws, so the cases need no break; end of text is reported before the
    // message for the missing character.
    if (!consume(c)) {
        if (m_p >= m_end)
            fail("unexpected end of text");
        switch (c) {
        case ':': fail("missing name separator");
        case ',': fail("missing value separator");
        case ']': fail("unterminated array");
        case '}': fail("unterminated object");
        case '"': fail("missing string");
        default: fail("unexpected character");
        }
    }
}

void JsonScanner::failNext(char close) const
{
    if (m_p >= m_end)
        fail("unexpected end of text");
    fail(close == ']' ? "unterminated array" : "unterminated object");
}

void JsonScanner::expectEnd()
{
    // peek() returns 0 both at the end and on a NUL byte, so the m_p < m_end test makes a NUL
    // after the value count as garbage too.
    if (peek() != '\0' || m_p < m_end)
        fail("garbage at the end of the document");
}

void JsonScanner::readStringBytes(const char *&begin, const char *&end, QByteArray &buffer)
{
    if (peek() != '"')
        fail("missing string");
    ++m_p;
    // start lies just past the opening quote. On the fast path the string's bytes are returned in
    // place, from start to the closing quote, and buffer is not touched.
    const char *start = m_p;

    // Checks the multi-byte UTF-8 sequence at m_p and steps over it (Unicode's table of
    // well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF).
    const auto utf8Sequence = [this]() {
        const uchar lead = uchar(*m_p);
        int length = 0;
        // low and high bound the second byte. They narrow only for the leads whose first
        // continuation byte decides overlong forms, surrogates or code points above U+10FFFF; for
        // example ED A0 80 has a second byte above 0x9F and is refused as a surrogate.
        uchar low = 0x80, high = 0xBF;
        if (lead < 0xC0)
            fail("invalid UTF-8 (unexpected continuation byte)");
        if (lead < 0xC2)
            fail("invalid UTF-8 (overlong form)");
        if (lead < 0xE0) {
            length = 2;
        } else if (lead < 0xF0) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead < 0xF5) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            fail(lead < 0xF8 ? "invalid UTF-8 (beyond U+10FFFF)" : "invalid UTF-8 (not a UTF-8 byte)");
        }
        // Each of the following length-1 bytes must exist and be a continuation byte before the
        // second byte's range is tested.
        for (int i = 1; i < length; ++i)
            if (m_end - m_p <= i || !isContinuation(m_p[i]))
                fail("invalid UTF-8 (truncated sequence)");
        const uchar second = uchar(m_p[1]);
        if (second < low || second > high) {
            if (lead == 0xED)
                fail("invalid UTF-8 (surrogate)");
            if (lead == 0xF4)
                fail("invalid UTF-8 (beyond U+10FFFF)");
            fail("invalid UTF-8 (overlong form)");
        }
        m_p += length;
    };

    // Fast path: no escape before the closing quote.
    while (true) {
        m_p = plainRun(m_p, m_end);
        if (m_p >= m_end)
            fail("unterminated string");
        const uchar c = uchar(*m_p);
        if (c == '"') {
            begin = start;
            end = m_p;
            ++m_p;
            return;
        }
        if (c == '\\')
            break;
        if (c < 0x20)
            fail("control character in string");
        utf8Sequence();
    }

    // Slow path: the prefix already checked is copied into buffer. Plain runs and validated
    // multi-byte sequences are then appended as they are, and escapes are decoded. The result
    // points into buffer.
    buffer.clear();
    buffer.append(start, m_p - start);
    while (true) {
        const char *run = m_p;
        m_p = plainRun(m_p, m_end);
        buffer.append(run, m_p - run);
        if (m_p >= m_end)
            fail("unterminated string");
        const uchar c = uchar(*m_p);
        if (c == '"') {
            ++m_p;
            break;
        }
        if (c < 0x20)
            fail("control character in string");
        if (c >= 0x80) {
            const char *sequence = m_p;
            utf8Sequence();
            buffer.append(sequence, m_p - sequence);
            continue;
        }
        // escape keeps the backslash's position so that a fault inside the escape reports its
        // offset.
        const char *escape = m_p;
        if (++m_p >= m_end)
            fail("unterminated string");
        switch (*m_p++) {
        case '"': buffer.append('"'); break;
        case '\\': buffer.append('\\'); break;
        case '/': buffer.append('/'); break;
        case 'b': buffer.append('\b'); break;
        case 'f': buffer.append('\f'); break;
        case 'n': buffer.append('\n'); break;
        case 'r': buffer.append('\r'); break;
        case 't': buffer.append('\t'); break;
        case 'u': {
            const auto hex4 = [this, escape]() -> uint {
                if (m_end - m_p < 4)
                    fail("unterminated string");
                uint v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(m_p[i]);
                    if (h < 0)
                        failAt(QStringLiteral("invalid \\u escape"), escape);
                    v = v * 16 + uint(h);
                }
                m_p += 4;
                return v;
            };
            uint cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                failAt(QStringLiteral("unpaired surrogate in \\u escape"), escape);
            if (cp >= 0xD800 && cp < 0xDC00) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    failAt(QStringLiteral("unpaired surrogate in \\u escape"), escape);
                m_p += 2;
                const uint low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    failAt(QStringLiteral("unpaired surrogate in \\u escape"), escape);
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(buffer, cp);
            break;
        }
        default:
            failAt(QStringLiteral("invalid escape sequence"), escape);
        }
    }
    begin = buffer.constData();
    end = begin + buffer.size();
}

QString JsonScanner::text(const char *begin, const char *end)
{
    // fromUtf8 drops one leading byte-order mark: keep every one as U+FEFF.
    qsizetype marks = 0;
    // Counts consecutive marks at the start. For example, two marks followed by ab give marks = 2
    // and a result of two U+FEFF followed by ab.
    while (QByteArrayView(begin + 3 * marks, end).startsWith(kByteOrderMark))
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(begin, end - begin);
    QString out(marks, QChar(0xFEFF));
    out += QString::fromUtf8(begin + 3 * marks, end - begin - 3 * marks);
    return out;
}

QString JsonScanner::readString()
{
    const char *b = nullptr;
    const char *e = nullptr;
    QByteArray buffer;
    readStringBytes(b, e, buffer);
    return text(b, e);
}

QByteArrayView JsonScanner::readKey(JsonMemberNames &names)
{
    // peek() skips whitespace first so that at holds the opening quote, the offset reported for a
    // bad or repeated name.
    peek();
    const char *at = m_p;
    const char *b = nullptr;
    const char *e = nullptr;
    readStringBytes(b, e, m_keyBuffer);
    const QByteArrayView name(b, e - b);
    if (name.indexOf(kByteOrderMark) >= 0)
        failAt(QStringLiteral("byte-order mark in a member name"), at);
    if (!names.insert(name))
        failAt(QStringLiteral("duplicate member \"%1\"").arg(shownName(b, e)), at);
    expect(':');
    return name;
}

const char *JsonScanner::scanNumber(bool &integral, bool &exponent, bool &nonzero)
{
    skipSpace();
    const char *start = m_p;
    const char *p = m_p;
    // A leading '+' and a leading '.' get their own messages; skipValue and readValue route both
    // characters here for that reason.
    if (p < m_end && *p == '+')
        failAt(QStringLiteral("number with a leading '+'"), start);
    if (p < m_end && *p == '-')
        ++p;
    if (p >= m_end || !isDigit(*p)) {
        if (p < m_end && *p == '.')
            failAt(QStringLiteral("number without an integer part"), start);
        failAt(QStringLiteral("illegal number"), start);
    }
    // nonzero records whether any digit of the integer or fraction part is nonzero, ignoring the
    // exponent. So 0.0e-999 stays a valid zero, while 1e-999 is later refused as out of range.
    nonzero = false;
    if (*p == '0') {
        ++p;
        if (p < m_end && isDigit(*p))
            failAt(QStringLiteral("leading zero in number"), start);
    } else {
        nonzero = true;
        while (p < m_end && isDigit(*p))
            ++p;
    }
    integral = true;
    if (p < m_end && *p == '.') {
        integral = false;
        ++p;
        if (p >= m_end || !isDigit(*p))
            failAt(QStringLiteral("digit missing after the decimal point"), start);
        for (; p < m_end && isDigit(*p); ++p)
            nonzero = nonzero || *p != '0';
    }
    exponent = false;
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        integral = false;
        exponent = true;
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p >= m_end || !isDigit(*p))
            failAt(QStringLiteral("digit missing in the exponent"), start);
        while (p < m_end && isDigit(*p))
            ++p;
    }
    m_p = p;
    return start;
}

JsonScanner::Number JsonScanner::readNumber()
{
    bool integral = false, exponent = false, nonzero = false;
    const char *start = scanNumber(integral, exponent, nonzero);
    const char *p = m_p;
    Number n{false, true, 0, 0.0, start, p};
    if (integral) {
        // -0 is kept as a double: an integer has no negative zero.
        const auto r = std::from_chars(start, p, n.integer);
        if (r.ec == std::errc() && r.ptr == p && (n.integer != 0 || *start != '-')) {
            n.integral = true;
            n.real = double(n.integer);
            return n;
        }
    }
    const auto r = std::from_chars(start, p, n.real);
    if (r.ec != std::errc() || r.ptr != p || !std::isfinite(n.real)
        || (nonzero && (n.real == 0.0 || std::fpclassify(n.real) == FP_SUBNORMAL)))
        n.inRange = false;
    return n;
}

void JsonScanner::skipNumber()
{
    bool integral = false, exponent = false, nonzero = false;
    const char *start = scanNumber(integral, exponent, nonzero);
    // Without an exponent, up to 300 digits lie between 1e-300 and 1e300: in range.
    if (exponent || m_p - start > 300) {
        // The reader is put back on the number to convert it, then restored to the number's end.
        const char *end = m_p;
        m_p = start;
        checkRange(readNumber());
        m_p = end;
    }
}

void JsonScanner::checkRange(const Number &n) const
{
    if (!n.inRange)
        failAt(QStringLiteral("number out of range"), n.begin);
}

JsonScanner::IntegerForm JsonScanner::exactInteger(const Number &n, qint64 limit, qint64 &out)
{
    if (n.integral) {
        if (n.integer > limit || n.integer < -limit)
            return IntegerForm::OutOfRange;
        out = n.integer;
        return IntegerForm::Exact;
    }
    // Digits of the integer and fraction parts as one sequence, and the power of ten
    // that scales it (the exponent minus the fraction's length).
    const char *p = n.begin;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::vector<char> digits;
    for (; p < n.end && isDigit(*p); ++p)
        digits.push_back(*p);
    qint64 scale = 0;
    if (p < n.end && *p == '.')
        for (++p; p < n.end && isDigit(*p); ++p) {
            digits.push_back(*p);
            --scale;
        }
    if (p < n.end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p < n.end && *p == '-';
        if (p < n.end && (*p == '+' || *p == '-'))
            ++p;
        qint64 e = 0;
        for (; p < n.end; ++p)
            e = std::min<qint64>(e * 10 + (*p - '0'), qint64(1) << 40);
        scale += down ? -e : e;
    }
    // A number whose digits are all zero is exactly 0, whatever its sign, fraction or exponent; -0
    // and 0.0e5 end here.
    const auto first = std::find_if(digits.begin(), digits.end(), [](char c) { return c != '0'; });
    if (first == digits.end()) {
        out = 0;
        return IntegerForm::Exact;
    }
    auto last = digits.end();
    // Trailing zeros are dropped while the scale is negative. For example, 2.50 has digits 250 and
    // scale -2; it drops to 25 and -1, so it is a Fraction. By contrast, 1.0e3 has digits 10 and
    // scale 2, and gives 1000.
    for (; scale < 0 && *(last - 1) == '0'; --last)
        ++scale;
    if (scale < 0)
        return IntegerForm::Fraction;
    // More than 18 digits after scaling count as OutOfRange, which keeps the value below 10^18,
    // and so within 64 bits, before limit is compared.
    if ((last - first) + scale > 18)
        return IntegerForm::OutOfRange;
    qint64 v = 0;
    for (auto it = first; it != last; ++it)
        v = v * 10 + (*it - '0');
    for (; scale > 0; --scale)
        v *= 10;
    if (v > limit)
        return IntegerForm::OutOfRange;
    out = negative ? -v : v;
    return IntegerForm::Exact;
}

JsonScanner::Literal JsonScanner::readLiteral()
{
    skipSpace();
    // Only the word's own bytes are compared. In truex the x is refused by whatever reads next,
    // such as next() or expectEnd().
    const auto match = [this](const char *word, size_t len) {
        if (size_t(m_end - m_p) >= len && std::memcmp(m_p, word, len) == 0) {
            m_p += len;
            return true;
        }
        return false;
    };
    if (match("true", 4))
        return Literal::True;
    if (match("false", 5))
        return Literal::False;
    if (match("null", 4))
        return Literal::Null;
    failValue();
}

void JsonScanner::skipValue()
{
    // Checks everything readValue checks (depth, member names, string encoding, number grammar and
    // range) without building values.
    const char c = peek();
    switch (c) {
    case '{': {
        if (++m_depth > kMaxDepth)
            fail("too deeply nested");
        ++m_p;
        if (!consume('}')) {
            // Each object gets a fresh name set, so names may repeat across nested or sibling
            // objects.
            JsonMemberNames names;
            do {
                readKey(names);
                skipValue();
            } while (next('}'));
        }
        --m_depth;
        return;
    }
    case '[':
        if (++m_depth > kMaxDepth)
            fail("too deeply nested");
        ++m_p;
        if (!consume(']')) {
            do
                skipValue();
            while (next(']'));
        }
        --m_depth;
        return;
    case '"': {
        const char *b, *e;
        QByteArray buffer;
        readStringBytes(b, e, buffer);
        return;
    }
    // peek() also returns 0 for a NUL byte inside the text. Only at the real end is this the end
    // of text; otherwise failValue reports an illegal value.
    case '\0':
        if (m_p >= m_end)
            fail("unexpected end of text");
        failValue();
    default:
        if (c == '-' || c == '+' || c == '.' || isDigit(c))
            skipNumber();
        else
            readLiteral();
    }
}

QJsonValue JsonScanner::readValue()
{
    const char c = peek();
    switch (c) {
    case '{': {
        if (++m_depth > kMaxDepth)
            fail("too deeply nested");
        ++m_p;
        std::vector<std::pair<QString, QJsonValue>> members;
        if (!consume('}')) {
            JsonMemberNames names;
            do {
                const QByteArrayView key = readKey(names);
                // The key's view lies in m_keyBuffer, which the next readKey reuses, so it becomes
                // a QString before the member's value is read.
                QString name = text(key.begin(), key.end());
                members.emplace_back(std::move(name), readValue());
            } while (next('}'));
        }
        --m_depth;
        // In key order, each insertion lands at the end.
        std::sort(members.begin(), members.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonObject object;
        for (auto &m : members)
            object.insert(m.first, m.second);
        return object;
    }
    case '[': {
        if (++m_depth > kMaxDepth)
            fail("too deeply nested");
        ++m_p;
        QJsonArray array;
        if (!consume(']')) {
            do
                array.append(readValue());
            while (next(']'));
        }
        --m_depth;
        return array;
    }
    case '"':
        return QJsonValue(readString());
    case '\0':
        if (m_p >= m_end)
            fail("unexpected end of text");
        failValue();
    default:
        if (c == '-' || c == '+' || c == '.' || isDigit(c)) {
            // Numbers that are not finite doubles of their own magnitude raise an error here;
            // 64-bit integers stay integers in the QJsonValue.
            const Number n = readNumber();
            checkRange(n);
            return n.integral ? QJsonValue(n.integer) : QJsonValue(n.real);
        }
        switch (readLiteral()) {
        case Literal::True: return QJsonValue(true);
        case Literal::False: return QJsonValue(false);
        case Literal::Null: return QJsonValue(QJsonValue::Null);
        }
    }
    return QJsonValue();
}

QJsonValue parseJson(QByteArrayView text)
{
    // The text must hold exactly one value with only whitespace around it; a leading byte-order
    // mark is refused through readValue's failValue.
    JsonScanner s(text.begin(), text.end());
    QJsonValue v = s.readValue();
    s.expectEnd();
    return v;
}

} // namespace zel
