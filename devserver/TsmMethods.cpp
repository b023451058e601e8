/*
 * Serves the string-named methods that the development server dispatches: call() matches the
 * method name and returns a MethodResult holding an encoded dataset list, an array of row objects,
 * a file form, text, a boolean or no value. Most data methods run a parameterised query on m_db
 * and pass the rows through buildDataSet, which converts each column by position according to a
 * FieldSpec list. Bad arguments throw MethodError with code 500 through requireDate and
 * requireNumber, and an unknown method name throws 404. When m_synthetic is above zero, payslip
 * requests for demoCpf() get generated rows instead of database rows. Painting a PDF is serialised
 * by a function-local mutex.
 */
#include "devserver/TsmMethods.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QJsonObject>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <mutex>
#include <sqlite3.h>

using zel::Database;
using zel::Params;
using zel::ResultSet;

namespace {

// Status carried by every MethodError raised for a bad argument or a failed query here; only an
// unknown method name uses 404 instead.
constexpr int kInternal = 500;

// Keeps only digit characters, so "123.456.789-09" becomes "12345678909"; text with no digits
// gives an empty string, which then matches no CPF in a query.
QString digitsOnly(const QString &text)
{
    QString d;
    for (QChar c : text)
        if (c.isDigit())
            d += c;
    return d;
}

// "YYYY-MM-DD" or "DD/MM/YYYY" -> QDate.
QDate parseDateArg(const QString &text)
{
    const QString t = text.trimmed();
    // The ISO form is tried first and day/month/year only if it fails, so "05/03/2024" gives 5
    // March 2024; if neither form matches, the returned date is invalid.
    QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    return d;
}

// Callers reformat the result as yyyy-MM-dd, so either accepted input form binds the same text; an
// invalid date throws 500 naming the argument `what` and quoting the raw text.
QDate requireDate(const QString &text, const char *what)
{
    const QDate d = parseDateArg(text);
    if (!d.isValid())
        throw MethodError{kInternal, QStringLiteral("Data inválida em %1: '%2'").arg(QLatin1String(what), text)};
    return d;
}

// The whole trimmed text must parse as a 64-bit integer: "12a", an empty string or a value too
// large for qint64 all throw 500.
qint64 requireNumber(const QString &text, const char *what)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw MethodError{kInternal, QStringLiteral("Número inválido em %1: '%2'").arg(QLatin1String(what), text)};
    return n;
}

// Null or invalid input stays null whatever the type. Date types read the first ten characters as
// yyyy-MM-dd; for example "2024-03-05 14:30:00" becomes 2024-03-05 14:30:00 UTC, and "2024-03-05"
// becomes midnight UTC.
QVariant toFieldValue(const QVariant &v, TFieldType type)
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (type) {
    case TFieldType::ftInteger: return QVariant(v.toLongLong());
    case TFieldType::ftFloat: return QVariant(v.toDouble());
    case TFieldType::ftString: return QVariant(v.toString());
    // Any nonzero integer counts as true.
    case TFieldType::ftBoolean: return QVariant(v.toLongLong() != 0);
    case TFieldType::ftDate: {
        const QString s = v.toString();
        return QVariant(QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd")));
    }
    case TFieldType::ftDateTime: {
        const QString s = v.toString();
        const QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
        QTime t(0, 0);
        // Characters 11 to 18 hold the time only when the text has at least 19 characters; a time
        // that fails to parse falls back to midnight below.
        if (s.size() >= 19)
            t = QTime::fromString(s.mid(11, 8), QStringLiteral("hh:mm:ss"));
        // An unparseable date part yields null rather than a date-time with a bogus date.
        if (!d.isValid())
            return QVariant();
        return QVariant(QDateTime(d, t.isValid() ? t : QTime(0, 0), Qt::UTC));
    }
    }
    return QVariant();
}

// Pairs a dataset column name with its field type; buildDataSet matches spec entries to query
// columns by position, not by name.
struct FieldSpec {
    const char *name;
    TFieldType type;
};

// Fields are added in spec order, then value i of each result row is converted with spec[i].type,
// so the query's select list must line up one to one with the spec. An empty result still gives a
// dataset with all its fields and zero rows.
TFDJSONDataSet buildDataSet(const QString &name, const QVector<FieldSpec> &spec, const ResultSet &rs)
{
    TFDJSONDataSet ds;
    ds.name = name;
    for (const FieldSpec &f : spec)
        ds.addField(QString::fromLatin1(f.name), f.type);
    for (const auto &row : rs.rows) {
        QVector<QVariant> out;
        out.reserve(spec.size());
        for (int i = 0; i < spec.size(); ++i)
            out.append(toFieldValue(row.value(i), spec[i].type));
        ds.addRow(out);
    }
    return ds;
}

