#pragma once
// Fixtures of the synchronisation tests: the connection module pointed at a running
// reference server, a data module on a private home folder per case, and dumps of the
// local tables that show every value with its storage class.
#include "tests/support/DevServer.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <memory>

class TCM;
class TDM;
namespace zel {
class Database;
}

namespace zeltest {

// The global CM, created on a server's address; removed again at destruction.
class ServerModule {
public:
    explicit ServerModule(const DevServer &server);
    ~ServerModule();
    TCM *cm() const { return m_cm.get(); }

private:
    std::unique_ptr<TCM> m_cm;
};

// One test case: a private home folder, a dialog recorder and the global DM on it,
// with vCPF set and the connected flag up.
class LocalStore {
public:
    explicit LocalStore(const QString &cpf);
    ~LocalStore();
    TDM &dm() const { return *m_dm; }
    zel::Database &db() const;
    DialogRecorder dialogs;
    TempHome home;

private:
    std::unique_ptr<TDM> m_dm;
};

// A synchronisation operation of the data module by name ("RecebeOlerite",
// "VerificaPedidos", ...); nullptr for an unknown name.
using Operation = void (TDM::*)();
Operation operation(const QString &name);

// The rows of a table ordered by every column, one text per row:
// "integer:5|text:abc|real:1.5|null".
QStringList tableRows(zel::Database &db, const QString &table);
// Every local table, for comparing the whole store before and after.
QString storeSnapshot(zel::Database &db);

} // namespace zeltest
