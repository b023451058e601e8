// The local database: schema, stored forms of bound values, transactions, the data
// module's start-up and its failures, and the backup.
#include "support/TestSupport.h"
#include "store/DM.h"
#include "store/DatabaseImage.h"
#include "store/Schema.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace zeltest;

class TestStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test.
    void initTestCase() { configureTestApplication(); }

    void schemaOnNewDatabase();
    void newFileIsBuiltAsideAndPutInPlace_data();
    void newFileIsBuiltAsideAndPutInPlace();
    void imageIsWhatTheSchemaMakes();
    void secondStartKeepsRows();
    void olderTableShapeIsKept();
    void failingSchemaStatementLeavesNoSchema_data();
    void failingSchemaStatementLeavesNoSchema();
    void storedForms_data();
    void storedForms();
    void dateColumnsReadBackAsDates();
    void dateTextsReadAsByTheFormatParser_data();
    void dateTextsReadAsByTheFormatParser();
    void cursorReadsRowByRow();
    void cursorsReuseTheirStatements();
    void conflictRollsBackWholeTransaction();
    void transactionGuardRollsBackUnlessCommitted();
    void duplicateBranchRejected();
    void folderCannotBeCreated();
    void fileIsNotADatabase();
    void backupCopiesAndReconnects();
    void usuariosEditAndPost();
};

// An empty home gets a new Ryl.db with six tables and six named indexes. TDM raises no dialog,
// creates the documents folder, and opens Usuarios with no rows.
void TestStore::schemaOnNewDatabase()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    QVERIFY(QFile::exists(home.dbDir() + "Ryl.db"));
    QCOMPARE(dm.vDirLocalDB(), home.dbDir());
    QCOMPARE(dm.vDirLocalPDF(), home.documentsDir());
    // Exactly one trailing slash, so a file name appended to the folder gives a single separator
    // and not two.
    QVERIFY(dm.vDirLocalPDF().endsWith("/") && !dm.vDirLocalPDF().endsWith("//"));
    QVERIFY(QDir(dm.vDirLocalPDF()).exists());
    QVERIFY(dialogs.all().isEmpty());
    QVERIFY(dm.Usuarios->Active());
    QCOMPARE(dm.Usuarios->RecordCount(), 0);

    // The type is put into the query text, so names("table") and names("index") return the objects
    // of that kind, sorted by name.
    const auto names = [&](const char *type) {
        QStringList out;
        for (const auto &r : dm.DBZel.query(QString("select name from sqlite_master where type = '%1' order by name").arg(type)).rows)
            out << r[0].toString();
        return out;
    };
    QCOMPARE(names("table"), QStringList({"ADT_SALARIO", "ASS_HOLERITE", "ITEM_PEDIDOS", "OLERITE", "PEDIDOS", "USUARIO"}));
    QStringList indexes;
    // SQLite names the indexes it makes for UNIQUE and PRIMARY KEY constraints sqlite_autoindex_…,
    // so these are dropped and only the schema's own named indexes are compared.
    for (const QString &n : names("index"))
        if (!n.startsWith("sqlite_autoindex"))
            indexes << n;
    QCOMPARE(indexes, QStringList({"IND_ASS_HOL_DATA", "IND_DATA", "IND_DTVENC", "IND_ITEM_PEDIDOS_NUMPED",
                                   "IND_PED_NUMPED", "IND_TIPO_PROCES"}));

    // Declared types decide affinities; none is an INTEGER primary key (rowid alias).
    const QHash<QString, QString> expected = {
        {"USUARIO", "CODFILIAL:NUMBER MATRICULA:NUMBER NOME:VARCHAR2(60) CPF:VARCHAR2(20) DTADMISSAO:DATE SITUACAO:VARCHAR2(1) USUARIO:VARCHAR2(20) SENHA:VARCHAR2(32) EMAIL:VARCHAR2(50)"},
        {"ITEM_PEDIDOS", "NUMPED:NUMBER CODPROD:NUMBER DESCRICAO:VARCHAR2(45) QT:FLOAT PVENDA:FLOAT"},
        {"PEDIDOS", "NUMTRANSVENDA:NUMBER CODFILIAL:NUMBER NUMPED:NUMBER DATA:DATE TOTAL:NUMBER(10, 2)"},
        {"ADT_SALARIO", "RECNUM:NUMBER(10) CODFILIAL:NUMBER(2) DTLANC:DATE HISTORICO:VARCHAR2(45) HISTORICO1:VARCHAR2(45) HISTORICO2:VARCHAR2(45) DTVENC:DATE NUMVALE:NUMBER(10) VALOR:NUMBER(10, 2)"},
        {"OLERITE", "I_EMPREGADOS:NUMBER CODI_EMP:NUMBER DATA:DATE I_EVENTOS:NUMBER NOME_EVENTO:VARCHAR2(100) TIPO_PROCES:NUMBER PROV_DESC:VARCHAR2(1) VALOR_INF:NUMBER(10, 2) VALOR:NUMBER(10, 2) NOME_EMPR:VARCHAR2(100) I_DEPTO:NUMBER I_CARGOS:NUMBER I_FILIAIS:NUMBER NOME_CARGO:VARCHAR2(100) CBO_2002:NUMBER DATA_ADMI:DATE ASS_DIGITAL:VARCHAR2(60)"},
        {"ASS_HOLERITE", "I_EMPREGADO:NUMBER CODI_EMP:NUMBER DATA:DATE TIPO_PROCES:NUMBER ASS_DIGITAL:NVARCHAR(60)"},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QStringList cols;
        for (const auto &r : dm.DBZel.query(QString("pragma table_info(%1)").arg(it.key())).rows)
            cols << r[1].toString() + ":" + r[2].toString();
        QCOMPARE(cols.join(' '), it.value());
    }
    // A text primary key value is not coerced into the rowid.
    dm.DBZel.exec("insert into pedidos (numtransvenda, numped) values (9000000000, '7')");
    // NUMBER gives the column numeric affinity, so the text '7' is stored as the integer 7.
    QCOMPARE(dm.DBZel.scalar("select typeof(numped) from pedidos").toString(), QString("integer"));
    // 9000000000 went into numtransvenda; a rowid different from it shows that the value did not
    // become the row's rowid.
    QVERIFY(dm.DBZel.scalar("select rowid from pedidos").toLongLong() != 9000000000LL);
}