QString kindName(int kind)
{
    switch (kind) {
    case 11: return QStringLiteral("FOLHA MENSAL");
    case 42: return QStringLiteral("RECISAO");
    case 51: return QStringLiteral("ADIANT. 13º");
    case 52: return QStringLiteral("13º SALARIO");
    case 60: return QStringLiteral("FERIAS");
    default: return QStringLiteral("TODOS");
    }
}

// Shared by payslipLines and exportPdf; its sixteen entries follow kPayslipSelect's select list in
// order. The static local is built once, on first use.
const QVector<FieldSpec> &payslipSpec()
{
    static const QVector<FieldSpec> spec = {
        {"I_EMPREGADOS", TFieldType::ftInteger}, {"CODI_EMP", TFieldType::ftInteger},
        {"DATA", TFieldType::ftDateTime},        {"I_EVENTOS", TFieldType::ftInteger},
        {"NOME_EVENTO", TFieldType::ftString},   {"TIPO_PROCES", TFieldType::ftInteger},
        {"PROV_DESC", TFieldType::ftString},     {"VALOR_INF", TFieldType::ftFloat},
        {"VALOR", TFieldType::ftFloat},          {"NOME_EMPR", TFieldType::ftString},
        {"I_DEPTO", TFieldType::ftInteger},      {"I_CARGOS", TFieldType::ftInteger},
        {"I_FILIAIS", TFieldType::ftInteger},    {"NOME_CARGO", TFieldType::ftString},
        {"CBO_2002", TFieldType::ftInteger},     {"admissao", TFieldType::ftDateTime},
    };
    return spec;
}

// Ends with a space because callers append their own where and order by clauses directly to this
// text.
const char *const kPayslipSelect =
    "select o.i_empregados, o.codi_emp, o.data, o.i_eventos, o.nome_evento, o.tipo_proces, "
    "       o.prov_desc, o.valor_inf, o.valor, e.nome_empr, e.i_depto, e.i_cargos, "
    "       e.i_filiais, e.nome_cargo, e.cbo_2002, e.admissao "
    "  from olerite o join empregados e on e.cpf = o.cpf ";

