/*
 * Sets up the synchronisation tests. ServerModule and LocalStore each create a module, point the
 * matching global (CM or DM) at it, and clear that global at destruction only if it still points
 * at their own object. tableRows and storeSnapshot turn local tables into text that shows each
 * value's storage class, for comparing before and after. operation maps an operation name to a
 * member pointer of the data module.
 */
#include "tests/support/SyncFixture.h"
#include "server/CM.h"
#include "store/DM.h"

#include <QHash>

namespace zeltest {

ServerModule::ServerModule(const DevServer &server) : m_cm(std::make_unique<TCM>())
{
    // The connection is pointed at the server before CM is published.
    server.configure(m_cm->DSRestConnection1);
    CM = m_cm.get();
}

ServerModule::~ServerModule()
{
    // The global is cleared only if no later module has taken its place.
    if (CM == m_cm.get())
        CM = nullptr;
}

LocalStore::LocalStore(const QString &cpf)
{
    // The home folder is in place before the module fixes its folders.
    m_dm = std::make_unique<TDM>();
    m_dm->setvCPF(cpf);
    m_dm->setvConectado(true);
    DM = m_dm.get();
}

LocalStore::~LocalStore()
{
    // The global is cleared before the module is destroyed, while the home folder and dialog
    // recorder, declared earlier, still exist.
    if (DM == m_dm.get())
        DM = nullptr;
    m_dm.reset();
}

zel::Database &LocalStore::db() const { return m_dm->DBZel; }

QStringList tableRows(zel::Database &db, const QString &table)
{
    const zel::ResultSet columns = db.query(QStringLiteral("pragma table_info(%1)").arg(table));
    QStringList select, order;
    for (const auto &c : columns.rows) {
        const QString name = c.at(1).toString();
        // Each cell becomes its type, a colon and its quoted literal. For example, an integer 5
        // gives "integer:5", a real 1.5 gives "real:1.5", and a text abc gives "text:'abc'".
        select << QStringLiteral("typeof([%1]) || ':' || ifnull(quote([%1]), '')").arg(name);
        // Ordering by every column makes the output independent of insertion order.
        order << QStringLiteral("[%1]").arg(name);
    }
    QStringList out;
    const zel::ResultSet rs = db.query(QStringLiteral("select %1 from %2 order by %3")
                                           .arg(select.join(QStringLiteral(", ")), table, order.join(QStringLiteral(", "))));
    for (const auto &row : rs.rows) {
        QStringList cells;
        for (const QVariant &v : row)
            cells << v.toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QString storeSnapshot(zel::Database &db)
{
    QString out;
    // Six tables are dumped, each as its name followed by its rows on indented lines.
    for (const char *t : {"USUARIO", "OLERITE", "ASS_HOLERITE", "ADT_SALARIO", "PEDIDOS", "ITEM_PEDIDOS"})
        out += QLatin1String(t) + QStringLiteral(":\n  ") + tableRows(db, QLatin1String(t)).join(QStringLiteral("\n  ")) + QLatin1Char('\n');
    return out;
}

Operation operation(const QString &name)
{
    static const QHash<QString, Operation> ops{
        {"RecebeOlerite", &TDM::RecebeOlerite},     {"RecebeAssHolerite", &TDM::RecebeAssHolerite},
        {"AtuaAssHolerite", &TDM::AtuaAssHolerite}, {"RecebeAdiantamentos", &TDM::RecebeAdiantamentos},
        {"RecebePedidos", &TDM::RecebePedidos},     {"RecebeItemPedidos", &TDM::RecebeItemPedidos},
        {"VerificaCorren", &TDM::VerificaCorren},   {"VerificaPedidos", &TDM::VerificaPedidos},
    };
    // An unknown name gives a default-constructed, null member pointer.
    return ops.value(name);
}

} // namespace zeltest
