#include "store/Download.h"
#include "routines/Seams.h"
#include "store/FieldValue.h"
#include "store/MemTable.h"

#include <QThread>
#include <cstdio>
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

// One mapping resolved against the table and the prepared statement.
struct Binding {
    const FieldMapping *map;
    QString field;
    int column;
    QVector<int> positions;
    // The last text or date read and its bound form, reused while consecutive rows
    // repeat the value (as most rows of a payslip answer do).
    QVariant lastValue;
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

void bindValue(Statement &stmt, Binding &b, const QVariant &v)
{
    switch (b.map->read) {
    case ReadAs::Integer: {
        const qint32 n = readInteger(v, b.field);
        for (int p : b.positions)
            b.map->bind == BindAs::Float ? stmt.bindDouble(p, n) : stmt.bindInt64(p, n);
        return;
    }
    case ReadAs::Float: {
        const double d = readFloat(v, b.field);
        for (int p : b.positions)
            stmt.bindDouble(p, d);
        return;
    }
    case ReadAs::Text:
    case ReadAs::DateTime: {
        if (b.lastBytes.isNull() || v.metaType() != b.lastValue.metaType() || v != b.lastValue) {
            if (b.map->read == ReadAs::Text) {
                b.lastBytes = readString(v, b.field).toUtf8();
            } else {
                const QDateTime dt = readDateTime(v, b.field);
                b.lastBytes = b.map->bind == BindAs::Date ? dateText(dt.date()) : sqlDateTimeText(dt).toUtf8();
            }
            if (b.lastBytes.isNull())
                b.lastBytes = QByteArray("");
            b.lastValue = v;
        }
        for (int p : b.positions)
            stmt.bindText(p, b.lastBytes);
        return;
    }
    }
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
                bindings.push_back(Binding{&m, field, table.FieldByName(field).Index(), {}, {}, {}});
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
                for (table.First(); !table.Eof(); table.Next()) {
                    const int row = table.RecNo();
                    try {
                        for (Binding &b : bindings)
                            bindValue(*insert, b, table.Value(row, b.column));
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