// Draws one A4 page at 300 dpi into an in-memory buffer and returns the PDF bytes. Header values
// come from row 0 only, so `lines` must hold at least one row; exportPdf checks this before
// calling.
QByteArray renderPayslipPdf(const TFDJSONDataSet &lines, const QString &employeeName, int kind)
{
    // Painting into a PDF is kept to one thread at a time.
    static std::mutex pdfMutex;
    std::lock_guard<std::mutex> lock(pdfMutex);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in this inner scope, so both are finished and destroyed
        // before the buffer is closed and its bytes are returned.
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Recibo de Pagamento de Salário"));
        pdf.setCreator(QStringLiteral("tsm-devserver"));
        QPainter p(&pdf);
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        const int w = pdf.width();
        // Integer division gives 3000 / 254 = 11 dots, so 12 * mm is 132 dots.
        const int mm = 300 * 10 / 254;   // dots per millimetre at 300 dpi
        int y = 12 * mm;

        // Reads a named field of a given row; it is used for both the header (row 0) and the line
        // loop.
        const auto v = [&](int row, const char *field) { return lines.value(row, QLatin1String(field)); };
        QFont title(QStringLiteral("DejaVu Sans"), 14, QFont::Bold);
        QFont normal(QStringLiteral("DejaVu Sans"), 9);
        QFont bold(QStringLiteral("DejaVu Sans"), 9, QFont::Bold);

        p.setFont(title);
        p.drawText(QRect(0, y, w, 10 * mm), Qt::AlignHCenter, QStringLiteral("Recibo de Pagamento de Salário"));
        y += 12 * mm;
        p.setFont(normal);
        // The competence date shown in the header is the DATA of the first row.
        const QDate data = v(0, "DATA").toDateTime().date();
        const QString header[] = {
            QStringLiteral("Empresa: %1 (%2)").arg(v(0, "NOME_EMPR").toString()).arg(v(0, "CODI_EMP").toLongLong()),
            QStringLiteral("Empregado: %1 - %2").arg(v(0, "I_EMPREGADOS").toLongLong()).arg(employeeName),
            QStringLiteral("Cargo: %1   CBO: %2   Admissão: %3")
                .arg(v(0, "NOME_CARGO").toString())
                .arg(v(0, "CBO_2002").toLongLong())
                .arg(v(0, "admissao").toDateTime().date().toString(QStringLiteral("dd/MM/yyyy"))),
            QStringLiteral("Competência: %1   Cálculo: %2")
                .arg(data.toString(QStringLiteral("dd/MM/yyyy")), kindName(kind)),
        };
        for (const QString &line : header) {
            p.drawText(QRect(0, y, w, 6 * mm), Qt::AlignLeft, line);
            y += 6 * mm;
        }
        y += 3 * mm;
        // Left edges of the code, description, reference, earnings and deductions columns.
        const int cols[] = {0, 18 * mm, 95 * mm, 120 * mm, 150 * mm};
        const QString titles[] = {QStringLiteral("Cód."), QStringLiteral("Descrição"), QStringLiteral("Ref."),
                                  QStringLiteral("Proventos"), QStringLiteral("Descontos")};
        p.setFont(bold);
        for (int c = 0; c < 5; ++c)
            p.drawText(QRect(cols[c], y, 40 * mm, 6 * mm), Qt::AlignLeft, titles[c]);
        y += 6 * mm;
        p.drawLine(0, y, w, y);
        y += 2 * mm;
        p.setFont(normal);
        double proventos = 0, descontos = 0;
        for (int r = 0; r < lines.rowCount(); ++r) {
            // Only "P" marks an earning; every other PROV_DESC value, including an empty one, is
            // drawn in the deductions column and added to the deductions total.
            const bool provento = v(r, "PROV_DESC").toString() == QLatin1String("P");
            const double valor = v(r, "VALOR").toDouble();
            (provento ? proventos : descontos) += valor;
            p.drawText(QRect(cols[0], y, 18 * mm, 6 * mm), Qt::AlignLeft, QString::number(v(r, "I_EVENTOS").toLongLong()));
            p.drawText(QRect(cols[1], y, 75 * mm, 6 * mm), Qt::AlignLeft, v(r, "NOME_EVENTO").toString());
            p.drawText(QRect(cols[2], y, 25 * mm, 6 * mm), Qt::AlignLeft, br.toString(v(r, "VALOR_INF").toDouble(), 'f', 2));
            p.drawText(QRect(provento ? cols[3] : cols[4], y, 30 * mm, 6 * mm), Qt::AlignLeft, br.toString(valor, 'f', 2));
            y += 6 * mm;
        }
        p.drawLine(0, y, w, y);
        y += 2 * mm;
        p.setFont(bold);
        p.drawText(QRect(cols[1], y, 60 * mm, 6 * mm), Qt::AlignLeft, QStringLiteral("Totais"));
        p.drawText(QRect(cols[3], y, 30 * mm, 6 * mm), Qt::AlignLeft, br.toString(proventos, 'f', 2));
        p.drawText(QRect(cols[4], y, 30 * mm, 6 * mm), Qt::AlignLeft, br.toString(descontos, 'f', 2));
        y += 8 * mm;
        // Net pay is earnings minus deductions in Brazilian number format, for example 1000.00 and
        // 250.50 give "R$ 749,50".
        p.drawText(QRect(cols[1], y, 100 * mm, 6 * mm), Qt::AlignLeft,
                   QStringLiteral("Valor líquido: R$ %1").arg(br.toString(proventos - descontos, 'f', 2)));
        p.end();
    }
    buffer.close();
    return bytes;
}

} // namespace

// Encodes through DataSetCodec so each cell has the codec's JSON form, reads the first set's
// "rows" arrays, and pairs cell f with field name f, giving one object per row keyed by field
// name.
QJsonArray rowsAsObjects(const TFDJSONDataSet &ds)
{
    const QJsonObject encoded = DataSetCodec::encode([&] {
        TFDJSONDataSets l;
        l.add(ds);
        return l;
    }());
    const QJsonObject set = encoded.value(QStringLiteral("datasets")).toArray().at(0).toObject();
    QJsonArray out;
    for (const QJsonValue &row : set.value(QStringLiteral("rows")).toArray()) {
        QJsonObject o;
        const QJsonArray cells = row.toArray();
        for (int f = 0; f < ds.fields.size(); ++f)
            o.insert(ds.fields[f].name, cells.at(f));
        out.append(o);
    }
    return out;
}

