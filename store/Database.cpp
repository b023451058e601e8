/*
 * Wraps an SQLite connection for Qt. Database owns the handle behind a recursive mutex, runs
 * one-shot statements through exec, query and scalar, and keeps a small cache of prepared
 * statements that Cursor takes and gives back. Statement keeps its own prepared statement and
 * holds the lock for its whole life. Cursor reads row by row and, on the first step of a reused
 * statement, checks that a re-prepare left its columns unchanged. Transaction begins when built
 * and rolls back in its destructor unless it was settled. Values pass between QVariant and SQLite
 * types, and columns declared DATE read back as QDate or QDateTime.
 */
#include "store/Database.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace zel {

// The ISO date form, which sorts and compares correctly as SQLite text.
QString sqlDateText(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QString sqlDateTimeText(const QDateTime &dateTime)
{
    const QTime t = dateTime.time();
    // A time of exactly midnight is written as the date alone, so a QDateTime at 00:00:00.000
    // matches text stored as a date. For example, 13:05 on a day becomes "yyyy-MM-dd
    // 13:05:00.000".
    if (t.msecsSinceStartOfDay() == 0)
        return sqlDateText(dateTime.date());
    return dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// Linear, case-insensitive scan over the column names. With duplicate names the first match wins,
// and -1 means the name is absent.
int ResultSet::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// An unknown name throws, but row is passed to rows.at without a check.
QVariant ResultSet::value(int row, const QString &name) const
{
    const int c = columnIndex(name);
    if (c < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(name));
    return rows.at(row).at(c);
}

namespace {

QString lastError(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("database is not open");
}

void bindValue(sqlite3 *db, sqlite3_stmt *stmt, int index, const QVariant &v)
{
    int rc = SQLITE_OK;
    // An invalid or null QVariant binds SQL NULL. Integral types, bool among them, go in as int64,
    // so true binds 1.
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        // Dates and date-times are bound as the same text that sqlDateText and sqlDateTimeText
        // produce, so they compare equal to values written the same way.
        case QMetaType::QDate: {
            const QByteArray t = sqlDateText(v.toDate()).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because t is destroyed
            // at the end of this case block.
            rc = sqlite3_bind_text(stmt, index, t.constData(), t.size(), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime: {
            const QByteArray t = sqlDateTimeText(v.toDateTime()).toUtf8();
            rc = sqlite3_bind_text(stmt, index, t.constData(), t.size(), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(stmt, index, b.constData(), b.size(), SQLITE_TRANSIENT);
            break;
        }
        // Any other type is bound as the UTF-8 text of toString().
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, t.constData(), t.size(), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw SqlError(lastError(db), rc);
}

// Every column's name, each followed by a NUL.
QByteArray columnNames(sqlite3_stmt *stmt)
{
    // NUL separators keep ("ab","c") distinct from ("a","bc"). The result is only compared for
    // equality, in Cursor::next.
    QByteArray names;
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        names += sqlite3_column_name(stmt, i);
        names += '\0';
    }
    return names;
}

bool declaredDate(sqlite3_stmt *stmt, int i)
{
    // Only a declared type of exactly DATE, after trimming and upper-casing, counts; DATETIME does
    // not. An expression column such as max(data) has no declared type, so it reads as plain text.
    const char *decl = sqlite3_column_decltype(stmt, i);
    return decl && QByteArray(decl).trimmed().toUpper() == "DATE";
}

// The digits p[0..n) as a number; -1 when any of them is not an ASCII digit.
int digits(const char *p, int n)
{
    // Each byte must be an ASCII digit: "0712" gives 712, and "07a2" gives -1. Callers pass at
    // most four digits, so the value stays small.
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

} // namespace

QDate isoDate(const char *p, qsizetype n)
{
    // Only exactly ten bytes with dashes at positions 4 and 7 are tried. A month or day out of
    // range, such as month 13, still gives an invalid QDate.
    if (n != 10 || p[4] != '-' || p[7] != '-')
        return {};
    const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);
}

namespace {

// The text of a DATE column: YYYY-MM-DD reads as a QDate, YYYY-MM-DD HH:MM:SS.ZZZ or
// YYYY-MM-DD HH:MM:SS as a QDateTime, anything else as the text itself. The exact
// forms are read by hand; any other text goes through the format parser.
QVariant dateValue(const char *p, int n)
{
    // Fast path for the three exact lengths: 10 (date), 19 (seconds) and 23 (milliseconds). A dash
    // at 4 and 7 is required before any digits are read.
    if ((n == 10 || n == 19 || n == 23) && p[4] == '-' && p[7] == '-') {
        const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
        if (y >= 0 && m >= 0 && d >= 0) {
            const QDate date(y, m, d);
            if (n == 10) {
                if (date.isValid())
                    return QVariant(date);
            } else if (p[10] == ' ' && p[13] == ':' && p[16] == ':' && (n == 19 || p[19] == '.')) {
                const int h = digits(p + 11, 2), mi = digits(p + 14, 2), s = digits(p + 17, 2);
                // Only the 23-byte form has milliseconds, and the 19-byte form has already passed
                // the '.' test above.
                const int ms = n == 23 ? digits(p + 20, 3) : 0;
                const QTime time(h, mi, s, ms);
                if (date.isValid() && ms >= 0 && time.isValid()) {
                    const QDateTime dt(date, time);
                    // A time that the local zone skips is left to the parser.
                    if (dt.isValid() && dt.date() == date && dt.time() == time)
                        return QVariant(dt);
                }
            }
        }
    }
    // Fallback: the length is now counted in characters after UTF-8 decoding. Ten characters are
    // tried as a date; anything else is tried as a date-time with milliseconds, then without. Text
    // that fits neither comes back unchanged as a QString.
    const QString text = QString::fromUtf8(p, n);
    if (text.size() == 10) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            return QVariant(d);
    } else {
        QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (!dt.isValid())
            dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (dt.isValid())
            return QVariant(dt);
    }
    return QVariant(text);
}

QVariant readColumn(sqlite3_stmt *stmt, int i, bool isDate)
{
    // The switch uses the value's storage class, not the declared type, so an integer stored in a
    // DATE column comes back as qint64.
    const int type = sqlite3_column_type(stmt, i);
    switch (type) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)),
                                   sqlite3_column_bytes(stmt, i)));
    default: {
        // The default case is SQLITE_TEXT. The byte count is read after the text pointer, so it
        // gives the UTF-8 length.
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        if (isDate)
            return dateValue(text, size);
        return QVariant(QString::fromUtf8(text, size));
    }
    }
}

