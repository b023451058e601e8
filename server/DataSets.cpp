/*
 * Keeps lists of datasets, each a named set of typed fields with rows, and turns them to and from
 * the server's JSON form. A dataset's rows live in a TFDJSONRows that copies of the dataset share
 * copy-on-write. The rows are stored either as 8-byte cells in a TFDJSONCells, with all texts in
 * one length-prefixed UTF-8 store, or as plain QVariant lists once a row arrives that the cells
 * cannot hold. DataSetCodec::encode reads values back per field type and checks them. decode
 * streams the text through zel::JsonScanner and writes cells straight through TFDJSONRowsBuilder;
 * a dataset's rows can only be read once its fields are known.
 */
#include "server/DataSets.h"
#include "server/JsonScan.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

using zel::Error;

// ---------------------------------------------------------------- row storage

namespace {

// Days between the Julian day number and the Unix epoch (1970-01-01).
constexpr qint64 kEpochJulianDay = 2440588;
// With kEpochJulianDay it turns a Julian day into milliseconds since the epoch: the day after the
// epoch is one day past kEpochJulianDay, so its midnight is 1 * 86400000 = 86400000.
constexpr qint64 kMsecsPerDay = 86400000;

} // namespace

// Values in blocks that never move as more are added: the first block holds `base`
// values (a power of two), each next one twice as many up to kBlock (or `base` when
// larger), the later ones that many each. Memory so follows what was added, with at
// most one block partly empty, and never a copy of what is there.
class TFDJSONCells {
public:
    // The width is rounded up to a power of two so that locate() can find a block from the highest
    // bit. Example: width 3 gives base 4 and shift 2. There are 16 - 2 = 14 growing blocks (4, 8,
    // ... 32768), which hold 4 * (2^14 - 1) = 65532 cells, then blocks of 65536. A width above
    // kBlock, such as 100000, gives base 131072 with no growing blocks at all.
    explicit TFDJSONCells(size_t width = 1)
    {
        m_base = std::bit_ceil(qMax<size_t>(1, width));
        m_baseShift = std::countr_zero(m_base);
        m_blockSize = qMax(kBlock, m_base);
        m_geometricBlocks = size_t(std::countr_zero(m_blockSize) - m_baseShift);
        m_geometricCells = m_base * ((size_t(1) << m_geometricBlocks) - 1);
    }
    // Building from other.m_base gives the same block layout, since bit_ceil of a power of two is
    // itself, so each block copies as one run. The last one copies only its used part.
    TFDJSONCells(const TFDJSONCells &other) : TFDJSONCells(other.m_base)
    {
        for (size_t k = 0, copied = 0; copied < other.m_size; ++k) {
            const size_t n = qMin(blockSize(k), other.m_size - copied);
            addBlock();
            std::copy_n(other.m_blocks[k].get(), n, m_next);
            m_next += n;
            m_left -= n;
            copied += n;
        }
        m_size = other.m_size;
    }
    // The new object starts from the member defaults (every block kBlock), a consistent empty
    // layout that the moved-from object receives.
    TFDJSONCells(TFDJSONCells &&other) noexcept { swap(other); }
    // Takes its argument by value, so one copy-and-swap serves both copy and move assignment;
    // prepare() relies on it to re-lay the cells for a new width.
    TFDJSONCells &operator=(TFDJSONCells other) noexcept
    {
        swap(other);
        return *this;
    }
    void swap(TFDJSONCells &other) noexcept
    {
        std::swap(m_base, other.m_base);
        std::swap(m_baseShift, other.m_baseShift);
        std::swap(m_blockSize, other.m_blockSize);
        std::swap(m_geometricBlocks, other.m_geometricBlocks);
        std::swap(m_geometricCells, other.m_geometricCells);
        m_blocks.swap(other.m_blocks);
        std::swap(m_next, other.m_next);
        std::swap(m_left, other.m_left);
        std::swap(m_size, other.m_size);
    }

    size_t size() const { return m_size; }
    // i must be below size(); locate() does no range check.
    qint64 operator[](size_t i) const
    {
        const auto [block, offset] = locate(i);
        return m_blocks[block][offset];
    }
    qint64 &operator[](size_t i)
    {
        const auto [block, offset] = locate(i);
        return m_blocks[block][offset];
    }
    // The n values from position i on, into out.
    void copyOut(size_t i, size_t n, qint64 *out) const
    {
        while (n > 0) {
            const auto [block, offset] = locate(i);
            const size_t run = qMin(n, blockSize(block) - offset);
            std::copy_n(m_blocks[block].get() + offset, run, out);
            out += run;
            i += run;
            n -= run;
        }
    }
    // A new block is added only when the last one is full, so values already stored never move and
    // references to them stay valid.
    void push_back(qint64 v)
    {
        if (m_left == 0)
            addBlock();
        *m_next++ = v;
        --m_left;
        ++m_size;
    }

private:
    static constexpr size_t kBlock = 65536;

    size_t blockSize(size_t k) const { return k < m_geometricBlocks ? m_base << k : m_blockSize; }
    // The block's values are left uninitialised: push_back writes each slot before m_size counts
    // it.
    void addBlock()
    {
        m_left = blockSize(m_blocks.size());
        m_blocks.push_back(std::make_unique_for_overwrite<qint64[]>(m_left));
        m_next = m_blocks.back().get();
    }

    // In the growing blocks, adding base turns a position into a number whose highest bit names
    // the block. Base 4, i = 10: j = 14, bit_width 4, so k = 4 - 1 - 2 = 1, offset 14 - 8 = 6.
    // Past m_geometricCells every block is m_blockSize and plain division applies.
    std::pair<size_t, size_t> locate(size_t i) const
    {
        if (i < m_geometricCells) {
            const size_t j = i + m_base;
            const size_t k = size_t(std::bit_width(j)) - 1 - size_t(m_baseShift);
            return {k, j - (m_base << k)};
        }
        const size_t rest = i - m_geometricCells;
        return {m_geometricBlocks + rest / m_blockSize, rest % m_blockSize};
    }