// Builds a three-element array: the bytes as a text list of decimal values such as "[37,80,68]",
// the byte count, and the name wrapped in double quotes. The quint8 cast makes byte 0xFF print as
// 255 rather than -1, and four characters per byte cover three digits plus a comma.
QJsonArray makeFileForm(const QByteArray &bytes, const QString &name)
{
    QString list;
    list.reserve(bytes.size() * 4 + 2);
    list += QLatin1Char('[');
    for (int i = 0; i < bytes.size(); ++i) {
        if (i)
            list += QLatin1Char(',');
        list += QString::number(quint8(bytes[i]));
    }
    list += QLatin1Char(']');
    return QJsonArray{list, qint64(bytes.size()), QLatin1Char('"') + name + QLatin1Char('"')};
}

// Seeds only a database with no tables at all; if any table exists nothing runs, even when every
// table is empty. The script runs in one transaction, and any exception rolls it back and is
// rethrown.
void TsmMethods::seedIfEmpty(Database &db, const QString &seedSql)
{
    const QVariant n = db.scalar(QStringLiteral("select count(*) from sqlite_master where type = 'table'"));
    if (n.toLongLong() > 0)
        return;
    db.execBatch(QStringLiteral("BEGIN;"));
    try {
        db.execBatch(seedSql);
        db.execBatch(QStringLiteral("COMMIT;"));
    } catch (...) {
        db.execBatch(QStringLiteral("ROLLBACK;"));
        throw;
    }
}

// Keeps the one-dataset list both as an object in dataSets and as its encoded JSON in value.
MethodResult TsmMethods::dataSetsResult(const TFDJSONDataSet &ds)
{
    MethodResult r;
    r.dataSets = std::make_shared<TFDJSONDataSets>();
    r.dataSets->add(ds);
    r.value = DataSetCodec::encode(*r.dataSets);
    return r;
}