// leftOver is written to Ryl.db.new before the call. A null sql selects the image path. made says
// whether a file should come out of the call.
void TestStore::newFileIsBuiltAsideAndPutInPlace_data()
{
    QTest::addColumn<QByteArray>("leftOver");   // a file aside from a start cut short
    QTest::addColumn<QString>("sql");              // none: the build's image of a new file
    QTest::addColumn<bool>("made");
    const QString schema = zel::schemaText();
    // The explicit length of 24 keeps the NUL that ends the 16-byte SQLite header text, followed
    // by the seven letters of "garbage" and the closing NUL. The file looks like a start that was
    // cut off partway.
    const QByteArray halfWritten("SQLite format 3\0garbage", 24);
    QTest::newRow("new") << QByteArray() << schema << true;
    QTest::newRow("half-written file aside") << halfWritten << schema << true;
    QTest::newRow("failing statement") << QByteArray() << schema + ";create table [USUARIO](x)" << false;
    QTest::newRow("image") << QByteArray() << QString() << true;
    QTest::newRow("image, half-written file aside") << halfWritten << QString() << true;
}

// A new file is made whole under another name and renamed into place: the name holds
// no file or a complete one, in write-ahead-log mode.
void TestStore::newFileIsBuiltAsideAndPutInPlace()
{
    QFETCH(QByteArray, leftOver);
    QFETCH(QString, sql);
    QFETCH(bool, made);
    QTemporaryDir dir;
    const QString file = dir.filePath("Ryl.db");
    if (!leftOver.isEmpty()) {
        QFile aside(file + ".new");
        QVERIFY(aside.open(QIODevice::WriteOnly));
        // The QFile closes when it leaves this block, so the leftover is fully on disk before
        // creation starts.
        aside.write(leftOver);
    }
    bool raised = false;
    try {
        if (sql.isNull())
            zel::createDatabaseFileFromImage(file, zel::newDatabaseImage());
        else
            zel::createDatabaseFile(file, sql);
    } catch (const zel::SqlError &e) {
        raised = true;
        QVERIFY2(e.message().contains("USUARIO"), qPrintable(e.message()));
    }
    // An exception is expected exactly when made is false.
    QCOMPARE(raised, !made);
    // On success the folder holds Ryl.db alone: no .new file, no -wal or -shm file. On failure it
    // holds nothing at all, not even the leftover or a partial Ryl.db.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), made ? QStringList({"Ryl.db"}) : QStringList());
    if (!made)
        return;
    zel::Database db;
    db.open(file);
    // WAL mode is recorded in the file itself, so a plain open reports "wal".
    QCOMPARE(db.scalar("pragma journal_mode").toString(), QString("wal"));
    QCOMPARE(db.scalar("pragma integrity_check").toString(), QString("ok"));
    QCOMPARE(db.scalar("select count(*) from sqlite_master where type = 'table'").toInt(), 6);
}

