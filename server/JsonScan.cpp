#include "server/JsonScan.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zel {

namespace {

constexpr int kMaxDepth = 512;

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

} // namespace

void JsonScanner::fail(const char *reason) const
{
    throw JsonSyntaxError(QString::fromLatin1(reason), offset());
}

void JsonScanner::skipSpace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
        ++m_p;
}

char JsonScanner::peek()
{
    skipSpace();
    return m_p < m_end ? *m_p : '\0';
}

bool JsonScanner::consume(char c)
{
    if (peek() != c)
        return false;
    ++m_p;
    return true;
}

void JsonScanner::expect(char c)
{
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

bool JsonScanner::next(char close)
{
    const char c = peek();
    if (c == ',') {
        ++m_p;
        return true;
    }
    if (c == close) {
        ++m_p;
        return false;
    }
    if (m_p >= m_end)
        fail("unexpected end of text");
    fail(close == ']' ? "unterminated array" : "unterminated object");
}

void JsonScanner::expectEnd()
{
    if (peek() != '\0' || m_p < m_end)
        fail("garbage at the end of the document");
}

void JsonScanner::readStringBytes(const char *&begin, const char *&end, QByteArray &buffer)
{
    if (peek() != '"')
        fail("missing string");
    ++m_p;
    const char *start = m_p;
    // Fast path: no escape before the closing quote.
    while (m_p < m_end) {
        const unsigned char c = static_cast<unsigned char>(*m_p);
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
        ++m_p;
    }
    if (m_p >= m_end)
        fail("unterminated string");

    buffer.clear();
    buffer.append(start, m_p - start);
    while (true) {
        if (m_p >= m_end)
            fail("unterminated string");
        const unsigned char c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            ++m_p;
            break;
        }
        if (c < 0x20)
            fail("control character in string");
        if (c != '\\') {
            buffer.append(char(c));
            ++m_p;
            continue;
        }
        if (++m_p >= m_end)
            fail("unterminated string");
        const char e = *m_p++;
        switch (e) {
        case '"': buffer.append('"'); break;
        case '\\': buffer.append('\\'); break;
        case '/': buffer.append('/'); break;
        case 'b': buffer.append('\b'); break;
        case 'f': buffer.append('\f'); break;
        case 'n': buffer.append('\n'); break;
        case 'r': buffer.append('\r'); break;
        case 't': buffer.append('\t'); break;
        case 'u': {
            auto hex4 = [this]() -> uint {
                if (m_end - m_p < 4)
                    fail("unterminated string");
                uint v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(m_p[i]);
                    if (h < 0)
                        fail("invalid escape sequence");
                    v = v * 16 + uint(h);
                }
                m_p += 4;
                return v;
            };
            uint cp = hex4();
            if (cp >= 0xD800 && cp < 0xDC00) {
                if (m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    m_p += 2;
                    const uint low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("invalid escape sequence");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else {
                    cp = 0xFFFD;
                }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                cp = 0xFFFD;
            }
            appendUtf8(buffer, cp);
            break;
        }
        default:
            fail("invalid escape sequence");
        }
    }
    begin = buffer.constData();
    end = begin + buffer.size();
}

QString JsonScanner::readString()
{
    const char *b = nullptr;
    const char *e = nullptr;
    QByteArray buffer;
    readStringBytes(b, e, buffer);
    return QString::fromUtf8(b, e - b);
}

JsonScanner::Number JsonScanner::readNumber()
{
    skipSpace();
    const char *start = m_p;
    const char *p = m_p;
    if (p < m_end && *p == '-')
        ++p;
    if (p >= m_end || !isDigit(*p))
        fail("illegal number");
    if (*p == '0') {
        ++p;
    } else {
        while (p < m_end && isDigit(*p))
            ++p;
    }
    bool integral = true;
    if (p < m_end && *p == '.') {
        integral = false;
        ++p;
        if (p >= m_end || !isDigit(*p))
            fail("illegal number");
        while (p < m_end && isDigit(*p))
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p >= m_end || !isDigit(*p))
            fail("illegal number");
        while (p < m_end && isDigit(*p))
            ++p;
    }
    Number n{false, 0, 0.0};
    if (integral) {
        qint64 v = 0;
        const auto r = std::from_chars(start, p, v);
        if (r.ec == std::errc() && r.ptr == p) {
            n.integral = true;
            n.integer = v;
            n.real = double(v);
            m_p = p;
            return n;
        }
    }
    const auto r = std::from_chars(start, p, n.real);
    if (r.ptr != p && r.ec != std::errc::result_out_of_range)
        fail("illegal number");
    if (r.ec == std::errc::result_out_of_range)
        n.real = (*start == '-') ? -HUGE_VAL : HUGE_VAL;
    m_p = p;
    return n;
}

JsonScanner::Literal JsonScanner::readLiteral()
{
    skipSpace();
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
    if (m_p >= m_end)
        fail("unexpected end of text");
    fail("illegal value");
}

void JsonScanner::skipValue()
{
    const char c = peek();
    switch (c) {
    case '{':
        if (++m_depth > kMaxDepth)
            fail("too deeply nested");
        ++m_p;
        if (!consume('}')) {
            QByteArray buffer;
            do {
                const char *b, *e;
                readStringBytes(b, e, buffer);
                expect(':');
                skipValue();
            } while (next('}'));
        }
        --m_depth;
        return;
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
    case '\0':
        fail("unexpected end of text");
    default:
        if (c == '-' || isDigit(c))
            readNumber();
        else
            readLiteral();
    }
}

} // namespace zel