TFDJSONDataSet TsmMethods::payslipLines(const QString &cpf, const QString &afterDate)
{
    // The date is checked even on the synthetic path, so a bad vData fails the same way for
    // benchmark and real requests.
    const QDate after = requireDate(afterDate, "vData");
    // Generated rows are served only for the demo CPF, and only when m_synthetic was set above
    // zero.
    if (m_synthetic > 0 && cpf == QLatin1String(demoCpf())) {
        // Generated lines for a benchmark: 40 events per month from 1990-01 on.
        TFDJSONDataSet ds;
        ds.name = QStringLiteral("OLERITE");
        for (const FieldSpec &f : payslipSpec())
            ds.addField(QString::fromLatin1(f.name), f.type);
        const QDateTime admissao(QDate(1989, 12, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < m_synthetic; ++i) {
            // Every 40 consecutive rows share one month: i = 85 falls in month 85 / 40 = 2, so
            // 1990-03-01, with event 1 + 85 % 40 = 6 and VALOR 60.25.
            const QDate d = QDate(1990, 1, 1).addMonths(i / 40);
            // Months on or before `after` are skipped, so an early date such as 1900-01-01 yields
            // all m_synthetic rows, while a later one yields fewer.
            if (d <= after)
                continue;
            const int ev = 1 + i % 40;
            // Events 31 to 40 are deductions and 1 to 30 earnings.
            const bool desc = ev > 30;
            ds.addRow({qint64(123), qint64(1), QDateTime(d, QTime(0, 0), Qt::UTC), qint64(ev),
                       QStringLiteral("EVENTO %1").arg(ev), qint64(11),
                       desc ? QStringLiteral("D") : QStringLiteral("P"), double(ev), 10.0 * ev + 0.25,
                       QStringLiteral("TIVORAN COMERCIO LTDA"), qint64(10), qint64(7), qint64(1),
                       QStringLiteral("ASSISTENTE ADMINISTRATIVO"), qint64(411010), admissao});
        }
        return ds;
    }
    // Only lines strictly after the given date are returned, ordered by date, kind and event; cpf
    // is bound exactly as passed, and call() passes it as digits only.
    const ResultSet rs = m_db.query(QString::fromLatin1(kPayslipSelect)
                                        + QStringLiteral(" where o.cpf = :cpf and o.data > :data "
                                                         " order by o.data, o.tipo_proces, o.i_eventos"),
                                    {{QStringLiteral("cpf"), cpf},
                                     {QStringLiteral("data"), after.toString(QStringLiteral("yyyy-MM-dd"))}});
    return buildDataSet(QStringLiteral("OLERITE"), payslipSpec(), rs);
}

// A null afterDate lists every signature of the CPF, while a date keeps only those strictly after
// it; call() uses the two forms for the Rec/Recebe and Get method names.
TFDJSONDataSet TsmMethods::signatures(const QString &cpf, const QString *afterDate)
{
    QString sql = QStringLiteral("select i_empregado, codi_emp, data, tipo_proces, ass_digital "
                                 "  from ass_holerite where cpf = :cpf ");
    Params params{{QStringLiteral("cpf"), cpf}};
    if (afterDate) {
        sql += QStringLiteral(" and data > :data ");
        params.append({QStringLiteral("data"), requireDate(*afterDate, "vData").toString(QStringLiteral("yyyy-MM-dd"))});
    }
    sql += QStringLiteral(" order by data, tipo_proces");
    static const QVector<FieldSpec> spec = {
        {"I_EMPREGADO", TFieldType::ftInteger}, {"CODI_EMP", TFieldType::ftInteger},
        {"DATA", TFieldType::ftDateTime},       {"TIPO_PROCES", TFieldType::ftInteger},
        {"ASS_DIGITAL", TFieldType::ftString},
    };
    return buildDataSet(QStringLiteral("ASS_HOLERITE"), spec, m_db.query(sql, params));
}

// Returns only orders numbered above afterNumPed, in ascending order, so the caller can pass the
// highest number it already holds.
TFDJSONDataSet TsmMethods::orders(const QString &cpf, qint64 afterNumPed)
{
    static const QVector<FieldSpec> spec = {
        {"NUMTRANSVENDA", TFieldType::ftInteger}, {"CODFILIAL", TFieldType::ftInteger},
        {"NUMPED", TFieldType::ftInteger},        {"DATA", TFieldType::ftDateTime},
        {"TOTAL", TFieldType::ftFloat},
    };
    return buildDataSet(QStringLiteral("PEDIDOS"), spec,
                        m_db.query(QStringLiteral("select numtransvenda, codfilial, numped, data, total "
                                                  "  from pedidos where cpf = :cpf and numped > :n order by numped"),
                                   {{QStringLiteral("cpf"), cpf}, {QStringLiteral("n"), afterNumPed}}));
}

// Items are joined to pedidos because the owning CPF is stored on the order, not on the item; the
// same numped cut-off applies.
TFDJSONDataSet TsmMethods::orderItems(const QString &cpf, qint64 afterNumPed)
{
    static const QVector<FieldSpec> spec = {
        {"NUMPED", TFieldType::ftInteger},  {"CODPROD", TFieldType::ftInteger},
        {"DESCRICAO", TFieldType::ftString}, {"QT", TFieldType::ftFloat},
        {"PVENDA", TFieldType::ftFloat},
    };
    return buildDataSet(QStringLiteral("ITEM_PEDIDOS"), spec,
                        m_db.query(QStringLiteral("select i.numped, i.codprod, i.descricao, i.qt, i.pvenda "
                                                  "  from item_pedidos i join pedidos p on p.numped = i.numped "
                                                  " where p.cpf = :cpf and i.numped > :n "
                                                  " order by i.numped, i.codprod"),
                                   {{QStringLiteral("cpf"), cpf}, {QStringLiteral("n"), afterNumPed}}));
}

// The same incremental pattern as orders, keyed on recnum.
TFDJSONDataSet TsmMethods::advances(const QString &cpf, qint64 afterRecNum)
{
    static const QVector<FieldSpec> spec = {
        {"RECNUM", TFieldType::ftInteger},     {"CODFILIAL", TFieldType::ftInteger},
        {"DTLANC", TFieldType::ftDateTime},    {"HISTORICO", TFieldType::ftString},
        {"HISTORICO1", TFieldType::ftString},  {"HISTORICO2", TFieldType::ftString},
        {"DTVENC", TFieldType::ftDateTime},    {"NUMVALE", TFieldType::ftInteger},
        {"VALOR", TFieldType::ftFloat},
    };
    return buildDataSet(QStringLiteral("ADT_SALARIO"), spec,
                        m_db.query(QStringLiteral("select recnum, codfilial, dtlanc, historico, historico1, "
                                                  "       historico2, dtvenc, numvale, valor "
                                                  "  from adiantamentos where cpf = :cpf and recnum > :n "
                                                  " order by recnum"),
                                   {{QStringLiteral("cpf"), cpf}, {QStringLiteral("n"), afterRecNum}}));
}

TFDJSONDataSet TsmMethods::employee(const QString &cpf, const QString &email)
{
    static const QVector<FieldSpec> spec = {
        {"codfilial", TFieldType::ftInteger}, {"matricula", TFieldType::ftInteger},
        {"nome", TFieldType::ftString},       {"admissao", TFieldType::ftDateTime},
        {"situacao", TFieldType::ftString},   {"usuariobd", TFieldType::ftString},
    };
    return buildDataSet(QStringLiteral("EMPREGADO"), spec,
                        m_db.query(QStringLiteral("select codfilial, matricula, nome, admissao, situacao, usuariobd "
                                                  "  from empregados "
                                                  " where cpf = :cpf and lower(trim(email)) = lower(trim(:email))"),
                                   {{QStringLiteral("cpf"), digitsOnly(cpf)}, {QStringLiteral("email"), email}}));
}

// Expects at least five arguments: CPF, company code, kind, date and the signing timestamp text.
// The reads and the insert run inside one transaction.
QString TsmMethods::sign(const QStringList &args)
{
    const QString cpf = digitsOnly(args[0]);
    const qint64 codiEmp = requireNumber(args[1], "vCodi_Emp");
    const qint64 kind = requireNumber(args[2], "vTipo_Proces");
    const QString data = requireDate(args[3], "vData").toString(QStringLiteral("yyyy-MM-dd"));
    const QString dataAss = args[4];

    zel::Transaction tx(m_db);
    const Params key{{QStringLiteral("cpf"), cpf}, {QStringLiteral("codi"), codiEmp},
                     {QStringLiteral("data"), data}, {QStringLiteral("tipo"), kind}};
    const QVariant employeeNo = m_db.scalar(
        QStringLiteral("select i_empregados from olerite where cpf = :cpf and codi_emp = :codi "
                       "   and data = :data and tipo_proces = :tipo limit 1"), key);
    // Returns before commit, so nothing is written for an unknown payslip.
    if (!employeeNo.isValid())
        return QString();   // no such payslip: nothing to sign
    const QVariant existing = m_db.scalar(
        QStringLiteral("select ass_digital from ass_holerite where cpf = :cpf and codi_emp = :codi "
                       "   and data = :data and tipo_proces = :tipo"), key);
    // Signing is idempotent: an existing code is returned unchanged and no second row is inserted.
    if (existing.isValid()) {
        tx.commit();
        return existing.toString();
    }
    // The random 64-bit number makes the MD5 code unpredictable from the key fields alone; the
    // result is 32 hexadecimal characters.
    const QByteArray source = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                  .arg(cpf).arg(codiEmp).arg(kind).arg(data, dataAss)
                                  .arg(QRandomGenerator::global()->generate64())
                                  .toUtf8();
    const QString code = QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex());
    Params insert = key;
    insert.append({QStringLiteral("emp"), employeeNo});
    insert.append({QStringLiteral("code"), code});
    insert.append({QStringLiteral("quando"), dataAss});
    m_db.exec(QStringLiteral("insert into ass_holerite (cpf, i_empregado, codi_emp, data, tipo_proces, "
                             "                          ass_digital, data_ass) "
                             "values (:cpf, :emp, :codi, :data, :tipo, :code, :quando)"),
              insert);
    tx.commit();
    return code;
}