    size_t m_base = 1;
    int m_baseShift = 0;
    size_t m_blockSize = kBlock;
    size_t m_geometricBlocks = 0;
    size_t m_geometricCells = 0;
    std::vector<std::unique_ptr<qint64[]>> m_blocks;
    // m_next and m_left describe the free room in the last block; m_size counts values over all
    // blocks.
    qint64 *m_next = nullptr;
    size_t m_left = 0;
    size_t m_size = 0;
};

// Rows in cells of the fields' own types, one row after the other (8 bytes a value,
// texts in one UTF-8 store), or, once a row that does not fit was added, as plain
// lists of values.
struct TFDJSONRows : QSharedData {
    // Row count in both forms. During decoding it goes up only in rowDone(), after all of a row's
    // cells are in.
    int count = 0;
    bool generic = false;
    // The types the cells are laid out for. These can differ from the dataset's fields once fields
    // were added after rows; matches() checks.
    QVector<TFieldType> types;
    // integer, Boolean (0 or 1), date (Julian day), date-time (ms since the epoch, UTC),
    // float (its bits inverted), string (position of the text in `texts`), or kNull
    TFDJSONCells cells;
    // Each text as its byte count (7 bits a byte, low bits first, the high bit set when
    // more follow) and its UTF-8 bytes.
    QByteArray texts;
    QVector<QVector<QVariant>> rows;   // the plain form

    // A null cell: no value of any type is stored so (see fits() and realCell()).
    static constexpr qint64 kNull = std::numeric_limits<qint64>::min();

    // The bits of a float, inverted so that -0.0 is not kNull; every NaN is stored as
    // the one quiet NaN, whose inverse is not kNull either.
    static qint64 realCell(double d)
    {
        // Examples: 1.0 and -1.0 keep distinct cells; any NaN, whatever its payload, becomes the
        // same cell.
        return ~std::bit_cast<qint64>(std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d);
    }
    // Inverse of realCell; a canonical NaN comes back as a quiet NaN.
    static double realOf(qint64 cell) { return std::bit_cast<double>(~cell); }

    size_t width() const { return size_t(types.size()); }

    // Returns where the length prefix starts, never negative, so a text position can never equal
    // kNull. Example: 200 bytes is 1 * 128 + 72, so the prefix is 72 | 0x80 = 200 and then 1. An
    // empty text takes a single zero byte.
    qint64 addText(QByteArrayView utf8)
    {
        const qint64 at = texts.size();
        quint64 n = quint64(utf8.size());
        do {
            const char low = char(n & 0x7F);
            n >>= 7;
            texts.append(n ? char(low | 0x80) : low);
        } while (n);
        texts.append(utf8.data(), utf8.size());
        return at;
    }

