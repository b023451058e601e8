#pragma once
// Error types raised by platform operations, the local store and the server proxy.
// what() holds the message as UTF-8; message() gives it back as QString.
#include <QString>
#include <stdexcept>

namespace zel {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A failed assertion; the text begins "Assertion failure" and names the unit.
class AssertionError : public Error {
public:
    explicit AssertionError(const QString &unit)
        : Error(QStringLiteral("Assertion failure (%1)").arg(unit)) {}
};

// A file form that names another file than the one its caller asked for.
class UnexpectedFileName : public Error {
public:
    UnexpectedFileName(const QString &expected, const QString &received)
        : Error(QStringLiteral("Arquivo recebido com outro nome: \"%1\" em vez de \"%2\"")
                    .arg(received, expected)) {}
};

// The program is ending while a command waits: the command stops without a message.
class Ending : public Error {
public:
    Ending() : Error(QStringLiteral("The program is ending")) {}
};

// The message text of any exception, for "fixed text + error text" messages.
QString errorText(const std::exception &e);

} // namespace zel
