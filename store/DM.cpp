#include "store/DM.h"
#include "routines/Seams.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TDM *DM = nullptr;

using zel::Database;
using zel::Error;

// ---------------------------------------------------------------- TUsuarios

void TUsuarios::Open()
{
    Close();
    // rowid travels along so that an edit can find its row; it is not a field.
    // The query text is fixed ("select * from usuario "); rowid is read along with it so
    // that an edit finds its row, and is not offered as a field.
    zel::ResultSet rs = m_db.query(QStringLiteral("select rowid, * from usuario "));
    m_columns = rs.columns.mid(1);
    m_rows.clear();
    m_rowids.clear();
    for (auto &row : rs.rows) {
        m_rowids.append(row.first().toLongLong());
        m_rows.append(row.mid(1));
    }
    m_current = 0;
    m_active = true;
}

void TUsuarios::Close()
{
    m_active = false;
    m_editing = false;
    m_edits.clear();
    m_rows.clear();
    m_rowids.clear();
    m_columns.clear();
    m_current = 0;
}

void TUsuarios::Refresh()
{
    if (!m_active)
        throw Error(QStringLiteral("Usuarios: operation not allowed on a closed dataset"));
    const int keep = m_current;
    Open();
    m_current = (keep < m_rows.size()) ? keep : 0;
}

QVariant TUsuarios::FieldByName(const QString &name) const
{
    int c = -1;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            c = i;
    if (c < 0)
        throw Error(QStringLiteral("Usuarios: Field '%1' not found").arg(name));
    for (const auto &e : m_edits)
        if (m_editing && e.first.compare(name, Qt::CaseInsensitive) == 0)
            return e.second;
    if (!m_active || m_rows.isEmpty())
        return QVariant();
    return m_rows.at(m_current).at(c);
}

void TUsuarios::Edit()
{
    if (!m_active || m_rows.isEmpty())
        throw Error(QStringLiteral("Usuarios: no record to edit"));
    m_editing = true;
    m_edits.clear();
}

void TUsuarios::SetFieldByName(const QString &name, const QVariant &value)
{
    if (!m_editing)
        throw Error(QStringLiteral("Usuarios: dataset not in edit mode"));
    bool known = false;
    for (const auto &c : m_columns)
        known = known || c.compare(name, Qt::CaseInsensitive) == 0;
    if (!known)
        throw Error(QStringLiteral("Usuarios: Field '%1' not found").arg(name));
    m_edits.append({name, value});
}

void TUsuarios::Post()
{
    if (!m_editing)
        throw Error(QStringLiteral("Usuarios: dataset not in edit mode"));
    std::lock_guard<std::recursive_mutex> lock(m_db.mutex());
    for (const auto &e : m_edits) {
        QString column;
        for (const auto &c : m_columns)
            if (c.compare(e.first, Qt::CaseInsensitive) == 0)
                column = c;
        m_db.exec(QStringLiteral("update usuario set [%1] = :value where rowid = :rid").arg(column),
                  {{QStringLiteral("value"), e.second}, {QStringLiteral("rid"), m_rowids.at(m_current)}});
    }
    for (const auto &e : m_edits)
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i].compare(e.first, Qt::CaseInsensitive) == 0)
                m_rows[m_current][i] = e.second;
    m_editing = false;
    m_edits.clear();
}

void TUsuarios::Cancel()
{
    m_editing = false;
    m_edits.clear();
}

// ---------------------------------------------------------------- TDM