// The build's image of a new file is what the schema makes: the same objects, each
// from the same statement, in the same journal mode and page size, and nothing else.
void TestStore::imageIsWhatTheSchemaMakes()
{
    // The same database is built twice, once from schemaText() and once from the built-in image.
    // The two are described the same way and compared line for line.
    QTemporaryDir dir;
    const QString fromSql = dir.filePath("sql.db"), fromImage = dir.filePath("image.db");
    zel::createDatabaseFile(fromSql, zel::schemaText());
    const QByteArray image = zel::newDatabaseImage();
    // The first 16 bytes of every SQLite file are this header text.
    QVERIFY(image.startsWith(QByteArray("SQLite format 3\0", 16)));
    zel::createDatabaseFileFromImage(fromImage, image);
    auto describe = [](const QString &file) {
        zel::Database db;
        db.open(file);
        QStringList out;
        for (const char *pragma : {"journal_mode", "page_size", "user_version", "application_id", "integrity_check"})
            out << QString("%1=%2").arg(pragma, db.scalar(QString("pragma ") + pragma).toString());
        // Sorting by type and then name makes the order independent of the order in which the
        // objects were created. Each line carries the object's creating statement, so a changed
        // column or index definition also differs.
        const zel::ResultSet rows = db.query("select type, name, tbl_name, sql from sqlite_master order by type, name");
        for (const auto &row : rows.rows)
            out << row[0].toString() + ' ' + row[1].toString() + ' ' + row[2].toString() + ' ' + row[3].toString();
        return out;
    };
    const QStringList expected = describe(fromSql);
    QCOMPARE(expected.size(), 5 + 18);
    QCOMPARE(describe(fromImage), expected);
}

// The first TDM is destroyed at the end of its block, so the second one opens the same existing
// file. It keeps the row, adds no tables, and raises no dialog.
void TestStore::secondStartKeepsRows()
{
    TempHome home;
    DialogRecorder dialogs;
    {
        TDM dm;
        dm.DBZel.exec("insert into usuario (codfilial, matricula, usuario, senha, cpf) values (1, 123, 'ABC', 'X', '1')");
    }
    TDM dm;
    QCOMPARE(dm.Usuarios->RecordCount(), 1);
    QCOMPARE(dm.DBZel.scalar("select count(*) from sqlite_master where type = 'table'").toInt(), 6);
    QVERIFY(dialogs.all().isEmpty());
}

// An older OLERITE with three columns already exists. TDM opens without a dialog, leaves that
// table at three columns, and still adds the other five tables to reach six.
void TestStore::olderTableShapeIsKept()
{
    TempHome home;
    DialogRecorder dialogs;
    QDir().mkpath(home.dbDir());
    execSql(home.dbDir() + "Ryl.db", "create table [OLERITE]([CODI_EMP] NUMBER, [DATA] DATE, [TIPO_PROCES] NUMBER)");
    TDM dm;
    QVERIFY2(dialogs.all().isEmpty(), qPrintable(dialogs.all().join('|')));
    // table_info returns one row per column, so a size of 3 means no columns were added.
    QCOMPARE(dm.DBZel.query("pragma table_info(OLERITE)").size(), 3);
    QCOMPARE(dm.DBZel.scalar("select count(*) from sqlite_master where type = 'table'").toInt(), 6);
}

// Each row names the blocking table to create beforehand; the row name says which schema statement
// it makes fail.
void TestStore::failingSchemaStatementLeavesNoSchema_data()
{
    QTest::addColumn<QString>("blocker");
    // A table holding the name of one of the schema's indexes makes that statement fail.
    QTest::newRow("seventh statement") << "IND_DTVENC";
    QTest::newRow("last statement") << "IND_ASS_HOL_DATA";
}

// The blocked start raises exactly one warning, with the connection-error prefix and the blocker's
// name. The connection stays open with no transaction left behind.
void TestStore::failingSchemaStatementLeavesNoSchema()
{
    QFETCH(QString, blocker);
    TempHome home;
    DialogRecorder dialogs;
    QDir().mkpath(home.dbDir());
    execSql(home.dbDir() + "Ryl.db", QString("create table [%1](x)").arg(blocker));
    TDM dm;
    QCOMPARE(dialogs.warnings().size(), 1);
    QVERIFY2(dialogs.warnings()[0].startsWith("Erro ao conectar ao Banco de Dados !!! ")
                 && dialogs.warnings()[0].contains(blocker),
             qPrintable(dialogs.warnings()[0]));
    QVERIFY(dm.DBZel.isOpen());
    QVERIFY(!dm.DBZel.inTransaction());
    // None of the statements before the failing one is kept.
    QCOMPARE(dm.DBZel.scalar("select group_concat(name) from sqlite_master").toString(), blocker);
    // With no USUARIO table, Usuarios is not opened.
    QVERIFY(!dm.Usuarios->Active());
}