    // `at` must be a position addText returned; the prefix is read back low 7 bits first until a
    // byte without the high bit.
    QByteArrayView textAt(qint64 at) const
    {
        const char *p = texts.constData() + at;
        quint64 n = 0;
        for (int shift = 0;; shift += 7) {
            const uchar b = uchar(*p++);
            n |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        return QByteArrayView(p, qsizetype(n));
    }

    // The field type decides how the 8 bits are read back; string cells pass their UTF-8 bytes
    // through zel::JsonScanner::text.
    QVariant cell(size_t i, TFieldType type) const
    {
        const qint64 v = cells[i];
        if (v == kNull)
            return QVariant();
        switch (type) {
        case TFieldType::ftInteger: return QVariant(v);
        case TFieldType::ftFloat: return QVariant(realOf(v));
        case TFieldType::ftString: {
            const QByteArrayView text = textAt(v);
            return QVariant(zel::JsonScanner::text(text.begin(), text.end()));
        }
        case TFieldType::ftDate: return QVariant(QDate::fromJulianDay(v));
        case TFieldType::ftDateTime: return QVariant(QDateTime::fromMSecsSinceEpoch(v, Qt::UTC));
        case TFieldType::ftBoolean: return QVariant(v != 0);
        }
        return QVariant();
    }

    // The row is not checked here; the dataset's accessors check it. A field out of range gives an
    // invalid QVariant in both forms, as QVector::value does for plain rows.
    QVariant value(int row, int field) const
    {
        if (generic)
            return rows[row].value(field);
        if (field < 0 || size_t(field) >= width())
            return QVariant();
        return cell(size_t(row) * width() + size_t(field), types[field]);
    }

    // Count and order must both agree; names are not compared.
    bool matches(const QVector<TFieldDef> &fields) const
    {
        if (types.size() != fields.size())
            return false;
        for (int i = 0; i < fields.size(); ++i)
            if (types[i] != fields[i].type)
                return false;
        return true;
    }

    // Cells for the fields, when there are no rows yet; false when rows exist in another shape.
    bool prepare(const QVector<TFieldDef> &fields)
    {
        if (generic)
            return false;
        if (matches(fields))
            return true;
        if (count > 0)
            return false;
        types.clear();
        for (const TFieldDef &f : fields)
            types.append(f.type);
        cells = TFDJSONCells(width());
        return true;
    }

    // Whether v has the field type's own form (see DataSets.h) and a cell can hold it.
    static bool fits(const QVariant &v, TFieldType type)
    {
        if (!v.isValid())
            return true;
        const int id = v.metaType().id();
        switch (type) {
        case TFieldType::ftInteger: return id == QMetaType::LongLong && v.toLongLong() != kNull;
        case TFieldType::ftFloat: return id == QMetaType::Double;
        case TFieldType::ftString: return id == QMetaType::QString;
        case TFieldType::ftDate: return id == QMetaType::QDate && v.toDate().isValid();
        case TFieldType::ftDateTime: {
            if (id != QMetaType::QDateTime)
                return false;
            const QDateTime dt = v.toDateTime();
            return dt.isValid() && dt.timeSpec() == Qt::UTC && dt.toMSecsSinceEpoch() != kNull;
        }
        case TFieldType::ftBoolean: return id == QMetaType::Bool;
        }
        return false;
    }

    // Appends a value that fits field `field`.
    void appendValue(const QVariant &v, int field)
    {
        qint64 c = kNull;
        if (v.isValid()) {
            switch (types[field]) {
            case TFieldType::ftInteger: c = v.toLongLong(); break;
            case TFieldType::ftFloat: c = realCell(v.toDouble()); break;
            case TFieldType::ftString: {
                // Equal to the previous row's value: share it.
                const QByteArray utf8 = v.toString().toUtf8();
                const qint64 previous = count > 0 ? cells[cells.size() - width()] : kNull;
                c = previous != kNull && textAt(previous) == utf8 ? previous : addText(utf8);
                break;
            }
            case TFieldType::ftDate: c = v.toDate().toJulianDay(); break;
            case TFieldType::ftDateTime: c = v.toDateTime().toMSecsSinceEpoch(); break;
            case TFieldType::ftBoolean: c = v.toBool() ? 1 : 0; break;
            }
        }
        cells.push_back(c);
    }

    // Appends the rows of another storage of the same field types.
    void appendCells(const TFDJSONRows &other)
    {
        // Their texts come after ours.
        const qint64 shift = texts.size();
        texts += other.texts;
        for (size_t i = 0, f = 0; i < other.cells.size(); ++i) {
            const qint64 c = other.cells[i];
            cells.push_back(c != kNull && types[int(f)] == TFieldType::ftString ? c + shift : c);
            if (++f == width())
                f = 0;
        }
        count += other.count;
    }

    // Each value is read through value() while the cells are still there; afterwards they are
    // dropped and generic stays set, so prepare() refuses cells from then on.
    void makeGeneric()
    {
        if (generic)
            return;
        QVector<QVector<QVariant>> out;
        out.reserve(count);
        for (int r = 0; r < count; ++r) {
            QVector<QVariant> row;
            row.reserve(int(width()));
            for (int f = 0; f < int(width()); ++f)
                row.append(value(r, f));
            out.append(row);
        }
        rows = out;
        cells = TFDJSONCells();
        texts = QByteArray();
        generic = true;
    }
};

// Direct access to the cells, for the decoder.
class TFDJSONRowsBuilder {
public:
    // Taking *ds.d non-const detaches the shared storage, so a dataset still on emptyRows() or
    // shared with a copy gets its own before any cell is written.
    explicit TFDJSONRowsBuilder(TFDJSONDataSet &ds) : m_rows(*ds.d)
    {
        m_rows.prepare(ds.fields);
    }

    // Cells must come field by field and row by row, with rowDone() after each full row; the
    // builder does not check the count.
    void appendNull() { m_rows.cells.push_back(TFDJSONRows::kNull); }
    void append(qint64 cell) { m_rows.cells.push_back(cell); }
    void appendReal(double real) { append(TFDJSONRows::realCell(real)); }
    // A text; equal texts met recently share one copy (a small table of them that grows
    // with the number of texts, so that a few texts cost little).
    void appendText(const char *b, const char *e)
    {
        const QByteArrayView bytes(b, e - b);
        if (++m_textCount > 4 * m_slots.size() && m_slots.size() < kMaxSlots)
            m_slots.assign(qMax<size_t>(1, 2 * m_slots.size()), Slot());
        const size_t hash = qHash(bytes);
        Slot &slot = m_slots[hash & (m_slots.size() - 1)];
        if (!slot.used || slot.hash != quint32(hash) || m_rows.textAt(slot.at) != bytes)
            slot = Slot{true, quint32(hash), m_rows.addText(bytes)};
        append(slot.at);
    }
    void rowDone() { ++m_rows.count; }

