#pragma once
// The local data module: folders, the database file and its schema, the user record
// query, the session values (vCPF, vConectado) and the synchronisation operations.
//
// Thread contract: DBZel serialises every call (see Database); the download
// operations run on the synchronisation task and show their messages through
// zel::ShowMessage only when no transaction is open. The file is in WAL mode, and the
// screens' list queries go through DBLeitura, a read-only connection with a lock of
// its own: they see the last committed state and never wait for a download's
// transaction. vCPF and vConectado may be read from any thread.
#include "routines/RotinasGerais.h"
#include "store/Database.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <memory>
#include <mutex>

namespace zel {
struct IncrementalDownload;
}

// The user-record query "select * from usuario ": a snapshot of the table's rows
// with a current row, refreshed on demand, and an edit of the current row.
class TUsuarios {
public:
    explicit TUsuarios(zel::Database &db) : m_db(db) {}

    QString SQL = QStringLiteral("select * from usuario ");

    void Open();            // raises on failure; leaves the query closed then
    void Close();
    bool Active() const { return m_active; }
    void Refresh();         // re-reads the table; raises when not open
    int RecordCount() const { return m_active ? m_rows.size() : 0; }
    bool IsEmpty() const { return RecordCount() == 0; }
    void First() { m_current = 0; }
    QVariant FieldByName(const QString &name) const;   // raises for an unknown field

    void Edit();
    void SetFieldByName(const QString &name, const QVariant &value);
    void Post();            // writes the edited fields of the current row; raises on failure
    void Cancel();

private:
    zel::Database &m_db;
    bool m_active = false;
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    QVector<qint64> m_rowids;
    int m_current = 0;
    bool m_editing = false;
    QList<QPair<QString, QVariant>> m_edits;
};

class TDM {
public:
    TDM();      // DataModuleCreate
    ~TDM();

    zel::Database DBZel;
    zel::Database DBLeitura;      // read-only, same file; for the screens' SELECTs
    // DBLeitura when it is open, DBZel otherwise (which then reports why).
    zel::Database &Leitura() { return DBLeitura.isOpen() ? DBLeitura : DBZel; }
    std::unique_ptr<TUsuarios> Usuarios;
    std::unique_ptr<TRotinasGerais> RotGer;

    QString vDirLocalDB() const { return FvDirLocalDB; }
    QString vDirLocalPDF() const { return FvDirLocalPDF; }
    QString vDDLDBRyl() const { return FvDDLDBRyl; }
    bool vConectado() const { return FvConectado.load(); }
    void setvConectado(bool value) { FvConectado.store(value); }
    QString vCPF() const;
    void setvCPF(const QString &value);

    void BackupDB();

    // Synchronisation operations (store/DM_Sync.cpp); they run on the synchronisation
    // task and call the server through CM. Downloads (see store/Download.h): each run
    // stores all of the server's new rows or none; errors other than a failed insert
    // reach the caller with nothing stored.
    void RecebeOlerite();
    // What RecebeOlerite stores and how (also run by the benchmark on an answer at hand).
    static const zel::IncrementalDownload &oleriteDownload();
    void RecebeAssHolerite();
    void AtuaAssHolerite();      // every signature of the server not stored yet
    void RecebeAdiantamentos();
    void RecebePedidos();
    void RecebeItemPedidos();    // a failed insert is also shown in a message
    // Pruning: the server is asked about each advance or order since the first day of
    // the month two months back; those it answers true for are deleted.
    void VerificaCorren();
    void VerificaPedidos();
    // True when an echo call to the server succeeds; never raises.
    bool TestaConexao();
    // False only when connected and the server's version text differs from vVersao.
    bool VerVersao(const QString &vVersao);
    // Replaces "URLs.txt" in vDirLocalDB with the server's list when connected; the
    // file in place stays until the new one is written whole; failures are silent.
    void AtuaURLs();
    // Reads (eValor empty) or writes a text value of the per-user settings store
    // (QSettings "Tivoran"/"Zel"): the key path is the group and the value's name.
    // Answers eValor unchanged when the key cannot be opened (an empty key path, a
    // store that cannot be written).
    QString GravaRegistro(const QString &eChave, const QString &eValor);

private:
    void DataModuleCreate();
    void conectabancoSqlite();

    QString FvDirLocalDB;
    QString FvDirLocalPDF;
    QString FvDDLDBRyl;
    std::atomic<bool> FvConectado{false};
    mutable std::mutex FvCPFMutex;
    QString FvCPF;
};

// The single instance, created at start-up after CM.
extern TDM *DM;