// Each row binds one value into one OLERITE column and gives the typeof and text form expected
// back. Under the numeric affinity of NUMBER columns, the real 3.0 is stored as the integer 3 and
// the text "105" as 105, while "abc" stays text. Dates are stored as ISO text. A midnight
// date-time is stored as the bare date, and a time with milliseconds as "2019-05-01 10:30:05.007".
void TestStore::storedForms_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");

    QTest::newRow("integer") << "i_eventos" << QVariant(int(-42)) << "integer" << "-42";
    QTest::newRow("real") << "valor" << QVariant(1250.5) << "real" << "1250.5";
    QTest::newRow("whole real in numeric column") << "valor" << QVariant(3.0) << "integer" << "3";
    QTest::newRow("numeric text in numeric column") << "i_eventos" << QVariant(QString("105")) << "integer" << "105";
    QTest::newRow("other text in numeric column") << "i_eventos" << QVariant(QString("abc")) << "text" << "abc";
    QTest::newRow("text") << "nome_evento" << QVariant(QString("SALÁRIO")) << "text" << "SALÁRIO";
    QTest::newRow("date") << "data" << QVariant(QDate(2019, 5, 1)) << "text" << "2019-05-01";
    QTest::newRow("date-time at midnight") << "data" << QVariant(QDateTime(QDate(2019, 5, 1), QTime(0, 0))) << "text" << "2019-05-01";
    QTest::newRow("date-time with time") << "data" << QVariant(QDateTime(QDate(2019, 5, 1), QTime(10, 30, 5, 7))) << "text" << "2019-05-01 10:30:05.007";
    // 1899-12-30 is stored like any other date, with no special case.
    QTest::newRow("zero date") << "data_admi" << QVariant(QDate(1899, 12, 30)) << "text" << "1899-12-30";
    QTest::newRow("null") << "nome_evento" << QVariant() << "null" << "";
}

void TestStore::storedForms()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, type);
    QFETCH(QString, text);
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    // The key is "V" while the SQL says :v, so this test also relies on parameter names matching
    // regardless of case.
    dm.DBZel.exec(QString("insert into olerite (%1) values (:v)").arg(column), {{"V", value}});
    // Casting to text shows the stored form. ifnull turns NULL into '', so the null row compares
    // against an empty expected text.
    const auto rs = dm.DBZel.query(QString("select typeof(%1), ifnull(cast(%1 as text), '') from olerite").arg(column));
    QCOMPARE(rs.rows[0][0].toString(), type);
    QCOMPARE(rs.rows[0][1].toString(), text);
}

// Columns declared DATE read back as QDate or QDateTime. HISTORICO is VARCHAR2, so its date-shaped
// text stays a QString.
void TestStore::dateColumnsReadBackAsDates()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into adt_salario (recnum, dtlanc, dtvenc, historico) values (1, :a, :b, :c)",
                  {{"a", QDate(2019, 7, 10)}, {"b", QDateTime(QDate(2019, 7, 20), QTime(8, 0))}, {"c", QString("2019-07-01")}});
    const auto rs = dm.DBZel.query("select dtlanc, dtvenc, historico from adt_salario");
    // "DTLANC" and "dtlanc" find the same column, so lookup by name ignores case.
    QCOMPARE(rs.value(0, "DTLANC").metaType().id(), int(QMetaType::QDate));
    QCOMPARE(rs.value(0, "dtlanc").toDate(), QDate(2019, 7, 10));
    QCOMPARE(rs.value(0, "dtvenc").toDateTime(), QDateTime(QDate(2019, 7, 20), QTime(8, 0)));
    QCOMPARE(rs.value(0, "historico").metaType().id(), int(QMetaType::QString));
    // A date written as a date-time at midnight equals the same date written as a date.
    dm.DBZel.exec("insert into ass_holerite (codi_emp, data, tipo_proces) values (1, :d, 11)",
                  {{"d", QDateTime(QDate(2019, 7, 1), QTime(0, 0))}});
    // This matches because a midnight date-time and the bare date are both stored as "2019-07-01",
    // as storedForms shows.
    QCOMPARE(dm.DBZel.scalar("select count(*) from ass_holerite where data = :d", {{"d", QDate(2019, 7, 1)}}).toInt(), 1);
}

namespace {
// A DATE column's text read with the format parser alone.
QVariant parserReading(const QString &text)
{
    // Length alone chooses the format. Ten characters means a date only, for example "2019-05-01"
    // → QDate. "2019-5-011" is also ten long, so it only ever gets the date format.
    if (text.size() == 10) {
        const QDate d = QDate::fromString(text, "yyyy-MM-dd");
        if (d.isValid())
            return d;
    } else {
        // The millisecond format is tried first. "2019-05-01 10:30:05" fails it and matches the
        // second format, giving a QDateTime.
        QDateTime dt = QDateTime::fromString(text, "yyyy-MM-dd hh:mm:ss.zzz");
        if (!dt.isValid())
            dt = QDateTime::fromString(text, "yyyy-MM-dd hh:mm:ss");
        if (dt.isValid())
            return dt;
    }
    // Text that fits neither form comes back unchanged as a QString, so "2019-02-29" stays text.
    return text;
}
} // namespace