// A kind of zero or below selects every kind on that date. No matching lines throws 500, and the
// file name uses the first line's I_EMPREGADOS followed by the raw date and kind arguments, for
// example "123-2024-03-01-11.pdf".
QJsonArray TsmMethods::exportPdf(const QStringList &args)
{
    const QString cpf = digitsOnly(args[0]);
    const QDate data = requireDate(args[1], "vData");
    const qint64 kind = requireNumber(args[2], "vTipoProcess");
    QString sql = QString::fromLatin1(kPayslipSelect)
                  + QStringLiteral(" where o.cpf = :cpf and o.data = :data ");
    Params params{{QStringLiteral("cpf"), cpf}, {QStringLiteral("data"), data.toString(QStringLiteral("yyyy-MM-dd"))}};
    if (kind > 0) {
        sql += QStringLiteral(" and o.tipo_proces = :tipo ");
        params.append({QStringLiteral("tipo"), kind});
    }
    sql += QStringLiteral(" order by o.tipo_proces, o.i_eventos");
    const TFDJSONDataSet lines = buildDataSet(QStringLiteral("OLERITE"), payslipSpec(), m_db.query(sql, params));
    if (lines.rowCount() == 0)
        throw MethodError{kInternal, QStringLiteral("Holerite não encontrado: %1, tipo %2").arg(args[1]).arg(kind)};
    const QString name = m_db.scalar(QStringLiteral("select nome from empregados where cpf = :cpf"),
                                     {{QStringLiteral("cpf"), cpf}}).toString();
    const QByteArray pdf = renderPayslipPdf(lines, name, int(kind));
    const QString fileName = QStringLiteral("%1-%2-%3.pdf")
                                 .arg(lines.value(0, QStringLiteral("I_EMPREGADOS")).toLongLong())
                                 .arg(args[1], args[2]);
    return makeFileForm(pdf, fileName);
}

