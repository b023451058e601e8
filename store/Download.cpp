#include "store/Download.h"
#include "routines/Seams.h"
#include "store/FieldValue.h"
#include "store/MemTable.h"

#include <QThread>
#include <cstdio>
#include <limits>
#include <optional>

namespace zel {

namespace {

constexpr unsigned long kFailurePauseMs = 1000;

// "YYYY-MM-DD", as a date is stored.
QByteArray dateText(const QDate &d)
{
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
    return QByteArray(buf, n);
}

// How a binding reads its field: straight from the table's typed cells when the field
// has the type the mapping reads, otherwise through the value rules of FieldValue.h.
enum class Source {
    Value,     // a QVariant read by the rules; the bound form of a text or date is kept
               // while consecutive rows repeat the value
    Integer,   // an integer field read as an integer
    Real,      // a float field read as a number
    Text,      // a string field read as text: its UTF-8 bytes bound without a copy
    Cell,      // a text or date read by the rules, its bound form kept while
               // consecutive rows repeat the cell
};

// One mapping resolved against the table and the prepared statement.
struct Binding {
    const FieldMapping *map;
    QString field;
    int column;
    QVector<int> positions;
    Source source = Source::Value;
    // The last value (or cell) read and its bound form; `bound`: the statement holds
    // the bound form of lastCell.
    QVariant lastValue;
    qint64 lastCell = 0;
    bool bound = false;
    QByteArray lastBytes;
};

void checkMapping(const FieldMapping &m)
{
    const bool ok = (m.read == ReadAs::Integer && (m.bind == BindAs::Integer || m.bind == BindAs::Float))
                    || (m.read == ReadAs::Float && m.bind == BindAs::Float)
                    || (m.read == ReadAs::Text && m.bind == BindAs::Text)
                    || (m.read == ReadAs::DateTime && (m.bind == BindAs::Date || m.bind == BindAs::DateTime));
    if (!ok)
        throw Error(QStringLiteral("Unsupported mapping of parameter %1").arg(QLatin1String(m.parameter)));
}

Source sourceOf(const FieldMapping &m, const TFDJSONDataSet &data, int column)
{
    if (!data.hasCells())
        return Source::Value;
    const TFieldType type = data.fields.at(column).type;
    switch (m.read) {
    case ReadAs::Integer: return type == TFieldType::ftInteger ? Source::Integer : Source::Value;
    case ReadAs::Float: return type == TFieldType::ftFloat ? Source::Real : Source::Value;
    case ReadAs::Text: return type == TFieldType::ftString ? Source::Text : Source::Cell;
    case ReadAs::DateTime: return Source::Cell;
    }
    return Source::Value;
}

// The bound form of a text or date-time value.
QByteArray boundText(const Binding &b, const QVariant &v)
{
    QByteArray bytes;
    if (b.map->read == ReadAs::Text) {
        bytes = readString(v, b.field).toUtf8();
    } else {
        const QDateTime dt = readDateTime(v, b.field);
        bytes = b.map->bind == BindAs::Date ? dateText(dt.date()) : sqlDateTimeText(dt).toUtf8();
    }
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

void bindInteger(Statement &stmt, const Binding &b, qint32 n)
{
    for (int p : b.positions)
        b.map->bind == BindAs::Float ? stmt.bindDouble(p, n) : stmt.bindInt64(p, n);
}

void bindValue(Statement &stmt, Binding &b, const QVariant &v)
{
    switch (b.map->read) {
    case ReadAs::Integer:
        bindInteger(stmt, b, readInteger(v, b.field));
        return;
    case ReadAs::Float: {
        const double d = readFloat(v, b.field);
        for (int p : b.positions)
            stmt.bindDouble(p, d);
        return;
    }
    case ReadAs::Text:
    case ReadAs::DateTime: {
        if (b.lastBytes.isNull() || v.metaType() != b.lastValue.metaType() || v != b.lastValue) {
            b.lastBytes = boundText(b, v);
            b.lastValue = v;
        }
        for (int p : b.positions)
            stmt.bindText(p, b.lastBytes);
        return;
    }
    }
}

// Binds the value of the table's row for one mapping; `cells` holds the row's cells
// when the table has them. SQLite keeps a parameter's value from one execution to the
// next: a cell equal to the one bound for the previous row is left as it is.
void bindRow(Statement &stmt, Binding &b, const TFDMemTable &table, int row, const std::vector<qint64> &cells)
{
    if (b.source == Source::Value) {
        bindValue(stmt, b, table.Value(row, b.column));
        return;
    }
    const qint64 cell = cells[size_t(b.column)];
    if (b.bound && cell == b.lastCell)
        return;
    b.bound = false;
    switch (b.source) {
    case Source::Value:
        break;
    case Source::Integer: {
        if (TFDJSONDataSet::isNullCell(cell)) {
            bindInteger(stmt, b, 0);
            break;
        }
        const qint64 n = TFDJSONDataSet::integerOfCell(cell);
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            bindValue(stmt, b, table.Value(row, b.column));   // raises as the rules do
        else
            bindInteger(stmt, b, qint32(n));
        break;
    }
    case Source::Real: {
        const double d = TFDJSONDataSet::isNullCell(cell) ? 0.0 : TFDJSONDataSet::realOfCell(cell);
        for (int p : b.positions)
            stmt.bindDouble(p, d);
        break;
    }
    case Source::Text: {
        const QByteArrayView text = TFDJSONDataSet::isNullCell(cell) ? QByteArrayView("") : table.Data().textOfCell(cell);
        for (int p : b.positions)
            stmt.bindStaticText(p, text);
        break;
    }
    case Source::Cell:
        // Kept in the binding while it stays bound.
        b.lastBytes = boundText(b, table.Value(row, b.column));
        for (int p : b.positions)
            stmt.bindStaticText(p, b.lastBytes);
        break;
    }
    b.lastCell = cell;
    b.bound = true;
}

} // namespace

QString commandText(const std::vector<const char *> &lines)
{
    QString text;
    for (const char *line : lines)
        text += QString::fromUtf8(line) + QLatin1Char('\n');
    return text;
}

void runIncrementalDownload(Database &db, const IncrementalDownload &download, const DownloadCall &call)
{
    for (const FieldMapping &m : download.mapping)
        checkMapping(m);

    QString key;
    if (download.keyType != KeyType::None) {
        const QVariant v = db.scalar(QString::fromUtf8(download.keyQuery));
        key = download.keyType == KeyType::Int64 ? QString::number(readInt64(v)) : readString(v);
    }

    const TFDJSONDataSets *list = call(key);
    TFDMemTable table;
    if (!list || list->count() != 1)
        throw AssertionError(QStringLiteral("Zel.DM"));
    table.AppendData(list->dataset(0));

    QString failure;   // the error of the failed insert, when one failed
    {
        Transaction tx(db);
        if (!table.IsEmpty()) {
            std::vector<Binding> bindings;
            bindings.reserve(download.mapping.size());
            for (const FieldMapping &m : download.mapping) {
                const QString field = QString::fromUtf8(m.field);
                const int column = table.FieldByName(field).Index();
                bindings.push_back(Binding{&m, field, column, {}, sourceOf(m, table.Data(), column), {}, 0, false, {}});
            }
            std::optional<Statement> insert;
            try {
                insert.emplace(db, commandText(download.statement));
            } catch (const SqlError &e) {
                failure = e.message();
            }
            if (insert) {
                for (Binding &b : bindings) {
                    b.positions = insert->parameterIndexes(QString::fromUtf8(b.map->parameter));
                    if (b.positions.isEmpty())
                        throw Error(QStringLiteral("Parameter '%1' not found").arg(QLatin1String(b.map->parameter)));
                }
                const TFDJSONDataSet &data = table.Data();
                std::vector<qint64> cells(data.hasCells() ? size_t(data.fieldCount()) : 0);
                for (table.First(); !table.Eof(); table.Next()) {
                    const int row = table.RecNo();
                    if (!cells.empty())
                        data.rowCells(row, cells.data());
                    try {
                        for (Binding &b : bindings)
                            bindRow(*insert, b, table, row, cells);
                        insert->execute();
                    } catch (const SqlError &e) {
                        failure = e.message();
                        break;
                    }
                }
            }
            insert.reset();
        }
        if (failure.isNull())
            tx.commit();
        else
            tx.rollback();
    }   // the connection's lock is released here

    if (!failure.isNull()) {
        QThread::msleep(kFailurePauseMs);
        if (download.failedInsertMessage)
            ShowMessage(QString::fromUtf8(download.failedInsertMessage) + failure);
    }
}

void runPruning(Database &db, const Pruning &pruning, const PruningCall &call)
{
    ResultSet selected;
    try {
        selected = db.query(commandText(pruning.selection));
    } catch (const std::exception &e) {
        ShowMessage(QString::fromUtf8(pruning.openFailureMessage) + errorText(e));
        return;
    }
    const QString keyField = QString::fromUtf8(pruning.keyField);
    const QString deleteText = QString::fromUtf8(pruning.deleteStatement);
    const QString deleteParameter = QString::fromUtf8(pruning.deleteParameter);
    for (int row = 0; row < selected.size(); ++row) {
        const qint32 key = readInteger(selected.value(row, keyField), keyField);
        if (!call(key))
            continue;
        try {
            db.exec(deleteText, {{deleteParameter, key}});
        } catch (const std::exception &) {
            QThread::msleep(kFailurePauseMs);
        }
    }
}

} // namespace zel