// Only the first statement in sql is prepared; the tail pointer is not kept. Blank or comment-only
// SQL prepares to a null statement with SQLITE_OK, and that case is turned into an error.
sqlite3_stmt *prepareOne(sqlite3 *db, const QString &sql)
{
    if (!db)
        throw SqlError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), utf8.size(), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = lastError(db);
        sqlite3_finalize(stmt);
        throw SqlError(msg, rc);
    }
    if (!stmt)
        throw SqlError(QStringLiteral("empty statement"), SQLITE_MISUSE);
    return stmt;
}

void bindParams(sqlite3 *db, sqlite3_stmt *stmt, const QString &name, const QVariant &value)
{
    bool found = false;
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char *pname = sqlite3_bind_parameter_name(stmt, i);
        if (!pname || !*pname)
            continue;
        // The +1 skips the prefix character (':', '@' or '$'). Nameless '?' parameters are passed
        // over. Every index whose name matches without regard to case is bound, so :data and :DATA
        // both receive the value.
        const QString n = QString::fromUtf8(pname + 1);
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            bindValue(db, stmt, i, value);
            found = true;
        }
    }
    // A name that matches no parameter throws with SQLITE_RANGE, so a misspelt name is not
    // silently left NULL.
    if (!found)
        throw SqlError(QStringLiteral("Parameter '%1' not found").arg(name), SQLITE_RANGE);
}

ResultSet collect(sqlite3 *db, sqlite3_stmt *stmt)
{
    // Column names and date flags are resolved once, before stepping. Any step result other than
    // ROW or DONE throws, and the rows read so far are dropped.
    ResultSet rs;
    const int n = sqlite3_column_count(stmt);
    QVector<bool> isDate(n);
    for (int i = 0; i < n; ++i) {
        rs.columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
        isDate[i] = declaredDate(stmt, i);
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            QVector<QVariant> row;
            row.reserve(n);
            for (int i = 0; i < n; ++i)
                row.append(readColumn(stmt, i, isDate[i]));
            rs.rows.append(std::move(row));
        } else if (rc == SQLITE_DONE) {
            break;
        } else {
            throw SqlError(lastError(db), rc);
        }
    }
    return rs;
}