QJsonArray TsmMethods::fileForm(const QString &path)
{
    // Keeps only the text after the last slash or backslash, so "C:\app\URLs.txt" is looked up as
    // "URLs.txt".
    const QString name = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    const QVariant content = m_db.scalar(QStringLiteral("select conteudo from arquivos where nome = :nome"),
                                         {{QStringLiteral("nome"), name}});
    if (!content.isValid())
        throw MethodError{kInternal, QStringLiteral("Arquivo não encontrado: %1").arg(path)};
    QString text = content.toString();
    // Stored files may hold {PORT} placeholders, which are filled with this server's port before
    // sending.
    text.replace(QStringLiteral("{PORT}"), QString::number(m_port));
    return makeFileForm(text.toUtf8(), name);
}

// The table name must be a plain identifier, while the field and the condition are inserted as
// given; only the first column is returned, with NULL as an empty string.
QString TsmMethods::lookup(const QStringList &args, bool all)
{
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QString campo = args[0].trimmed(), tabela = args[1].trimmed(), condicao = args[2].trimmed();
    if (!ident.match(tabela).hasMatch())
        throw MethodError{kInternal, QStringLiteral("Tabela inválida: '%1'").arg(tabela)};
    QString sql = QStringLiteral("select %1 from %2").arg(campo, tabela);
    if (!condicao.isEmpty())
        sql += QStringLiteral(" where ") + condicao;
    // Read-only, one statement: whatever the condition holds.
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    // Empty or whitespace-only SQL prepares with SQLITE_OK but no statement, which is why a null
    // stmt is also treated as an error.
    if (sqlite3_prepare_v2(m_db.handle(), utf8.constData(), utf8.size(), &stmt, &tail) != SQLITE_OK || !stmt) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
        sqlite3_finalize(stmt);
        throw MethodError{kInternal, msg};
    }
    // Anything but whitespace after the first statement makes the whole query refused.
    const bool extra = tail && QByteArray(tail).trimmed().size() > 0;
    if (!sqlite3_stmt_readonly(stmt) || extra) {
        sqlite3_finalize(stmt);
        throw MethodError{kInternal, QStringLiteral("Consulta não permitida")};
    }
    QStringList values;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(stmt, 0);
        values << (t ? QString::fromUtf8(reinterpret_cast<const char *>(t)) : QString());
        // With all false only the first row is read; rows are joined with ';', for example
        // "a;b;c", and no rows give an empty string.
        if (!all)
            break;
    }
    sqlite3_finalize(stmt);
    return values.join(QLatin1Char(';'));
}