// Rows with a fixed type state a known result. Rows whose outcome depends on Qt's own parsing take
// their type from parserReading, so the database read is held to agree with the parser rather than
// to a guessed answer.
void TestStore::dateTextsReadAsByTheFormatParser_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    const int date = QMetaType::QDate, dateTime = QMetaType::QDateTime, text = QMetaType::QString;
    QTest::newRow("date") << "2019-05-01" << date;
    QTest::newRow("leap day") << "2020-02-29" << date;
    // 2019 is not a leap year, so there is no 29 February.
    QTest::newRow("leap day of a common year") << "2019-02-29" << text;
    // 1900 is divisible by 100 but not by 400, so it is not a leap year. 2000 on the next row is.
    QTest::newRow("leap day of 1900") << "1900-02-29" << text;
    QTest::newRow("leap day of 2000") << "2000-02-29" << date;
    QTest::newRow("zero date") << "1899-12-30" << date;
    QTest::newRow("month 13") << "2019-13-01" << text;
    QTest::newRow("month 0") << "2019-00-10" << text;
    QTest::newRow("April 31") << "2019-04-31" << text;
    QTest::newRow("day 0") << "2019-04-00" << text;
    QTest::newRow("year 0") << "0000-01-01" << int(parserReading("0000-01-01").typeId());
    QTest::newRow("year 1") << "0001-01-01" << date;
    QTest::newRow("with milliseconds") << "2019-05-01 10:30:05.007" << dateTime;
    QTest::newRow("without milliseconds") << "2019-05-01 10:30:05" << dateTime;
    QTest::newRow("end of day") << "2019-12-31 23:59:59.999" << dateTime;
    QTest::newRow("hour 24") << "2019-05-01 24:00:00" << int(parserReading("2019-05-01 24:00:00").typeId());
    QTest::newRow("minute 60") << "2019-05-01 10:60:00" << text;
    QTest::newRow("second 60") << "2019-05-01 10:30:60.000" << text;
    QTest::newRow("time on an invalid day") << "2019-02-30 10:30:05" << int(parserReading("2019-02-30 10:30:05").typeId());
    QTest::newRow("trailing garbage on a date") << "2019-05-01x" << text;
    QTest::newRow("trailing garbage on a time") << "2019-05-01 10:30:05.007x" << text;
    QTest::newRow("garbage in the milliseconds") << "2019-05-01 10:30:05.0a7" << text;
    QTest::newRow("T separator") << "2019-05-01T10:30:05" << int(parserReading("2019-05-01T10:30:05").typeId());
    QTest::newRow("one-digit milliseconds") << "2019-05-01 10:30:05.7" << int(parserReading("2019-05-01 10:30:05.7").typeId());
    QTest::newRow("short month and day") << "2019-5-1" << int(parserReading("2019-5-1").typeId());
    QTest::newRow("short fields, ten long") << "2019-5-011" << int(parserReading("2019-5-011").typeId());
    QTest::newRow("slashes") << "2019/05/01" << text;
    QTest::newRow("letters") << "abcd-ef-gh" << text;
    QTest::newRow("leading space") << " 2019-05-01" << int(parserReading(" 2019-05-01").typeId());
    QTest::newRow("signed year") << "+019-05-01" << int(parserReading("+019-05-01").typeId());
    QTest::newRow("wide digits") << QString::fromUtf8("２０１９-05-01") << int(parserReading(QString::fromUtf8("２０１９-05-01")).typeId());
    QTest::newRow("empty") << "" << text;
}

// The same text goes into DTLANC, declared DATE, and into HISTORICO, declared VARCHAR2, so only
// the declared type differs between the two reads.
void TestStore::dateTextsReadAsByTheFormatParser()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into adt_salario (recnum, dtlanc, historico) values (1, :t, :t)", {{"t", text}});
    const auto rs = dm.DBZel.query("select dtlanc, historico from adt_salario");
    const QVariant read = rs.rows[0][0];
    const QVariant expected = parserReading(text);
    QCOMPARE(read.typeId(), type);
    QCOMPARE(read.typeId(), expected.typeId());
    QCOMPARE(read, expected);
    // QDateTime equality compares instants, so the time of day is compared on its own to pin the
    // clock fields as well.
    if (type == QMetaType::QDateTime)
        QCOMPARE(read.toDateTime().time(), expected.toDateTime().time());
    // A column not declared DATE keeps the text.
    QCOMPARE(rs.rows[0][1], QVariant(text));
    // So does the read connection.
    QCOMPARE(dm.Leitura().query("select dtlanc from adt_salario").rows[0][0], expected);
    // A cursor reads the same values; its dates are those of the values.
    zel::Cursor rows(dm.Leitura(), "select dtlanc, historico from adt_salario");
    // The column name given in upper case finds index 0, so the cursor's lookup also ignores case.
    QCOMPARE(rows.column("DTLANC"), 0);
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0), expected);
    QCOMPARE(rows.value(1), QVariant(text));
    QCOMPARE(rows.date(0), expected.toDate());
    // On a text column, date() gives what QVariant's own text-to-date conversion gives.
    QCOMPARE(rows.date(1), QVariant(text).toDate());
    QVERIFY(!rows.next());
}