// Rows returned by the statement are stepped past and discarded. sqlite3_changes counts the rows
// changed by the latest insert, update or delete on the connection, so a statement that changes
// nothing reports the count left by the last one that did.
int runToEnd(sqlite3 *db, sqlite3_stmt *stmt)
{
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return sqlite3_changes(db);
        if (rc != SQLITE_ROW)
            throw SqlError(lastError(db), rc);
    }
}

// Finalizes on every way out of scope, exceptions included.
struct StmtGuard {
    sqlite3_stmt *s;
    ~StmtGuard() { sqlite3_finalize(s); }
};

} // namespace

Database::Database() = default;

Database::~Database() { close(); }

void Database::open(const QString &path, Mode mode)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Reopening drops the previous connection and its cached statements first.
    close();
    sqlite3 *db = nullptr;
    const int access = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // SQLITE_OPEN_FULLMUTEX makes the handle serialize its own calls. Read-write mode also creates
    // the file when it is missing.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, access | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqlError(QStringLiteral("unable to open database file %1: %2").arg(path, msg), rc);
    }
    // Extended codes are off, so rc values are the primary codes such as SQLITE_BUSY.
    sqlite3_extended_result_codes(db, 0);
    // A locked database is retried for up to 5000 ms before a step fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    m_db = db;
    m_path = path;
    // A file that is not a database is only detected on first read; check now.
    try {
        scalar(QStringLiteral("select count(*) from sqlite_master"));
    } catch (...) {
        // close() leaves m_db null, so isOpen() is false after a failed open.
        close();
        throw;
    }
}

void Database::close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Cached statements are finalized before the handle is closed. sqlite3_close_v2 keeps the
    // connection alive until statements still held by a Statement or Cursor are finalized too.
    for (const CachedStatement &c : m_statements)
        sqlite3_finalize(c.stmt);
    m_statements.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Database::isOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_db != nullptr;
}

QString Database::path() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_path;
}

sqlite3_stmt *Database::takeStatement(const QString &sql, bool *reused)
{
    // Takes no lock of its own. The newest entry is searched first, and a hit is removed from the
    // cache, so two cursors on the same SQL never share one statement; the second one prepares a
    // fresh statement.
    for (auto it = m_statements.rbegin(); it != m_statements.rend(); ++it) {
        if (it->sql == sql) {
            sqlite3_stmt *stmt = it->stmt;
            // std::next(it).base() is the forward iterator to the same element that the reverse
            // iterator points to.
            m_statements.erase(std::next(it).base());
            *reused = true;
            return stmt;
        }
    }
    *reused = false;
    return prepareOne(m_db, sql);
}

void Database::giveBackStatement(const QString &sql, sqlite3_stmt *stmt)
{
    // The reset ends any read in progress. A statement whose handle differs from m_db, because the
    // connection was closed or reopened meanwhile, is finalized and not cached.
    sqlite3_reset(stmt);
    // A statement of a connection closed while it was in use goes with that connection.
    if (!m_db || sqlite3_db_handle(stmt) != m_db) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_clear_bindings(stmt);
    // The cache holds at most kStatementCacheSize entries. The oldest return, at the front, is
    // dropped first.
    if (int(m_statements.size()) >= kStatementCacheSize) {
        sqlite3_finalize(m_statements.front().stmt);
        m_statements.erase(m_statements.begin());
    }
    m_statements.push_back({sql, stmt});
}

void Database::raise(const QString &context) const
{
    const QString msg = lastError(m_db);
    // The context text goes in front of SQLite's message. The code is SQLITE_MISUSE when no
    // connection is open.
    throw SqlError(context.isEmpty() ? msg : context + QStringLiteral(": ") + msg,
                   m_db ? sqlite3_errcode(m_db) : SQLITE_MISUSE);
}

void Database::execBatch(const QString &sql)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        throw SqlError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    char *err = nullptr;
    // sqlite3_exec runs every statement in sql in turn and takes no parameters. Its message buffer
    // is freed before the throw.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : lastError(m_db);
        sqlite3_free(err);
        throw SqlError(msg, rc);
    }
}