// Dispatches on the exact method name, and each branch reads its arguments by position. Long and
// short names return the same data: the Recebe/Get forms as an encoded dataset list, the
// Rec/GetAssHoler forms as an array of row objects.
MethodResult TsmMethods::call(const QString &m, const QStringList &a, const QJsonValue &body)
{
    Q_UNUSED(body);
    const auto text = [](const QString &s) {
        MethodResult r;
        r.value = s;
        return r;
    };
    const auto boolean = [](bool b) {
        MethodResult r;
        r.value = b;
        return r;
    };
    const auto array = [](const QJsonArray &arr) {
        MethodResult r;
        r.value = arr;
        return r;
    };
    // Computed once from the first argument; an empty argument list gives an empty CPF.
    const QString cpf = a.isEmpty() ? QString() : digitsOnly(a[0]);

    // Answers with no value at all (hasValue false) rather than an empty one.
    if (m == QLatin1String("DataModuleCreate")) {
        MethodResult r;
        r.hasValue = false;
        return r;
    }
    if (m == QLatin1String("fArquivoParaJSON")) return array(fileForm(a[0]));
    if (m == QLatin1String("RecebeCPF")) return dataSetsResult(employee(a[0], a[1]));
    if (m == QLatin1String("RecCPF")) return array(rowsAsObjects(employee(a[0], a[1])));
    if (m == QLatin1String("RecebePedidos")) return dataSetsResult(orders(cpf, requireNumber(a[1], "vNumPed")));
    if (m == QLatin1String("RecPedidos")) return array(rowsAsObjects(orders(cpf, requireNumber(a[1], "vNumPed"))));
    if (m == QLatin1String("RecebeItem_Pedidos")) return dataSetsResult(orderItems(cpf, requireNumber(a[1], "vNumPed")));
    if (m == QLatin1String("RecItem_Pedidos")) return array(rowsAsObjects(orderItems(cpf, requireNumber(a[1], "vNumPed"))));
    if (m == QLatin1String("RecebeCorren")) return dataSetsResult(advances(cpf, requireNumber(a[1], "vRecNum")));
    if (m == QLatin1String("RecCorren")) return array(rowsAsObjects(advances(cpf, requireNumber(a[1], "vRecNum"))));
    if (m == QLatin1String("RecebeOlerite")) return dataSetsResult(payslipLines(cpf, a[1]));
    if (m == QLatin1String("RecOlerite")) return array(rowsAsObjects(payslipLines(cpf, a[1])));
    if (m == QLatin1String("RecebeAssHolerite")) return dataSetsResult(signatures(cpf, &a[1]));
    if (m == QLatin1String("RecAssHolerite")) return array(rowsAsObjects(signatures(cpf, &a[1])));
    if (m == QLatin1String("GetAssHolerite")) return dataSetsResult(signatures(cpf, nullptr));
    if (m == QLatin1String("GetAssHoler")) return array(rowsAsObjects(signatures(cpf, nullptr)));
    if (m == QLatin1String("ExportPDF")) return array(exportPdf(a));
    if (m == QLatin1String("AssHolerite") || m == QLatin1String("AssHoler")) return text(sign(a));
    // True when at least one matching order has a nonzero cancelado.
    if (m == QLatin1String("VerificaPedidos") || m == QLatin1String("VerifPedidos"))
        return boolean(m_db.scalar(QStringLiteral("select count(*) from pedidos where numtransvenda = :n and cancelado <> 0"),
                                   {{QStringLiteral("n"), requireNumber(a[0], "vNumTransVenda")}}).toLongLong() > 0);
    if (m == QLatin1String("VerificaCorren") || m == QLatin1String("VerifCorren"))
        return boolean(m_db.scalar(QStringLiteral("select count(*) from adiantamentos where numvale = :n and cancelado <> 0"),
                                   {{QStringLiteral("n"), requireNumber(a[0], "vNumVale")}}).toLongLong() > 0);
    // True if any signature exists for that CPF on that date, whatever its kind.
    if (m == QLatin1String("verificaAss"))
        return boolean(m_db.scalar(QStringLiteral("select count(*) from ass_holerite where cpf = :cpf and data = :data"),
                                   {{QStringLiteral("cpf"), cpf},
                                    {QStringLiteral("data"), requireDate(a[1], "vData").toString(QStringLiteral("yyyy-MM-dd"))}})
                           .toLongLong() > 0);
    if (m == QLatin1String("RecebeURLs")) return array(fileForm(QStringLiteral("URLs.txt")));
    if (m == QLatin1String("MD5"))
        return text(QString::fromLatin1(QCryptographicHash::hash(a[0].toUtf8(), QCryptographicHash::Md5).toHex()));
    if (m == QLatin1String("EchoString")) return text(a[0]);
    if (m == QLatin1String("ReverseString")) {
        QString r;
        for (auto it = a[0].crbegin(); it != a[0].crend(); ++it)
            r += *it;
        return text(r);
    }
    if (m == QLatin1String("BuscaValor")) return text(lookup(a, false));
    if (m == QLatin1String("BuscaValores")) return text(lookup(a, true));
    // Any name not matched above, including a wrong letter case, ends here with 404.
    throw MethodError{404, QStringLiteral("TSM.%1 não encontrado").arg(m)};
}