// Both inserted rows have codfilial 2, so the filter keeps both. The cursor is compared cell by
// cell against a one-shot query of the same SQL.
void TestStore::cursorReadsRowByRow()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into pedidos values (1, 2, 70001, '2019-07-31', 10.5), (2, 2, 70002, null, 3)");
    const QString sql = "select numped, data, total from pedidos where codfilial = :f order by numped";
    const zel::ResultSet expected = dm.Leitura().query(sql, {{"f", 2}});
    zel::Cursor rows(dm.Leitura(), sql, {{"f", 2}});
    const int total = rows.column("TOTAL");
    // TOTAL is the third column of the select list, at index 2.
    QCOMPARE(total, 2);
    int r = 0;
    for (; rows.next(); ++r)
        for (int c = 0; c < rows.columnCount(); ++c)
            QCOMPARE(rows.value(c), expected.rows[r][c]);
    QCOMPARE(r, 2);
    // The connection stays locked for other threads while the cursor lives.
    std::recursive_mutex &lock = dm.Leitura().mutex();
    bool free = true;
    std::thread([&] {
        free = lock.try_lock();
        if (free)
            lock.unlock();
    }).join();
    QVERIFY(!free);
    // The expected texts are the messages of the errors that are thrown, for an unknown field name
    // and for a binding with no matching parameter.
    QCOMPARE(errorOf([&] { rows.column("nenhuma"); }), QString("Field 'nenhuma' not found"));
    QCOMPARE(errorOf([&] { zel::Cursor(dm.Leitura(), "select * from pedidos where numped = :x", {{"y", 1}}); }),
             QString("Parameter 'y' not found"));
}

// Cursors over the same text share one prepared statement: each starts from the first
// row with its own bindings, one left half-read keeps no snapshot, two can be open at
// once, and a change of the table's shape since the last use is not read with the
// columns resolved before it.
void TestStore::cursorsReuseTheirStatements()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into pedidos values (1, 2, 70001, '2019-07-31', 10.5), (2, 2, 70002, null, 3), (3, 5, 70003, null, 1)");
    zel::Database &db = dm.Leitura();
    const QString sql = "select numped from pedidos where codfilial = :f or numped = :n order by numped";
    // Each call opens a new cursor on the same SQL text and collects the first column as integers.
    auto read = [&](const zel::Params &params) {
        QList<qint64> got;
        zel::Cursor rows(db, sql, params);
        while (rows.next())
            got << rows.integer(0);
        return got;
    };
    // f=2 matches 70001 and 70002, and n=70003 adds the third row.
    QCOMPARE(read({{"f", 2}, {"n", 70003}}), (QList<qint64>{70001, 70002, 70003}));
    // A parameter left out this time is NULL again, not the last value bound.
    QCOMPARE(read({{"f", 2}}), (QList<qint64>{70001, 70002}));
    QCOMPARE(read({{"n", 70003}}), (QList<qint64>{70003}));
    {
        // half stays positioned on its first row while a second cursor on the same text runs to
        // the end. half then continues at its own second row.
        zel::Cursor half(db, sql, {{"f", 2}});
        QVERIFY(half.next());
        // The same text again while the first is open.
        QCOMPARE(read({{"f", 5}}), (QList<qint64>{70003}));
        QCOMPARE(half.integer(0), 70001);
        QVERIFY(half.next());
        QCOMPARE(half.integer(0), 70002);
    }
    // A cursor given up half-way leaves the connection reading what is committed now.
    {
        zel::Cursor half(db, sql, {{"f", 2}});
        QVERIFY(half.next());
    }
    // The write goes through DBZel. The Leitura read that follows sees 70004, so the cursor given
    // up earlier left no old snapshot open.
    dm.DBZel.exec("insert into pedidos values (4, 2, 70004, null, 2)");
    QCOMPARE(read({{"f", 2}}), (QList<qint64>{70001, 70002, 70004}));
    const auto before = db.dataVersion();
    dm.DBZel.exec("insert into pedidos values (5, 2, 70005, null, 2)");
    // A commit on the other connection changes the reading connection's data version.
    QVERIFY(db.dataVersion() != before);

    // A failed binding gives the statement back in a usable state.
    QCOMPARE(errorOf([&] { zel::Cursor(db, sql, {{"f", 2}, {"x", 1}}); }), QString("Parameter 'x' not found"));
    QCOMPARE(read({{"n", 70001}}), (QList<qint64>{70001}));

    // The table's shape changes on the other connection after a first use.
    const QString all = "select * from pedidos where numped = :n";
    {
        zel::Cursor rows(db, all, {{"n", 70001}});
        QVERIFY(rows.next());
    }
    // The column is added through the other connection after this text has already been read once.
    dm.DBZel.execBatch("alter table pedidos add column obs varchar2(10)");
    {
        zel::Cursor rows(db, all, {{"n", 70001}});
        const auto error = [&] {
            try {
                rows.next();
            } catch (const zel::SqlError &e) {
                return e.code();
            }
            return 0;
        }();
        // The cursor opened after the change reports the changed schema from next() instead of
        // reading with the old columns.
        QCOMPARE(error, 17); // SQLITE_SCHEMA
    }
    zel::Cursor rows(db, all, {{"n", 70001}});
    // PEDIDOS had five columns at indexes 0 to 4, so the appended obs lands at index 5.
    QCOMPARE(rows.column("obs"), 5);
    QVERIFY(rows.next());
    QCOMPARE(rows.integer(rows.column("numped")), 70001);

    // The connection closed and reopened while a cursor is still open: the new one
    // reads, and the old cursor's statement goes with the old connection.
    const QString path = db.path();
    // rows is still open here. Reopening read-only must still serve a new cursor on an existing
    // text.
    db.close();
    db.open(path, zel::Database::Mode::ReadOnly);
    QCOMPARE(read({{"f", 5}}), (QList<qint64>{70003}));
}