int Database::exec(const QString &sql, const Params &params)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // exec and query prepare a new statement each time and leave the cache alone.
    StmtGuard g{prepareOne(m_db, sql)};
    for (const auto &p : params)
        bindParams(m_db, g.s, p.first, p.second);
    return runToEnd(m_db, g.s);
}

ResultSet Database::query(const QString &sql, const Params &params)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    StmtGuard g{prepareOne(m_db, sql)};
    for (const auto &p : params)
        bindParams(m_db, g.s, p.first, p.second);
    return collect(m_db, g.s);
}

QVariant Database::scalar(const QString &sql, const Params &params)
{
    // Returns the first column of the first row. An empty result or one with no columns gives a
    // null QVariant.
    const ResultSet rs = query(sql, params);
    if (rs.isEmpty() || rs.columns.isEmpty())
        return QVariant();
    return rs.rows.first().first();
}

QPair<qint64, qint64> Database::dataVersion()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Cursor version(*this, QStringLiteral("PRAGMA data_version"));
    const qint64 committed = version.next() ? version.integer(0) : 0;
    return {committed, qint64(sqlite3_total_changes64(m_db))};
}

void Database::startTransaction()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    execBatch(QStringLiteral("BEGIN"));
}

void Database::commit()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    execBatch(QStringLiteral("COMMIT"));
}

void Database::rollback()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // ROLLBACK is sent only when a transaction is open, so calling this with none open does
    // nothing.
    if (inTransaction())
        execBatch(QStringLiteral("ROLLBACK"));
}

bool Database::inTransaction() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Autocommit at 0 means a transaction is open.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void Database::backupTo(const QString &destPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_db)
        throw SqlError(QStringLiteral("database is not open"), SQLITE_MISUSE);
    sqlite3 *dest = nullptr;
    // sqlite3_open creates the destination when it is missing.
    int rc = sqlite3_open(destPath.toUtf8().constData(), &dest);
    if (rc != SQLITE_OK) {
        const QString msg = dest ? QString::fromUtf8(sqlite3_errmsg(dest)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(dest);
        throw SqlError(msg, rc);
    }
    sqlite3_backup *b = sqlite3_backup_init(dest, "main", m_db, "main");
    if (!b) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(dest));
        sqlite3_close(dest);
        throw SqlError(msg, SQLITE_ERROR);
    }
    // -1 copies every page in one step. The step's result is not checked here;
    // sqlite3_backup_finish reports the error.
    sqlite3_backup_step(b, -1);
    rc = sqlite3_backup_finish(b);
    // The pages carry the source's journal mode (WAL); the copy is a file on its own.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    // The message is read before sqlite3_close releases the handle.
    const QString msg = QString::fromUtf8(sqlite3_errmsg(dest));
    sqlite3_close(dest);
    if (rc != SQLITE_OK)
        throw SqlError(msg, rc);
}

// The lock is held until destruction, so other threads wait on this Database for as long as the
// Statement lives. Its statement is never cached.
Statement::Statement(Database &db, const QString &sql)
    : m_db(db), m_lock(db.mutex())
{
    m_stmt = prepareOne(db.handle(), sql);
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Statement::bind(const QString &name, const QVariant &value) { bindParams(m_db.handle(), m_stmt, name, value); }

void Statement::bindAll(const Params &params)
{
    for (const auto &p : params)
        bind(p.first, p.second);
}

void Statement::clearBindings() { sqlite3_clear_bindings(m_stmt); }

// Every 1-based index whose name matches without regard to case, for use with the bind methods
// below. It returns an empty vector where bind would throw.
QVector<int> Statement::parameterIndexes(const QString &name) const
{
    QVector<int> found;
    const int count = sqlite3_bind_parameter_count(m_stmt);
    for (int i = 1; i <= count; ++i) {
        const char *pname = sqlite3_bind_parameter_name(m_stmt, i);
        if (pname && *pname && QString::fromUtf8(pname + 1).compare(name, Qt::CaseInsensitive) == 0)
            found.append(i);
    }
    return found;
}

namespace {
void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK)
        throw SqlError(lastError(db), rc);
}
} // namespace

void Statement::bindNull(int index) { check(m_db.handle(), sqlite3_bind_null(m_stmt, index)); }