QString TDM::schemaText()
{
    static const char *statements[] = {
        "CREATE TABLE IF NOT EXISTS [USUARIO](  [CODFILIAL] NUMBER NOT NULL UNIQUE,  [MATRICULA] NUMBER NOT NULL,  [NOME] VARCHAR2(60),  [CPF] VARCHAR2(20),  [DTADMISSAO] DATE,  [SITUACAO] VARCHAR2(1),  [USUARIO] VARCHAR2(20),  [SENHA] VARCHAR2(32),  [EMAIL] VARCHAR2(50))",
        "CREATE TABLE IF NOT EXISTS [ITEM_PEDIDOS]( [NUMPED] NUMBER, [CODPROD] NUMBER, [DESCRICAO] VARCHAR2(45), [QT] FLOAT, [PVENDA] FLOAT, PRIMARY KEY([NUMPED] ASC, [CODPROD] ASC) ON CONFLICT ROLLBACK)",
        "CREATE TABLE IF NOT EXISTS [PEDIDOS]( [NUMTRANSVENDA] NUMBER PRIMARY KEY ASC ON CONFLICT ROLLBACK, [CODFILIAL] NUMBER, [NUMPED] NUMBER, [DATA] DATE,  [TOTAL] NUMBER(10, 2))",
        "CREATE INDEX IF NOT EXISTS [IND_ITEM_PEDIDOS_NUMPED] ON [ITEM_PEDIDOS]([NUMPED])",
        "CREATE INDEX IF NOT EXISTS [IND_PED_NUMPED] ON [PEDIDOS]([NUMPED] ASC)",
        "CREATE TABLE IF NOT EXISTS [ADT_SALARIO](   [RECNUM] NUMBER(10) PRIMARY KEY ASC ON CONFLICT ROLLBACK NOT NULL UNIQUE,   [CODFILIAL] NUMBER(2),   [DTLANC] DATE,   [HISTORICO] VARCHAR2(45),   [HISTORICO1] VARCHAR2(45),  [HISTORICO2] VARCHAR2(45),   [DTVENC] DATE,   [NUMVALE] NUMBER(10),   [VALOR] NUMBER(10, 2))",
        "CREATE INDEX IF NOT EXISTS [IND_DTVENC] ON [ADT_SALARIO]([DTVENC])",
        "CREATE TABLE IF NOT EXISTS [OLERITE](   [I_EMPREGADOS] NUMBER,   [CODI_EMP] NUMBER,   [DATA] DATE,   [I_EVENTOS] NUMBER,   [NOME_EVENTO] VARCHAR2(100),   [TIPO_PROCES] NUMBER,   [PROV_DESC] VARCHAR2(1),   [VALOR_INF] NUMBER(10, 2),   [VALOR] NUMBER(10, 2),   [NOME_EMPR] VARCHAR2(100),   [I_DEPTO] NUMBER,   [I_CARGOS] NUMBER,   [I_FILIAIS] NUMBER,   [NOME_CARGO] VARCHAR2(100),   [CBO_2002] NUMBER,   [DATA_ADMI] DATE,   [ASS_DIGITAL] VARCHAR2(60),   PRIMARY KEY([CODI_EMP] ASC, [DATA] DESC, [TIPO_PROCES] ASC, [I_EVENTOS] ASC) ON CONFLICT ROLLBACK)",
        "CREATE INDEX IF NOT EXISTS [IND_DATA] ON [OLERITE]([DATA] DESC)",
        "CREATE INDEX IF NOT EXISTS [IND_TIPO_PROCES] ON [OLERITE]([TIPO_PROCES] ASC)",
        "CREATE TABLE IF NOT EXISTS [ASS_HOLERITE](   [I_EMPREGADO] NUMBER,   [CODI_EMP] NUMBER,   [DATA] DATE,   [TIPO_PROCES] NUMBER,   [ASS_DIGITAL] NVARCHAR(60),   PRIMARY KEY([CODI_EMP], [DATA], [TIPO_PROCES]) ON CONFLICT ROLLBACK)",
        "CREATE INDEX IF NOT EXISTS [IND_ASS_HOL_DATA] ON [ASS_HOLERITE]([DATA])",
    };
    QString text;
    for (const char *s : statements)
        text += QString::fromUtf8(s) + QLatin1Char(';');
    return text;
}

TDM::TDM()
{
    DataModuleCreate();
}

TDM::~TDM()
{
    Usuarios.reset();
    // The writer closes last: it folds the write-ahead log back into the file.
    DBLeitura.close();
    DBZel.close();
}

void TDM::DataModuleCreate()
{
    RotGer = std::make_unique<TRotinasGerais>();
    Usuarios = std::make_unique<TUsuarios>(DBZel);
    FvDDLDBRyl = schemaText();
    conectabancoSqlite();
    try {
        Usuarios->Close();
        Usuarios->SQL = QStringLiteral("select * from usuario ");
        Usuarios->Open();
    } catch (const std::exception &e) {
        zel::ShowMessage(QStringLiteral("Erro ao abrir usuario ... ") + zel::errorText(e));
    }
}

void TDM::conectabancoSqlite()
{
    FvDirLocalDB = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DB/");
    FvDirLocalPDF = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/");
    // A new account may lack the parents of these folders: create them too.
    if (!QDir(FvDirLocalDB).exists())
        QDir().mkpath(FvDirLocalDB);
    if (!QDir(FvDirLocalPDF).exists())
        QDir().mkpath(FvDirLocalPDF);
    try {
        const QString file = FvDirLocalDB + QStringLiteral("Ryl.db");
        bool made = false;
        if (!QFileInfo::exists(file)) {
            try {
                zel::createDatabaseFile(file, FvDDLDBRyl);
                made = true;   // schema and journal mode are in it
            } catch (const zel::SqlError &) {
                // Made in place below, as on a file that exists.
            }
        }
        DBZel.open(file);
        if (!made) {
            // Readers see the last commit while a download writes. A file that cannot
            // switch (read-only) keeps its journal mode.
            try {
                DBZel.execBatch(QStringLiteral("PRAGMA journal_mode=WAL"));
            } catch (const zel::SqlError &) {
            }
            // One transaction: a start cut short or a failing statement leaves no part
            // of the schema behind.
            zel::Transaction schema(DBZel);
            DBZel.execBatch(FvDDLDBRyl);
            schema.commit();
        }
    } catch (const std::exception &e) {
        zel::ShowWarning(QStringLiteral("Erro ao conectar ao Banco de Dados !!! ") + zel::errorText(e));
    }
    if (DBZel.isOpen()) {
        try {
            DBLeitura.open(FvDirLocalDB + QStringLiteral("Ryl.db"), Database::Mode::ReadOnly);
        } catch (...) {
            // The lists then read through DBZel.
        }
    }
}

QString TDM::vCPF() const
{
    std::lock_guard<std::mutex> lock(FvCPFMutex);
    return FvCPF;
}

void TDM::setvCPF(const QString &value)
{
    std::lock_guard<std::mutex> lock(FvCPFMutex);
    FvCPF = value;
}

void TDM::BackupDB()
{
    const QString source = FvDirLocalDB + QStringLiteral("Ryl.db");
    const QString dest = FvDirLocalDB + QStringLiteral("Ryl.bk");
    std::lock_guard<std::recursive_mutex> lock(DBZel.mutex());
    try {
        DBZel.close();
        Database src;
        src.open(source);
        src.backupTo(dest);
    } catch (...) {
    }
    // Always reconnect, also when the copy failed.
    try {
        DBZel.open(source);
    } catch (...) {
    }
}