// numtransvenda 1 is committed outside the transaction. The third insert in the transaction
// repeats it and fails.
void TestStore::conflictRollsBackWholeTransaction()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into pedidos (numtransvenda, numped) values (1, 10)");
    dm.DBZel.startTransaction();
    dm.DBZel.exec("insert into pedidos (numtransvenda, numped) values (2, 11)");
    dm.DBZel.exec("insert into pedidos (numtransvenda, numped) values (3, 12)");
    QVERIFY_THROWS_EXCEPTION(zel::SqlError, dm.DBZel.exec("insert into pedidos (numtransvenda, numped) values (1, 13)"));
    // The failure ends the transaction, so both earlier inserts in it are undone and the count
    // stays at 1.
    QVERIFY(!dm.DBZel.inTransaction());
    dm.DBZel.rollback(); // nothing open: no error
    QCOMPARE(dm.DBZel.scalar("select count(*) from pedidos").toInt(), 1);
}

void TestStore::transactionGuardRollsBackUnlessCommitted()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    try {
        // t is destroyed during unwinding without commit(), so the insert is rolled back.
        zel::Transaction t(dm.DBZel);
        dm.DBZel.exec("insert into pedidos (numtransvenda) values (5)");
        throw zel::Error("boom");
    } catch (const zel::Error &) {
    }
    QCOMPARE(dm.DBZel.scalar("select count(*) from pedidos").toInt(), 0);
    {
        zel::Transaction t(dm.DBZel);
        dm.DBZel.exec("insert into pedidos (numtransvenda) values (6)");
        // After commit() the destructor keeps the row, and no transaction stays open.
        t.commit();
    }
    QCOMPARE(dm.DBZel.scalar("select count(*) from pedidos").toInt(), 1);
    QVERIFY(!dm.DBZel.inTransaction());
}

// The second row repeats codfilial 1 with a different matricula and is rejected, so codfilial
// alone must be unique.
void TestStore::duplicateBranchRejected()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into usuario (codfilial, matricula) values (1, 1)");
    try {
        dm.DBZel.exec("insert into usuario (codfilial, matricula) values (1, 2)");
        QFAIL("a second row with the same branch was accepted");
    } catch (const zel::SqlError &e) {
        QVERIFY2(e.message().contains("UNIQUE constraint failed"), qPrintable(e.message()));
    }
}

// A regular file at .local/share stops any folder from being made below it. This yields one
// warning with the connection prefix plus some detail, and one message about opening usuario.
// Usuarios stays empty and closed, and the connection stays closed.
void TestStore::folderCannotBeCreated()
{
    TempHome home;
    DialogRecorder dialogs;
    // The data folder's parent is a file: nothing can be created below it.
    QFile blocker(home.path() + "/.local/share");
    QDir().mkpath(home.path() + "/.local");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TDM dm;
    QCOMPARE(dialogs.warnings().size(), 1);
    QVERIFY(dialogs.warnings()[0].startsWith("Erro ao conectar ao Banco de Dados !!! "));
    QVERIFY(dialogs.warnings()[0].size() > QString("Erro ao conectar ao Banco de Dados !!! ").size());
    QCOMPARE(dialogs.messages().size(), 1);
    QVERIFY(dialogs.messages()[0].startsWith("Erro ao abrir usuario ... "));
    QVERIFY(!dm.Usuarios->Active());
    QCOMPARE(dm.Usuarios->RecordCount(), 0);
    QVERIFY(!dm.DBZel.isOpen());
}