void Statement::bindInt64(int index, qint64 value) { check(m_db.handle(), sqlite3_bind_int64(m_stmt, index, value)); }

void Statement::bindDouble(int index, double value) { check(m_db.handle(), sqlite3_bind_double(m_stmt, index, value)); }

void Statement::bindText(int index, const QByteArray &utf8)
{
    check(m_db.handle(), sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

// SQLITE_STATIC binds without copying, so the caller's bytes must stay valid until the parameter
// is rebound or cleared, or the statement is destroyed.
void Statement::bindStaticText(int index, QByteArrayView utf8)
{
    // A null pointer would bind NULL: empty text is bound as such.
    const char *bytes = utf8.data() ? utf8.data() : "";
    check(m_db.handle(), sqlite3_bind_text(m_stmt, index, bytes, int(utf8.size()), SQLITE_STATIC));
}

int Statement::execute()
{
    // Resetting before and after lets each run start fresh and leave no read open. Bindings
    // survive a reset, so execute can be called again with the same values.
    sqlite3_reset(m_stmt);
    try {
        const int n = runToEnd(m_db.handle(), m_stmt);
        sqlite3_reset(m_stmt);
        return n;
    } catch (...) {
        sqlite3_reset(m_stmt);
        throw;
    }
}

ResultSet Statement::fetchAll()
{
    // Same reset discipline as execute, around collect.
    sqlite3_reset(m_stmt);
    try {
        ResultSet rs = collect(m_db.handle(), m_stmt);
        sqlite3_reset(m_stmt);
        return rs;
    } catch (...) {
        sqlite3_reset(m_stmt);
        throw;
    }
}

Cursor::Cursor(Database &db, const QString &sql, const Params &params)
    : m_db(db), m_lock(db.mutex()), m_sql(sql)
{
    bool reused = false;
    // Binding failures hand the statement back to the cache, where it is reset and cleared, before
    // rethrowing.
    m_stmt = db.takeStatement(sql, &reused);
    try {
        for (const auto &p : params)
            bindParams(db.handle(), m_stmt, p.first, p.second);
    } catch (...) {
        db.giveBackStatement(m_sql, m_stmt);
        throw;
    }
    m_columns = sqlite3_column_count(m_stmt);
    m_isDate.resize(m_columns);
    for (int i = 0; i < m_columns; ++i)
        m_isDate[i] = declaredDate(m_stmt, i);
    if (reused) {
        // Only a reused statement records its re-prepare count and column names. next() compares
        // against these on the first step.
        m_reprepared = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        m_names = columnNames(m_stmt);
    }
}

// The statement goes back to the cache reset, with its bindings cleared.
Cursor::~Cursor() { m_db.giveBackStatement(m_sql, m_stmt); }

int Cursor::column(const QString &name) const
{
    // Compares against the statement's current names without regard to case, and throws when none
    // matches.
    for (int i = 0; i < m_columns; ++i)
        if (QString::fromUtf8(sqlite3_column_name(m_stmt, i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw Error(QStringLiteral("Field '%1' not found").arg(name));
}

bool Cursor::next()
{
    const int rc = sqlite3_step(m_stmt);
    // The check runs only on the first step, because m_reprepared is then set to -1. For example,
    // if a table reached through a cached "select *" gains a column, the count differs and
    // SQLITE_SCHEMA is thrown. This stops stale date flags from being applied.
    if (m_reprepared >= 0) {
        // A reused statement is prepared again on its first step when the schema has
        // changed since; the columns resolved before must still be those it reads.
        const bool again = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0) != m_reprepared;
        m_reprepared = -1;
        if (again) {
            bool same = sqlite3_column_count(m_stmt) == m_columns && columnNames(m_stmt) == m_names;
            for (int i = 0; same && i < m_columns; ++i)
                same = declaredDate(m_stmt, i) == m_isDate.at(i);
            if (!same)
                throw SqlError(QStringLiteral("database schema has changed"), SQLITE_SCHEMA);
        }
        m_names.clear();
    }
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqlError(lastError(m_db.handle()), rc);
}

Cursor::Type Cursor::type(int c) const
{
    // Reports the storage class of the current row's value, which can differ from row to row.
    switch (sqlite3_column_type(m_stmt, c)) {
    case SQLITE_NULL: return Type::Null;
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Float;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Text;
    }
}

// SQLite converts other storage classes, and NULL gives 0.
qint64 Cursor::integer(int c) const { return sqlite3_column_int64(m_stmt, c); }

double Cursor::real(int c) const { return sqlite3_column_double(m_stmt, c); }

QString Cursor::text(int c) const
{
    // For NULL the pointer is null and the size is 0, which gives an empty QString.
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, c));
}

QVariant Cursor::value(int c) const { return readColumn(m_stmt, c, m_isDate.at(c)); }

QDate Cursor::date(int c) const
{
    // Fast path for a DATE column holding exact ISO date text. Anything else goes through
    // value(c).toDate().
    if (m_isDate.at(c) && sqlite3_column_type(m_stmt, c) == SQLITE_TEXT) {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
        const QDate d = isoDate(text, sqlite3_column_bytes(m_stmt, c));
        if (d.isValid())
            return d;
    }
    return value(c).toDate();
}

// The lock is held for the transaction's life, so statements from other threads wait until it
// ends.
Transaction::Transaction(Database &db) : m_db(db), m_lock(db.mutex())
{
    m_db.startTransaction();
}

Transaction::~Transaction()
{
    if (!m_done) {
        // A destructor must not throw, so a failing rollback is swallowed.
        try {
            m_db.rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit()
{
    // A commit that fails leaves the transaction open: the destructor rolls it back.
    if (m_db.inTransaction())
        m_db.commit();
    m_done = true;
}

void Transaction::rollback()
{
    // m_done is set first, so a rollback that throws is not tried again by the destructor.
    m_done = true;
    m_db.rollback();
}

namespace {

void removeDatabaseFiles(const QString &path)
{
    // Removes the file and its journal, WAL and shared-memory companions. A file that does not
    // exist is simply skipped.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// Waits until what was written to file (a file or a folder) is on the disk.
void syncToDisk(const QString &file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    // errno is captured before ::close can change it. fsync on a read-only descriptor also works
    // for a folder.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw SqlError(QStringLiteral("unable to write %1 to the disk: %2").arg(file, QString::fromLocal8Bit(std::strerror(error))),
                       SQLITE_IOERR);
}

// Makes a new database file at path through fill, which writes it whole under the
// name it is given; the name aside holds it until it is synced and renamed.
void putNewFileInPlace(const QString &path, const std::function<void(const QString &)> &fill)
{
    // The new file is built as "<path>.new", so "data.db" is built as "data.db.new" while the old
    // file stays in place.
    const QString aside = path + QStringLiteral(".new");
    removeDatabaseFiles(aside);   // what a start cut short left
    try {
        fill(aside);
        syncToDisk(aside);
        // rename replaces path in one step on the same file system. A failure here removes the
        // aside files in the catch below and leaves path untouched.
        if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) != 0)
            throw SqlError(QStringLiteral("unable to rename %1 to %2: %3")
                               .arg(aside, path, QString::fromLocal8Bit(std::strerror(errno))),
                           SQLITE_IOERR);
    } catch (...) {
        removeDatabaseFiles(aside);
        throw;
    }
    // Syncing the folder makes the rename itself durable.
    syncToDisk(QFileInfo(path).absolutePath());
}

} // namespace

void createDatabaseFile(const QString &path, const QString &sql)
{
    putNewFileInPlace(path, [&sql](const QString &aside) {
        // A separate connection, used only for the file being built.
        Database db;
        db.open(aside);
        // Nothing in this file counts until it is renamed: no wait for the disk here.
        db.execBatch(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA journal_mode=WAL"));
        {
            // The script runs inside one transaction, so a failing statement leaves none of its
            // changes committed.
            Transaction tx(db);
            db.execBatch(sql);
            tx.commit();
        }
        db.close();   // the log folds into the file and goes
    });
}

void createDatabaseFileFromImage(const QString &path, QByteArrayView image)
{
    // The image is a view, so its bytes must outlive this call; fill runs before the call returns.
    putNewFileInPlace(path, [image](const QString &aside) {
        QFile file(aside);
        // The write must cover the whole image and be flushed. The file closes when the lambda
        // returns, before syncToDisk reopens it by name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image.data(), image.size()) != image.size()
            || !file.flush())
            throw SqlError(QStringLiteral("unable to write %1: %2").arg(aside, file.errorString()), SQLITE_IOERR);
    });
}

} // namespace zel
