#pragma once
// A forward-only reader of JSON text that builds no tree: large answers are read
// straight into their final form. It takes exactly RFC 8259 JSON and refuses anything
// else: invalid UTF-8, raw control characters, unknown escapes, \u escapes that do not
// form valid UTF-16, numbers outside the grammar, a member name given twice in one
// object, a byte-order mark (before the text or in a member name), text after the value.
// A number must also be a finite double that keeps its magnitude: beyond the double
// range, or a nonzero literal that would become zero or subnormal, is out of range.
// Every fault raises JsonSyntaxError with the offset where it was found.
#include "routines/ZelError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QVarLengthArray>

namespace zel {

class JsonSyntaxError : public Error {
public:
    JsonSyntaxError(const QString &reason, qsizetype offset)
        : Error(QStringLiteral("%1 at offset %2").arg(reason).arg(offset)), m_reason(reason), m_offset(offset) {}
    QString reason() const { return m_reason; }
    qsizetype offset() const { return m_offset; }

private:
    QString m_reason;
    qsizetype m_offset;
};

// The member names of one object read so far.
class JsonMemberNames {
public:
    // False when the name was there already.
    bool insert(QByteArrayView name);

private:
    QVarLengthArray<QByteArray, 8> m_few;
    QSet<QByteArray> m_many;
};

class JsonScanner {
public:
    JsonScanner(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    qsizetype offset() const { return m_p - m_begin; }
    const char *position() const { return m_p; }
    // Goes on reading at a position of the text.
    void seek(const char *position) { m_p = position; }

    // The next significant character (whitespace skipped), 0 at the end of the text.
    char peek()
    {
        skipSpace();
        return m_p < m_end ? *m_p : '\0';
    }
    // Consumes c when it is the next significant character.
    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    void expect(char c);
    // After a value inside an array or object: true when another element follows
    // (a comma was read), false at the closing bracket (which is read too).
    bool next(char close)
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
        failNext(close);
    }
    // Raises when anything but whitespace is left.
    void expectEnd();

    // A member name and the name separator after it, as UTF-8 bytes valid until the
    // next call. Raises when `names` holds it already (the names of the same object).
    QByteArrayView readKey(JsonMemberNames &names);

    // A string; the reader stands on its opening quote.
    QString readString();
    // A string's UTF-8 bytes; escapes are decoded into `buffer` when there are any,
    // otherwise the bytes are the text itself. The pointers stay valid until the next call.
    void readStringBytes(const char *&begin, const char *&end, QByteArray &buffer);
    // Text of checked UTF-8 bytes, a leading U+FEFF kept (QString::fromUtf8 drops it).
    static QString text(const char *begin, const char *end);

    struct Number {
        bool integral;   // written without fraction or exponent, fits in 64 bits, not -0
        bool inRange;    // a finite double of the number's own magnitude
        qint64 integer;  // set when integral
        double real;     // set when inRange
        const char *begin;   // the number's text
        const char *end;
    };
    Number readNumber();
    // Raises "number out of range" for a number that is not.
    void checkRange(const Number &n) const;

    enum class IntegerForm { Exact, Fraction, OutOfRange };
    // The integer a number stands for, from its text: Fraction when it has one (2.5,
    // 1e-1), OutOfRange when beyond ±limit; 2.0, 1e3 and -0 are exact integers.
    static IntegerForm exactInteger(const Number &n, qint64 limit, qint64 &out);

    enum class Literal { True, False, Null };
    Literal readLiteral();

    // Reads any value, checking it.
    void skipValue();
    // Reads any value into a JSON value (numbers without fraction or exponent that fit
    // in 64 bits are kept as integers).
    QJsonValue readValue();

    [[noreturn]] void fail(const char *reason) const;
    [[noreturn]] void failAt(const QString &reason, const char *where) const;

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    [[noreturn]] void failNext(char close) const;
    // Reads a number's text, checking its grammar; returns where it began.
    const char *scanNumber(bool &integral, bool &exponent, bool &nonzero);
    // A number read for its syntax and range only, not converted when it cannot be out of range.
    void skipNumber();
    [[noreturn]] void failValue();
    const char *m_begin;
    const char *m_p;
    const char *m_end;
    int m_depth = 0;
    QByteArray m_keyBuffer;
};

// Reads a whole text holding one JSON value; raises JsonSyntaxError.
QJsonValue parseJson(QByteArrayView text);

} // namespace zel