    // Gives back room left over in the texts.
    void finish()
    {
        if (m_rows.texts.capacity() - m_rows.texts.size() > m_rows.texts.size() / 8)
            m_rows.texts.squeeze();
    }

private:
    static constexpr size_t kMaxSlots = 256;
    struct Slot {
        bool used = false;
        quint32 hash = 0;
        qint64 at = 0;
    };
    TFDJSONRows &m_rows;
    std::vector<Slot> m_slots;
    size_t m_textCount = 0;
};

namespace {

// Datasets without rows share one empty storage.
const QSharedDataPointer<TFDJSONRows> &emptyRows()
{
    // Default-built datasets all point here, so creating one allocates nothing; a write through
    // non-const access detaches first and this storage stays empty.
    static const QSharedDataPointer<TFDJSONRows> empty(new TFDJSONRows);
    return empty;
}

} // namespace

TFDJSONDataSet::TFDJSONDataSet() : d(emptyRows()) {}
TFDJSONDataSet::TFDJSONDataSet(const TFDJSONDataSet &other) = default;
TFDJSONDataSet &TFDJSONDataSet::operator=(const TFDJSONDataSet &other) = default;
TFDJSONDataSet::~TFDJSONDataSet() = default;

int TFDJSONDataSet::rowCount() const { return d->count; }

// Names compare without regard to case, and the first match wins.
int TFDJSONDataSet::fieldIndex(const QString &fieldName) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TFDJSONDataSet::value(int row, const QString &fieldName) const
{
    const int f = fieldIndex(fieldName);
    if (f < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(fieldName));
    return value(row, f);
}

// A field out of range gives an invalid QVariant rather than an error.
QVariant TFDJSONDataSet::value(int row, int field) const
{
    if (row < 0 || row >= d->count)
        throw Error(QStringLiteral("Row %1 out of range (%2 rows)").arg(row).arg(d->count));
    return d->value(row, field);
}

// Plain rows keep whatever length addRow was given, so this can differ from the field count;
// encode() refuses such rows.
int TFDJSONDataSet::rowLength(int row) const
{
    if (row < 0 || row >= d->count)
        throw Error(QStringLiteral("Row %1 out of range (%2 rows)").arg(row).arg(d->count));
    return d->generic ? d->rows[row].size() : int(d->width());
}

QVector<QVariant> TFDJSONDataSet::row(int row) const
{
    const int length = rowLength(row);
    QVector<QVariant> out;
    out.reserve(length);
    for (int f = 0; f < length; ++f)
        out.append(d->value(row, f));
    return out;
}

// False once fields were added after rows went into cells (addField leaves the storage alone), or
// once the rows are plain; the cell accessors below assume true.
bool TFDJSONDataSet::hasCells() const { return !d->generic && d->matches(fields); }

// No range check: row and field must be in range, and the dataset must have cells.
qint64 TFDJSONDataSet::cell(int row, int field) const { return d->cells[size_t(row) * d->width() + size_t(field)]; }

// out needs room for one value per field of the storage.
void TFDJSONDataSet::rowCells(int row, qint64 *out) const { d->cells.copyOut(size_t(row) * d->width(), d->width(), out); }

bool TFDJSONDataSet::isNullCell(qint64 cell) { return cell == TFDJSONRows::kNull; }

double TFDJSONDataSet::realOfCell(qint64 cell) { return TFDJSONRows::realOf(cell); }

// cell must be a non-null cell of a string field.
QByteArrayView TFDJSONDataSet::textOfCell(qint64 cell) const { return d->textAt(cell); }

// Changes only the field list; with rows already in cells, the next addRow cannot prepare them and
// turns the storage plain.
TFDJSONDataSet &TFDJSONDataSet::addField(const QString &fieldName, TFieldType type)
{
    fields.append(TFieldDef{fieldName, type});
    return *this;
}

// Every value is checked before any is appended, so a refused row leaves no partial cells.
// Example: fields (integer, string) with {qint64(5), "a"} go to cells, while a row with an Int 5,
// or of the wrong length, makes the whole storage plain, earlier rows included.
TFDJSONDataSet &TFDJSONDataSet::addRow(const QVector<QVariant> &row)
{
    TFDJSONRows &rows = *d;
    bool added = false;
    if (row.size() == fields.size() && rows.prepare(fields)) {
        added = std::all_of(row.begin(), row.end(),
                            [&, f = 0](const QVariant &v) mutable { return TFDJSONRows::fits(v, rows.types[f++]); });
        if (added)
            for (int f = 0; f < row.size(); ++f)
                rows.appendValue(row[f], f);
    }
    if (!added) {
        rows.makeGeneric();
        rows.rows.append(row);
    }
    ++rows.count;
    return *this;
}

// With the same storage on both sides, the copy holds the old rows and taking *d non-const gives
// us a detached storage, so reading and appending never work on one storage. std::as_const lets
// the checks read without detaching.
TFDJSONDataSet &TFDJSONDataSet::appendRows(const TFDJSONDataSet &other)
{
    if (&other == this || other.d.constData() == d.constData()) {
        const TFDJSONDataSet copy(other);
        TFDJSONRows &rows = *d;   // detaches from the copy
        Q_UNUSED(rows);
        return appendRows(copy);
    }
    const TFDJSONRows &theirs = *other.d;
    if (theirs.count == 0)
        return *this;
    const TFDJSONRows &ours = *std::as_const(d);
    // An empty storage of ours whose fields match theirs just shares theirs, with no copy until
    // one side writes.
    if (ours.count == 0 && !ours.generic && !theirs.generic && theirs.matches(fields)) {
        d = other.d;   // shared until one of them changes
        return *this;
    }
    TFDJSONRows &rows = *d;
    // Same cell layout: cells and texts are appended in bulk; otherwise rows go one by one through
    // addRow, which may turn ours plain.
    if (!theirs.generic && rows.prepare(fields) && theirs.types == rows.types) {
        rows.appendCells(theirs);
        return *this;
    }
    for (int r = 0; r < theirs.count; ++r)
        addRow(other.row(r));
    return *this;
}

namespace {
// Counts TFDJSONDataSets objects alive: each constructor adds one and the destructor takes one
// off; assignment leaves it alone.
std::atomic<int> g_liveDataSets{0};
}

TFDJSONDataSets::TFDJSONDataSets() { ++g_liveDataSets; }

TFDJSONDataSets::TFDJSONDataSets(const TFDJSONDataSets &other) : m_sets(other.m_sets) { ++g_liveDataSets; }

TFDJSONDataSets::~TFDJSONDataSets() { --g_liveDataSets; }

int TFDJSONDataSets::liveCount() { return g_liveDataSets.load(); }

const TFDJSONDataSet &TFDJSONDataSets::dataset(int index) const
{
    if (index < 0 || index >= count())
        throw Error(QStringLiteral("Dataset index %1 out of range (%2 datasets)").arg(index).arg(count()));
    return m_sets[size_t(index)];
}

TFDJSONDataSet &TFDJSONDataSets::dataset(int index)
{
    if (index < 0 || index >= count())
        throw Error(QStringLiteral("Dataset index %1 out of range (%2 datasets)").arg(index).arg(count()));
    return m_sets[size_t(index)];
}

// The dataset is copied in, sharing its row storage until one side changes.
TFDJSONDataSet &TFDJSONDataSets::add(const TFDJSONDataSet &set)
{
    m_sets.push_back(set);
    return m_sets.back();
}

namespace DataSetCodec {

namespace {

// Integers travel as JSON numbers; beyond 2^53 a double cannot hold them exactly.
constexpr qint64 kMaxExactInteger = (qint64(1) << 53);

// These formats have fixed widths: a date is 10 characters and a date-time 23, which the parsers
// below check before parsing.
const char *const kDateFormat = "yyyy-MM-dd";
const char *const kDateTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";

// Names compare exactly, with case; these are the texts typeName() writes.
bool typeFromName(const QString &name, TFieldType &type)
{
    static const struct { const char *name; TFieldType type; } table[] = {
        {"integer", TFieldType::ftInteger}, {"float", TFieldType::ftFloat},
        {"string", TFieldType::ftString},   {"date", TFieldType::ftDate},
        {"datetime", TFieldType::ftDateTime}, {"boolean", TFieldType::ftBoolean},
    };
    for (const auto &e : table)
        if (name == QLatin1String(e.name)) {
            type = e.type;
            return true;
        }
    return false;
}

QString where(int set, int row, const TFDJSONDataSet &ds, int field)
{
    return QStringLiteral("dataset %1, row %2, field '%3'").arg(set).arg(row).arg(ds.fields[field].name);
}

// The length check refuses texts whose parts have fewer digits, which QDate::fromString might
// otherwise accept.
QDate parseDate(const QString &text)
{
    if (text.size() != 10)
        return QDate();
    return QDate::fromString(text, QLatin1String(kDateFormat));
}

// Accepts 19 characters (no milliseconds) or 23, with a space at position 10; the wall-clock time
// is taken as UTC.
QDateTime parseDateTime(const QString &text)
{
    QDate d;
    QTime t;
    if (text.size() == 19) {
        d = QDate::fromString(text.left(10), QLatin1String(kDateFormat));
        t = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
    } else if (text.size() == 23) {
        d = QDate::fromString(text.left(10), QLatin1String(kDateFormat));
        t = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss.zzz"));
    } else {
        return QDateTime();
    }
    if (!d.isValid() || !t.isValid() || text.at(10) != QLatin1Char(' '))
        return QDateTime();
    return QDateTime(d, t, Qt::UTC);
}

// `set`, `row` and `field` only name the value in an error.
QJsonValue encodeValue(const QVariant &v, const TFDJSONDataSet &ds, int set, int row, int field)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    const int id = v.metaType().id();
    switch (ds.fields[field].type) {
    case TFieldType::ftInteger: {
        bool ok = false;
        qint64 n = 0;
        if (id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt
            || id == QMetaType::Short || id == QMetaType::Long) {
            n = v.toLongLong(&ok);
        } else if (id == QMetaType::Double) {
            // A whole double such as 3.0 is accepted as 3; 3.5, an infinity or NaN is refused.
            // Integers are limited to plus or minus 2^53, so 2^53 passes and 2^53 + 1 does not.
            const double d = v.toDouble();
            ok = std::isfinite(d) && std::floor(d) == d;
            n = qint64(d);
        }
        if (!ok || n > kMaxExactInteger || n < -kMaxExactInteger)
            throw Error(QStringLiteral("Value of %1 is not an integer").arg(where(set, row, ds, field)));
        return QJsonValue(n);
    }
    case TFieldType::ftFloat: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || id == QMetaType::QString)
            throw Error(QStringLiteral("Value of %1 is not a number").arg(where(set, row, ds, field)));
        // As the decoder: finite, and zero or of full precision.
        if (!std::isfinite(d) || (d != 0.0 && !std::isnormal(d)))
            throw Error(QStringLiteral("Value of %1 is out of range").arg(where(set, row, ds, field)));
        return QJsonValue(d);
    }
    case TFieldType::ftString:
        return QJsonValue(v.toString());
    case TFieldType::ftDate: {
        // A date-time gives its date; a string must be exactly the date form; any other type goes
        // through toDate and is refused if that is invalid.
        QDate d = id == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (id == QMetaType::QString)
            d = parseDate(v.toString());
        if (!d.isValid())
            throw Error(QStringLiteral("Value of %1 is not a date").arg(where(set, row, ds, field)));
        return QJsonValue(d.toString(QLatin1String(kDateFormat)));
    }
    case TFieldType::ftDateTime: {
        QDateTime dt;
        if (id == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (id == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
        else if (id == QMetaType::QString) {
            const QString s = v.toString();
            // A 10-character string is read as a date at midnight UTC; otherwise the full
            // date-time form is required.
            dt = s.size() == 10 ? QDateTime(parseDate(s), QTime(0, 0), Qt::UTC) : parseDateTime(s);
        }
        if (!dt.isValid())
            throw Error(QStringLiteral("Value of %1 is not a date-time").arg(where(set, row, ds, field)));
        return QJsonValue(dt.toString(QLatin1String(kDateTimeFormat)));
    }
    case TFieldType::ftBoolean:
        // Besides Bool, an Int or LongLong counts as true when not zero; any other type is
        // refused.
        if (id == QMetaType::Bool)
            return QJsonValue(v.toBool());
        if (id == QMetaType::Int || id == QMetaType::LongLong)
            return QJsonValue(v.toLongLong() != 0);
        throw Error(QStringLiteral("Value of %1 is not a Boolean").arg(where(set, row, ds, field)));
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace

QString typeName(TFieldType type)
{
    switch (type) {
    case TFieldType::ftInteger: return QStringLiteral("integer");
    case TFieldType::ftFloat: return QStringLiteral("float");
    case TFieldType::ftString: return QStringLiteral("string");
    case TFieldType::ftDate: return QStringLiteral("date");
    case TFieldType::ftDateTime: return QStringLiteral("datetime");
    case TFieldType::ftBoolean: return QStringLiteral("boolean");
    }
    return QString();
}

// Output: {"datasets": [{"fields": [{"name", "type"}...], "rows": [[...]...], "name"}]}, with
// "name" only when not empty. A row whose length differs from the field count raises before
// anything is returned.
QJsonObject encode(const TFDJSONDataSets &list)
{
    QJsonArray sets;
    for (int s = 0; s < list.count(); ++s) {
        const TFDJSONDataSet &ds = list.dataset(s);
        QJsonArray fields;
        for (const TFieldDef &f : ds.fields)
            fields.append(QJsonObject{{QStringLiteral("name"), f.name},
                                      {QStringLiteral("type"), typeName(f.type)}});
        QJsonArray rows;
        for (int r = 0; r < ds.rowCount(); ++r) {
            const int length = ds.rowLength(r);
            if (length != ds.fields.size())
                throw Error(QStringLiteral("Dataset %1, row %2 has %3 values for %4 fields")
                                .arg(s).arg(r).arg(length).arg(ds.fields.size()));
            QJsonArray cells;
            for (int f = 0; f < length; ++f)
                cells.append(encodeValue(ds.value(r, f), ds, s, r, f));
            rows.append(cells);
        }
        QJsonObject o{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}};
        if (!ds.name.isEmpty())
            o.insert(QStringLiteral("name"), ds.name);
        sets.append(o);
    }
    return QJsonObject{{QStringLiteral("datasets"), sets}};
}

namespace {

// Every decode error goes through here, so each message starts with the same prefix.
[[noreturn]] void invalid(const QString &what) { throw Error(QStringLiteral("Invalid dataset list: ") + what); }

// "YYYY-MM-DD" -> Julian day.
bool parseDateBytes(const char *p, qsizetype n, qint64 &julianDay)
{
    if (n != 10 || p[4] != '-' || p[7] != '-')
        return false;
    int v[3] = {0, 0, 0};
    const int at[3][2] = {{0, 4}, {5, 2}, {8, 2}};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < at[k][1]; ++i) {
            const char c = p[at[k][0] + i];
            if (c < '0' || c > '9')
                return false;
            v[k] = v[k] * 10 + (c - '0');
        }
    if (!QDate::isValid(v[0], v[1], v[2]))
        return false;
    julianDay = QDate(v[0], v[1], v[2]).toJulianDay();
    return true;
}

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM:SS.ZZZ" -> ms since the epoch (wall clock as UTC).
bool parseDateTimeBytes(const char *p, qsizetype n, qint64 &msecs)
{
    qint64 jd = 0;
    if ((n != 19 && n != 23) || !parseDateBytes(p, 10, jd) || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return false;
    if (n == 23 && p[19] != '.')
        return false;
    const auto digits = [p](int from, int count, int &out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            const char c = p[from + i];
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    int h = 0, m = 0, s = 0, ms = 0;
    if (!digits(11, 2, h) || !digits(14, 2, m) || !digits(17, 2, s) || (n == 23 && !digits(20, 3, ms)))
        return false;
    if (!QTime::isValid(h, m, s, ms))
        return false;
    msecs = (jd - kEpochJulianDay) * kMsecsPerDay + ((h * 60 + m) * 60 + s) * 1000 + ms;
    return true;
}

// A streaming decoder over one text: values go straight into cells through TFDJSONRowsBuilder
// without QJsonValue or QVariant. m_buffer is the scratch readStringBytes is handed for string
// bytes.
class TextDecoder {
public:
    explicit TextDecoder(QByteArrayView text) : m_text(text) {}

    // The last date or date-time text read in a field and its cell: rows often repeat
    // them (the month of a payslip line, an admission date).
    struct LastMoment {
        char text[23];
        qsizetype size = -1;
        qint64 cell = 0;
    };

    // JSON syntax errors are turned into the decoder's own "not JSON" message.
    std::unique_ptr<TFDJSONDataSets> run()
    {
        zel::JsonScanner s(m_text.begin(), m_text.end());
        try {
            return document(s);
        } catch (const zel::JsonSyntaxError &e) {
            invalid(QStringLiteral("not JSON (%1)").arg(e.message()));
        }
    }

private:
    QByteArrayView m_text;
    QByteArray m_buffer;
    std::vector<LastMoment> m_moments;   // one for each date or date-time field
    std::vector<int> m_momentOf;         // by field: its place in m_moments, or -1

    std::unique_ptr<TFDJSONDataSets> document(zel::JsonScanner &s)
    {
        // A value that is not an object is first skipped to the end, so broken JSON is reported as
        // a syntax error rather than as "not a JSON object".
        if (s.peek() != '{') {
            s.skipValue();
            s.expectEnd();
            invalid(QStringLiteral("not a JSON object"));
        }
        s.expect('{');
        std::unique_ptr<TFDJSONDataSets> list;
        bool haveDatasets = false;
        if (!s.consume('}')) {
            zel::JsonMemberNames names;
            do {
                if (s.readKey(names) != "datasets") {
                    s.skipValue();
                    continue;
                }
                haveDatasets = true;
                // A "datasets" member that is not an array is skipped, leaving list null, and is
                // refused once the whole text is read; an empty array gives an empty list.
                if (s.peek() != '[') {
                    s.skipValue();
                    continue;
                }
                list = std::make_unique<TFDJSONDataSets>();
                s.expect('[');
                if (!s.consume(']')) {
                    int index = 0;
                    do
                        dataset(s, index++, *list);
                    while (s.next(']'));
                }
            } while (s.next('}'));
        }
        s.expectEnd();
        if (!haveDatasets || !list)
            invalid(QStringLiteral("member \"datasets\" missing or not an array"));
        return list;
    }

    // Members can come in any order. Rows met before the fields are skipped and their place kept,
    // then read once the fields are known. Any failure throws before list.add, so a list never
    // holds a half-read dataset.
    void dataset(zel::JsonScanner &s, int set, TFDJSONDataSets &list)
    {
        if (s.peek() != '{') {
            s.skipValue();
            invalid(QStringLiteral("dataset %1 is not an object").arg(set));
        }
        s.expect('{');
        TFDJSONDataSet ds;
        bool haveFields = false;
        bool haveRows = false;
        const char *pendingRows = nullptr;   // rows met before the fields
        const char *pendingEnd = nullptr;
        if (!s.consume('}')) {
            zel::JsonMemberNames names;
            do {
                const QByteArrayView key = s.readKey(names);
                if (key == "name") {
                    if (s.peek() != '"') {
                        s.skipValue();
                        invalid(QStringLiteral("dataset %1: \"name\" is not a string").arg(set));
                    }
                    ds.name = s.readString();
                } else if (key == "fields") {
                    if (s.peek() != '[') {
                        s.skipValue();
                        invalid(QStringLiteral("dataset %1: \"fields\" missing or not an array").arg(set));
                    }
                    fields(s, set, ds);
                    haveFields = true;
                } else if (key == "rows") {
                    if (s.peek() != '[') {
                        s.skipValue();
                        invalid(QStringLiteral("dataset %1: \"rows\" missing or not an array").arg(set));
                    }
                    haveRows = true;
                    if (haveFields) {
                        rows(s, set, ds);
                    } else {
                        s.peek();
                        pendingRows = s.position();
                        s.skipValue();
                        pendingEnd = s.position();
                    }
                } else {
                    s.skipValue();
                }
            } while (s.next('}'));
        }
        if (!haveFields)
            invalid(QStringLiteral("dataset %1: \"fields\" missing or not an array").arg(set));
        if (!haveRows)
            invalid(QStringLiteral("dataset %1: \"rows\" missing or not an array").arg(set));
        if (pendingRows) {
            // Read again with offsets counted from the start of the whole text.
            zel::JsonScanner again(m_text.begin(), pendingEnd);
            again.seek(pendingRows);
            rows(again, set, ds);
        }
        list.add(ds);
    }

    // A second scanner counts the fields first so the list is reserved once. A field needs a
    // non-empty string "name" and a "type" that typeFromName knows; a non-string name or type
    // counts as missing, and other members are skipped. Duplicate names are checked only after all
    // fields are in.
    void fields(zel::JsonScanner &s, int set, TFDJSONDataSet &ds)
    {
        // Room for exactly the fields there are: they are counted first.
        zel::JsonScanner count(m_text.begin(), m_text.end());
        count.seek(s.position());
        count.expect('[');
        qsizetype n = 0;
        if (!count.consume(']'))
            do {
                count.skipValue();
                ++n;
            } while (count.next(']'));
        ds.fields.reserve(n);

        s.expect('[');
        if (s.consume(']'))
            return;
        do {
            const int f = ds.fields.size();
            if (s.peek() != '{') {
                s.skipValue();
                invalid(QStringLiteral("dataset %1: field %2 is not an object").arg(set).arg(f));
            }
            s.expect('{');
            QString name, typeText;
            bool nameIsText = false, typeIsText = false;
            if (!s.consume('}')) {
                zel::JsonMemberNames names;
                do {
                    const QByteArrayView key = s.readKey(names);
                    const bool text = s.peek() == '"';
                    if (key == "name") {
                        nameIsText = text;
                        if (text)
                            name = s.readString();
                        else
                            s.skipValue();
                    } else if (key == "type") {
                        typeIsText = text;
                        if (text)
                            typeText = s.readString();
                        else
                            s.skipValue();
                    } else {
                        s.skipValue();
                    }
                } while (s.next('}'));
            }
            if (!nameIsText || name.isEmpty())
                invalid(QStringLiteral("dataset %1: field %2 has no name").arg(set).arg(f));
            TFieldType type;
            if (!typeIsText || !typeFromName(typeText, type))
                invalid(QStringLiteral("dataset %1: field '%2' has an unknown type").arg(set).arg(name));
            ds.fields.append(TFieldDef{name, type});
        } while (s.next(']'));
        const int duplicate = firstDuplicate(ds.fields);
        if (duplicate >= 0)
            invalid(QStringLiteral("dataset %1: duplicate field '%2'").arg(set).arg(ds.fields[duplicate].name));
    }

    // The first field whose name an earlier field has (without regard to case), or -1.
    static int firstDuplicate(const QVector<TFieldDef> &fields)
    {
        std::vector<int> order(size_t(fields.size()));
        std::iota(order.begin(), order.end(), 0);
        const auto compare = [&fields](int a, int b) {
            return fields[a].name.compare(fields[b].name, Qt::CaseInsensitive);
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
        int duplicate = -1;
        for (size_t i = 1; i < order.size(); ++i)
            if (compare(order[i - 1], order[i]) == 0 && (duplicate < 0 || order[i] < duplicate))
                duplicate = order[i];
        return duplicate;
    }

    // An empty array returns before a builder exists, so the dataset keeps the shared empty
    // storage. Values past the field count are still checked as JSON and skipped, then the wrong
    // count is refused. The remembered dates are reset per rows array.
    void rows(zel::JsonScanner &s, int set, TFDJSONDataSet &ds)
    {
        const int fieldCount = ds.fields.size();
        s.expect('[');
        if (s.consume(']'))
            return;
        TFDJSONRowsBuilder builder(ds);
        m_moments.clear();
        m_momentOf.assign(size_t(fieldCount), -1);
        for (int f = 0; f < fieldCount; ++f)
            if (ds.fields[f].type == TFieldType::ftDate || ds.fields[f].type == TFieldType::ftDateTime) {
                m_momentOf[size_t(f)] = int(m_moments.size());
                m_moments.emplace_back();
            }
        int r = 0;
        do {
            if (s.peek() != '[') {
                s.skipValue();
                invalid(QStringLiteral("dataset %1: row %2 is not an array").arg(set).arg(r));
            }
            s.expect('[');
            int n = 0;
            if (!s.consume(']')) {
                do {
                    if (n < fieldCount)
                        cell(s, builder, ds, set, r, n);
                    else
                        s.skipValue();
                    ++n;
                } while (s.next(']'));
            }
            if (n != fieldCount)
                invalid(QStringLiteral("dataset %1: row %2 has %3 values for %4 fields").arg(set).arg(r).arg(n).arg(fieldCount));
            builder.rowDone();
            ++r;
        } while (s.next(']'));
        builder.finish();
    }

    // Whether the text is the field's last date or date-time read, whose cell is then set.
    bool repeated(int field, const char *b, const char *e, qint64 &cell) const
    {
        const LastMoment &last = m_moments[size_t(m_momentOf[size_t(field)])];
        if (e - b != last.size || std::memcmp(b, last.text, size_t(last.size)) != 0)
            return false;
        cell = last.cell;
        return true;
    }
    // Called only after a successful parse; a text longer than the 23-byte slot is not kept.
    void remember(int field, const char *b, const char *e, qint64 cell)
    {
        LastMoment &last = m_moments[size_t(m_momentOf[size_t(field)])];
        if (e - b > qsizetype(sizeof last.text))
            return;
        std::memcpy(last.text, b, size_t(e - b));
        last.size = e - b;
        last.cell = cell;
    }

    // A null fits any field. A value of the wrong JSON type is refused naming the field; fail()
    // throws through invalid(), so no case falls through to the next.
    void cell(zel::JsonScanner &s, TFDJSONRowsBuilder &column, const TFDJSONDataSet &ds, int set, int row, int field)
    {
        const auto fail = [&](const char *what) {
            invalid(QStringLiteral("Value of %1 %2").arg(where(set, row, ds, field), QLatin1String(what)));
        };
        // A value of another JSON type: checked as JSON first, then refused.
        const auto mismatch = [&](const char *what) {
            s.skipValue();
            fail(what);
        };
        const char c = s.peek();
        if (c == 'n') {
            if (s.readLiteral() != zel::JsonScanner::Literal::Null)
                s.fail("illegal value");
            column.appendNull();
            return;
        }
        const bool number = c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9');
        switch (ds.fields[field].type) {
        case TFieldType::ftInteger: {
            if (!number)
                mismatch("is not a number");
            const zel::JsonScanner::Number n = s.readNumber();
            if (!n.inRange)
                fail("is out of range");
            qint64 v = 0;
            switch (zel::JsonScanner::exactInteger(n, kMaxExactInteger, v)) {
            case zel::JsonScanner::IntegerForm::Exact: break;
            case zel::JsonScanner::IntegerForm::Fraction: fail("is not an integer");
            case zel::JsonScanner::IntegerForm::OutOfRange: fail("is out of range");
            }
            column.append(v);
            return;
        }
        case TFieldType::ftFloat: {
            if (!number)
                mismatch("is not a number");
            const zel::JsonScanner::Number n = s.readNumber();
            if (!n.inRange)
                fail("is out of range");
            // Any number in range is kept as its double, including one written without a fraction.
            column.appendReal(n.real);
            return;
        }
        case TFieldType::ftString: {
            if (c != '"')
                mismatch("is not a string");
            const char *b, *e;
            s.readStringBytes(b, e, m_buffer);
            column.appendText(b, e);
            return;
        }
        case TFieldType::ftDate: {
            if (c != '"')
                mismatch("is not a date (YYYY-MM-DD)");
            qint64 jd = 0;
            const char *b = nullptr, *e = nullptr;
            s.readStringBytes(b, e, m_buffer);
            if (repeated(field, b, e, jd)) {
                column.append(jd);
                return;
            }
            if (!parseDateBytes(b, e - b, jd))
                fail("is not a date (YYYY-MM-DD)");
            remember(field, b, e, jd);
            column.append(jd);
            return;
        }
        case TFieldType::ftDateTime: {
            if (c != '"')
                mismatch("is not a date-time (YYYY-MM-DD HH:MM:SS[.ZZZ])");
            qint64 ms = 0;
            const char *b = nullptr, *e = nullptr;
            s.readStringBytes(b, e, m_buffer);
            if (repeated(field, b, e, ms)) {
                column.append(ms);
                return;
            }
            if (!parseDateTimeBytes(b, e - b, ms))
                fail("is not a date-time (YYYY-MM-DD HH:MM:SS[.ZZZ])");
            remember(field, b, e, ms);
            column.append(ms);
            return;
        }
        case TFieldType::ftBoolean: {
            if (c != 't' && c != 'f')
                mismatch("is not a Boolean");
            // The first character is 't' or 'f' here; true stores 1 and the other literal 0.
            column.append(s.readLiteral() == zel::JsonScanner::Literal::True ? 1 : 0);
            return;
        }
        }
    }
};

} // namespace

std::unique_ptr<TFDJSONDataSets> decode(QByteArrayView text) { return TextDecoder(text).run(); }

// The value is written out as compact JSON and decoded as text, so both entry points share one set
// of checks.
std::unique_ptr<TFDJSONDataSets> decode(const QJsonValue &value)
{
    if (!value.isObject())
        invalid(QStringLiteral("not a JSON object"));
    return decode(QByteArrayView(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
}

} // namespace DataSetCodec
