#pragma once
// A forward-only reader of JSON text (RFC 8259) that builds no tree: large answers are
// read straight into their final form. Every syntax error raises JsonSyntaxError with
// the offset where it was found.
#include "routines/ZelError.h"

#include <QByteArray>
#include <QString>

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

class JsonScanner {
public:
    JsonScanner(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    qsizetype offset() const { return m_p - m_begin; }
    const char *position() const { return m_p; }

    // The next significant character (whitespace skipped), 0 at the end of the text.
    char peek();
    // Consumes c when it is the next significant character.
    bool consume(char c);
    void expect(char c);
    // After a value inside an array or object: true when another element follows
    // (a comma was read), false at the closing bracket (which is read too).
    bool next(char close);
    // Raises when anything but whitespace is left.
    void expectEnd();

    // A string; the reader stands on its opening quote.
    QString readString();
    // A string's UTF-8 bytes; escapes are decoded into `buffer` when there are any,
    // otherwise the bytes are the text itself. The pointers stay valid until the next call.
    void readStringBytes(const char *&begin, const char *&end, QByteArray &buffer);

    struct Number {
        bool integral;   // written without fraction or exponent, and fits in 64 bits
        qint64 integer;
        double real;     // always set
    };
    Number readNumber();

    enum class Literal { True, False, Null };
    Literal readLiteral();

    // Reads any value, checking its syntax.
    void skipValue();

    [[noreturn]] void fail(const char *reason) const;

private:
    void skipSpace();
    const char *m_begin;
    const char *m_p;
    const char *m_end;
    int m_depth = 0;
};

} // namespace zel
