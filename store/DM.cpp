#include "store/DM.h"
#include "routines/Seams.h"
#include "store/DatabaseImage.h"
#include "store/Schema.h"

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

namespace {

// A new database file, with its schema and journal mode; false when it could not be
// made (it is then made in place, as a file that exists). The file the build made
// from the same schema is copied when there is one: no statement to parse and run.
bool makeDatabaseFile(const QString &file)
{
    try {
        const QByteArray image = zel::newDatabaseImage();
        if (image.isEmpty())
            zel::createDatabaseFile(file, zel::schemaText());
        else
            zel::createDatabaseFileFromImage(file, image);
        return true;
    } catch (const zel::SqlError &) {
        return false;
    }
}

} // namespace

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
    FvDDLDBRyl = zel::schemaText();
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
        // Schema and journal mode are in a file just made.
        const bool made = !QFileInfo::exists(file) && makeDatabaseFile(file);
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
