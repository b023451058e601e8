#pragma once
// A thin SQLite connection with named parameters, typed binding and transactions.
//
// Thread contract: every public function locks the connection's recursive mutex for
// its duration, and a Transaction holds it from begin to commit or rollback, so calls
// from the user-interface thread and from a background task never overlap. Never wait
// for the user-interface thread (a message box) while holding a Transaction.
//
// Bound values (QVariant) are stored as follows:
//   int, qint64, bool -> integer;  double -> real;  QString -> text (SQLite's column
//   affinity may turn well-formed numbers into numbers);  QDate -> text YYYY-MM-DD;
//   QDateTime -> YYYY-MM-DD at midnight, YYYY-MM-DD HH:MM:SS.ZZZ otherwise;
//   QByteArray -> blob;  a null or invalid QVariant -> NULL.
// Reading back: integer -> qint64, real -> double, text -> QString, except that a
// column declared DATE yields a QDate (or a QDateTime when it holds a time of day).
#include "routines/ZelError.h"

#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <mutex>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zel {

class SqlError : public Error {
public:
    SqlError(const QString &message, int code) : Error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// Named parameters; names without the colon, matched without regard to case.
using Params = QList<QPair<QString, QVariant>>;

// Formats used for stored dates.
QString sqlDateText(const QDate &date);
QString sqlDateTimeText(const QDateTime &dateTime);

class ResultSet {
public:
    QStringList columns;
    QVector<QVector<QVariant>> rows;

    int size() const { return rows.size(); }
    bool isEmpty() const { return rows.isEmpty(); }
    // Column index by name, without regard to case; -1 when absent.
    int columnIndex(const QString &name) const;
    // Value of a named column; raises when the column does not exist.
    QVariant value(int row, const QString &name) const;
};

class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Mode { ReadWrite, ReadOnly };
    // ReadWrite creates the file when missing; ReadOnly needs it to exist.
    void open(const QString &path, Mode mode = Mode::ReadWrite);
    void close();
    bool isOpen() const;
    QString path() const;

    std::recursive_mutex &mutex() const { return m_mutex; }
    sqlite3 *handle() const { return m_db; }

    // Runs a batch of statements separated by semicolons, in order; stops at the first error.
    void execBatch(const QString &sql);
    // One statement; returns the number of rows changed.
    int exec(const QString &sql, const Params &params = {});
    ResultSet query(const QString &sql, const Params &params = {});
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const Params &params = {});

    // A stamp that changes whenever what the connection reads may have changed: a
    // commit by another connection, or a row changed through this one.
    QPair<qint64, qint64> dataVersion();

    void startTransaction();
    void commit();
    void rollback();             // does nothing when no transaction is open
    bool inTransaction() const;

    // Copies catalogue main into the file at destPath with the online backup interface;
    // the copy uses a rollback journal whatever the source's journal mode.
    void backupTo(const QString &destPath);

    [[noreturn]] void raise(const QString &context = {}) const;

private:
    friend class Cursor;
    // Prepared statements kept for reuse by Cursor, keyed by their SQL text; both calls
    // need the connection's lock. takeStatement() hands out a cached statement (removed
    // from the cache while in use) or a new one; giveBackStatement() resets it, clears its
    // bindings and keeps it, or finalizes it when it belongs to a connection since closed.
    sqlite3_stmt *takeStatement(const QString &sql, bool *reused);
    void giveBackStatement(const QString &sql, sqlite3_stmt *stmt);

    struct CachedStatement {
        QString sql;
        sqlite3_stmt *stmt;
    };
    static constexpr int kStatementCacheSize = 16;

    sqlite3 *m_db = nullptr;
    QString m_path;
    mutable std::recursive_mutex m_mutex;
    std::vector<CachedStatement> m_statements; // least recently returned first
};

// A prepared statement, executed any number of times with new bindings.
class Statement {
public:
    Statement(Database &db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Binds every parameter whose name matches (without regard to case).
    void bind(const QString &name, const QVariant &value);
    void bindAll(const Params &params);
    void clearBindings();
    // Positional binding, for loops that resolve their parameters once: the 1-based
    // positions of every parameter with this name (without regard to case).
    QVector<int> parameterIndexes(const QString &name) const;
    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindText(int index, const QByteArray &utf8);
    // Binds the bytes without copying them: they must stay as they are until the
    // parameter is bound again or the statement is destroyed.
    void bindStaticText(int index, QByteArrayView utf8);
    int execute();              // runs to completion; returns rows changed
    ResultSet fetchAll();       // runs and collects every row

private:
    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
    std::unique_lock<std::recursive_mutex> m_lock;
};

// A query read row by row straight from its statement, for loops that build their own
// values: columns are resolved by name once, then read by index. Holds the
// connection's lock from construction to destruction. The statement is prepared once
// per SQL text and connection and reused by later cursors over the same text.
//
//   Cursor c(db, sql, params);
//   const int name = c.column(QStringLiteral("nome"));
//   while (c.next())
//       use(c.text(name));
class Cursor {
public:
    Cursor(Database &db, const QString &sql, const Params &params = {});
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // Column index by name, without regard to case; raises as ResultSet::value does
    // when the column does not exist.
    int column(const QString &name) const;
    int columnCount() const { return m_columns; }
    // Steps to the next row: false after the last one; raises on an error.
    bool next();

    // Read from the current row; c is a valid column index.
    enum class Type { Null, Integer, Float, Text, Blob };
    Type type(int c) const;
    bool isDateColumn(int c) const { return m_isDate.at(c); }
    qint64 integer(int c) const;  // the column's own conversion for other types
    double real(int c) const;     // likewise
    QString text(int c) const;    // the text (UTF-8) as it is stored
    // The value as ResultSet holds it (dates of DATE columns included).
    QVariant value(int c) const;
    // value(c).toDate(), with YYYY-MM-DD in a DATE column read by hand.
    QDate date(int c) const;

private:
    Database &m_db;
    std::unique_lock<std::recursive_mutex> m_lock;
    QString m_sql;
    sqlite3_stmt *m_stmt = nullptr;
    int m_columns = 0;
    QVector<bool> m_isDate;
    // For a reused statement: its count of automatic re-preparations when handed out
    // and its column names, until the first step (-1 afterwards, or for a new statement).
    int m_reprepared = -1;
    QByteArray m_names;
};

// The date of the exact text YYYY-MM-DD (ASCII digits, a real calendar day); an invalid
// QDate for any other text.
QDate isoDate(const char *text, qsizetype size);

// Holds the connection's lock from start to commit; rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    void rollback();

private:
    Database &m_db;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_done = false;
};

// Makes a new database file at path (none must exist there) holding what sql creates,
// in write-ahead-log mode. It is built beside under another name, without waiting for
// the disk on each statement, then synced once and renamed into place: a start cut
// short leaves no file or a whole one, and a first start waits for the disk twice
// instead of seven times. Raises SqlError (nothing left behind) on failure.
void createDatabaseFile(const QString &path, const QString &sql);

// The same from the whole content of a database file (see newDatabaseImage): written
// aside, synced once and renamed into place.
void createDatabaseFileFromImage(const QString &path, QByteArrayView image);

} // namespace zel