// 4096 bytes of 'x' are not a SQLite file. The warning carries SQLite's "not a database" text, and
// one message follows.
void TestStore::fileIsNotADatabase()
{
    TempHome home;
    DialogRecorder dialogs;
    QDir().mkpath(home.dbDir());
    QFile f(home.dbDir() + "Ryl.db");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    TDM dm;
    QCOMPARE(dialogs.warnings().size(), 1);
    QVERIFY2(dialogs.warnings()[0].contains("not a database"), qPrintable(dialogs.warnings()[0]));
    QCOMPARE(dialogs.messages().size(), 1);
    QVERIFY(!dm.Usuarios->Active());
    // The file is left as it was: nothing is overwritten.
    QCOMPARE(QFileInfo(home.dbDir() + "Ryl.db").size(), qint64(4096));
}

// After BackupDB the main connection is open again in WAL mode with its rows, and the read
// connection is open too.
void TestStore::backupCopiesAndReconnects()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into pedidos (numtransvenda, numped) values (1, 10)");
    dm.BackupDB();
    QVERIFY(dm.DBZel.isOpen());
    QCOMPARE(dm.DBZel.scalar("select count(*) from pedidos").toInt(), 1);
    QCOMPARE(dm.DBZel.scalar("pragma journal_mode").toString(), QString("wal"));
    QVERIFY(dm.DBLeitura.isOpen());
    // The backup is a file on its own, with a rollback journal (header bytes 18 and 19).
    QFile bk(dm.vDirLocalDB() + "Ryl.bk");
    QVERIFY(bk.open(QIODevice::ReadOnly));
    const QByteArray header = bk.read(20);
    bk.close();
    QCOMPARE(int(header.at(18)), 1);
    QCOMPARE(int(header.at(19)), 1);
    zel::Database copy;
    copy.open(dm.vDirLocalDB() + "Ryl.bk");
    QCOMPARE(copy.scalar("select numped from pedidos").toInt(), 10);
    // The backup opens in delete journal mode, matching the header bytes checked above.
    QCOMPARE(copy.scalar("pragma journal_mode").toString(), QString("delete"));
    copy.close();

    // The copy fails (the destination is a folder): the connection is back all the same.
    QFile::remove(dm.vDirLocalDB() + "Ryl.bk");
    // A folder with the backup's name makes the copy fail. BackupDB still returns normally,
    // reopens the connection, and raises no dialog.
    QVERIFY(QDir().mkpath(dm.vDirLocalDB() + "Ryl.bk"));
    dm.BackupDB();
    QVERIFY(dm.DBZel.isOpen());
    QCOMPARE(dm.DBZel.scalar("select count(*) from pedidos").toInt(), 1);
    QVERIFY(dialogs.all().isEmpty());
}

// The rows are inserted directly, so Refresh is needed before Usuarios shows them. The current
// record after the refresh is the one with matricula 7.
void TestStore::usuariosEditAndPost()
{
    TempHome home;
    DialogRecorder dialogs;
    TDM dm;
    dm.DBZel.exec("insert into usuario (codfilial, matricula, usuario, senha) values (1, 7, 'A', 'OLD')");
    dm.DBZel.exec("insert into usuario (codfilial, matricula, usuario, senha) values (2, 8, 'B', 'KEEP')");
    dm.Usuarios->Refresh();
    QCOMPARE(dm.Usuarios->RecordCount(), 2);
    QCOMPARE(dm.Usuarios->FieldByName("MATRICULA").toInt(), 7);
    dm.Usuarios->Edit();
    dm.Usuarios->SetFieldByName("senha", QString("NEW"));
    // Post writes only the edited record: row 7 gets NEW and row 8 keeps KEEP. The differently
    // cased field names show that lookup ignores case.
    dm.Usuarios->Post();
    QCOMPARE(dm.Usuarios->FieldByName("senha").toString(), QString("NEW"));
    QCOMPARE(dm.DBZel.scalar("select senha from usuario where matricula = 7").toString(), QString("NEW"));
    QCOMPARE(dm.DBZel.scalar("select senha from usuario where matricula = 8").toString(), QString("KEEP"));
    // An unknown field name throws instead of returning an empty value.
    QVERIFY_THROWS_EXCEPTION(zel::Error, dm.Usuarios->FieldByName("nope"));
}

// TestStore is declared in this .cpp, so its moc output has to be included here for the Q_OBJECT
// slots to exist.
QTEST_MAIN(TestStore)
#include "tst_store.moc"
