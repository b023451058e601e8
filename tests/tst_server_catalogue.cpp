// The parameter metadata of every server method and cached variant, written out here
// from the methods' signatures: the proxy's tables, its registry of them, and the
// command each proxy method prepares. The reference server reads the same tables, so
// only this catalogue catches a wrong entry.
#include "server/CM.h"
#include "tests/support/DevServer.h"

#include <QSet>
#include <QtTest>

#include <functional>

namespace {

// One row of a method's parameter table as the test expects it. describe turns it into a line that
// can be set beside the registry's TDSRestParameterMetaData and the command's TDSRestParameter.
struct Param {
    // Empty for the return value; describe prints that as <result>.
    const char *name;
    int direction;   // 1 input, 4 return value
    int type;        // 4 Boolean, 6 Int32, 26 text, 37 JSON value
    const char *typeName;
};

// One catalogue entry: a server method or its cached variant, the parameters expected for it, and
// a call that drives the matching proxy method.
struct Method {
    QString name;
    // Picks the _Cache proxy method; key appends "_Cache" so the plain and cached entries of one
    // name stay apart.
    bool cached;
    QList<Param> params;   // inputs in order, the return value last
    // Runs against a proxy aimed at the dev server; the test checks only the request and command
    // this produces, not the answer.
    std::function<void(TSMClient *)> call;
};

// Formats one parameter as "name direction type typeName", so the first RecebeCPF input becomes
// "vCPF 1 26 string" and a dataset return value becomes "<result> 4 37 TFDJSONDataSets". All three
// overloads go through this one, so the catalogue, the registry table and the prepared command
// compare line by line.
QString describe(const QString &name, int direction, int type, const QString &typeName)
{
    return QStringLiteral("%1 %2 %3 %4").arg(name.isEmpty() ? QStringLiteral("<result>") : name)
        .arg(direction).arg(type).arg(typeName);
}

// Catalogue side of the comparison, in the order the entry lists its parameters.
QStringList describe(const QList<Param> &params)
{
    QStringList out;
    for (const Param &p : params)
        out << describe(QLatin1String(p.name), p.direction, p.type, QLatin1String(p.typeName));
    return out;
}

// Registry side, read straight from the raw array; the caller passes ParamCount, so a table with
// more or fewer rows than the catalogue gives a different list.
QStringList describe(const TDSRestParameterMetaData *params, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << describe(QLatin1String(params[i].Name), params[i].Direction, params[i].DBXType,
                        QLatin1String(params[i].TypeName));
    return out;
}

// Shared Param values below keep repeated parameters identical across entries, so one wrong field
// shows in every method that uses it.
QList<Method> writeCatalogue()
{
    // Demo identity from the dev server, captured by value in the lambdas so each call sends
    // inputs the server holds.
    const QString cpf = DevServer::demoCpf();
    const QString mail = DevServer::demoEmail();
    const Param cacheItem{"", 4, 26, "String"};   // every cached variant answers an item path
    // Return value of the plain Recebe and GetAssHolerite methods; their Rec counterparts return
    // jsonArray instead.
    const Param dataSets{"", 4, 37, "TFDJSONDataSets"};
    const Param jsonArray{"", 4, 37, "TJSONArray"};
    const Param cpfIn{"vCPF", 1, 26, "string"};
    // The five inputs of AssHolerite and AssHoler, in call order; the two entries differ only in
    // the return value.
    const Param signing[] = {{"vCPF", 1, 26, "string"}, {"vCodi_Emp", 1, 26, "string"},
                             {"vTipo_Proces", 1, 26, "string"}, {"vData", 1, 26, "string"},
                             {"vDataAss", 1, 26, "string"}};
    // The three inputs shared by BuscaValor and BuscaValores.
    const Param lookup[] = {{"sCampo", 1, 26, "string"}, {"sTabela", 1, 26, "string"},
                            {"sCondicao", 1, 26, "string"}};
    // Passed as sCondicao, so the lookups filter on the demo CPF.
    const QString where = QStringLiteral("cpf = '%1'").arg(cpf);

    // A name's plain entry comes before its cached one. Order matters only for row names in
    // methodParameters_data, because the registry check sorts both lists.
    return {
        {"DataModuleCreate", false, {{"Sender", 1, 37, "TObject"}},
         [](TSMClient *p) { p->DataModuleCreate(nullptr); }},
        {"fArquivoParaJSON", false, {{"pDirArquivo", 1, 26, "string"}, jsonArray},
         [](TSMClient *p) { p->fArquivoParaJSON("URLs.txt"); }},
        {"fArquivoParaJSON", true, {{"pDirArquivo", 1, 26, "string"}, cacheItem},
         [](TSMClient *p) { p->fArquivoParaJSON_Cache("URLs.txt"); }},
        {"RecebeCPF", false, {cpfIn, {"vEMail", 1, 26, "string"}, dataSets},
         [=](TSMClient *p) { p->RecebeCPF(cpf, mail); }},
        {"RecebeCPF", true, {cpfIn, {"vEMail", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecebeCPF_Cache(cpf, mail); }},
        {"RecebePedidos", false, {cpfIn, {"vNumPed", 1, 26, "string"}, dataSets},
         [=](TSMClient *p) { p->RecebePedidos(cpf, "0"); }},
        {"RecebePedidos", true, {cpfIn, {"vNumPed", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecebePedidos_Cache(cpf, "0"); }},
        {"RecebeItem_Pedidos", false, {cpfIn, {"vNumPed", 1, 26, "string"}, dataSets},
         [=](TSMClient *p) { p->RecebeItem_Pedidos(cpf, "0"); }},
        {"RecebeItem_Pedidos", true, {cpfIn, {"vNumPed", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecebeItem_Pedidos_Cache(cpf, "0"); }},
        {"RecebeCorren", false, {cpfIn, {"vRecNum", 1, 26, "string"}, dataSets},
         [=](TSMClient *p) { p->RecebeCorren(cpf, "0"); }},
        {"RecebeCorren", true, {cpfIn, {"vRecNum", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecebeCorren_Cache(cpf, "0"); }},
        {"RecebeOlerite", false, {cpfIn, {"vData", 1, 26, "string"}, dataSets},
         [=](TSMClient *p) { p->RecebeOlerite(cpf, "2026-01-01"); }},
        {"RecebeOlerite", true, {cpfIn, {"vData", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecebeOlerite_Cache(cpf, "2026-01-01"); }},
        {"RecebeAssHolerite", false, {cpfIn, {"vData", 1, 26, "string"}, dataSets},
         [=](TSMClient *p) { p->RecebeAssHolerite(cpf, "2024-01-01"); }},
        {"RecebeAssHolerite", true, {cpfIn, {"vData", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecebeAssHolerite_Cache(cpf, "2024-01-01"); }},
        {"ExportPDF", false, {cpfIn, {"vData", 1, 26, "string"}, {"vTipoProcess", 1, 26, "string"}, jsonArray},
         [=](TSMClient *p) { p->ExportPDF(cpf, "2026-07-01", "0"); }},
        {"ExportPDF", true, {cpfIn, {"vData", 1, 26, "string"}, {"vTipoProcess", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->ExportPDF_Cache(cpf, "2026-07-01", "0"); }},
        // A date without payslip: nothing is signed.
        {"AssHolerite", false, {signing[0], signing[1], signing[2], signing[3], signing[4], {"", 4, 26, "string"}},
         [=](TSMClient *p) { p->AssHolerite(cpf, "1", "11", "02/05/2026", "x"); }},
        {"VerificaPedidos", false, {{"vNumTransVenda", 1, 6, "Integer"}, {"", 4, 4, "Boolean"}},
         [](TSMClient *p) { p->VerificaPedidos(70004); }},
        {"VerificaCorren", false, {{"vNumVale", 1, 6, "Integer"}, {"", 4, 4, "Boolean"}},
         [](TSMClient *p) { p->VerificaCorren(9003); }},
        {"GetAssHolerite", false, {cpfIn, dataSets},
         [=](TSMClient *p) { p->GetAssHolerite(cpf); }},
        {"GetAssHolerite", true, {cpfIn, cacheItem},
         [=](TSMClient *p) { p->GetAssHolerite_Cache(cpf); }},
        {"GetVersao", false, {{"", 4, 26, "string"}},
         [](TSMClient *p) { p->GetVersao(); }},
        {"RecebeURLs", false, {jsonArray},
         [](TSMClient *p) { p->RecebeURLs(); }},
        {"RecebeURLs", true, {cacheItem},
         [](TSMClient *p) { p->RecebeURLs_Cache(); }},
        {"RecPedidos", false, {cpfIn, {"vNumPed", 1, 26, "string"}, jsonArray},
         [=](TSMClient *p) { p->RecPedidos(cpf, "0"); }},
        {"RecPedidos", true, {cpfIn, {"vNumPed", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecPedidos_Cache(cpf, "0"); }},
        {"RecCPF", false, {cpfIn, {"vEMail", 1, 26, "string"}, jsonArray},
         [=](TSMClient *p) { p->RecCPF(cpf, mail); }},
        {"RecCPF", true, {cpfIn, {"vEMail", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecCPF_Cache(cpf, mail); }},
        {"RecItem_Pedidos", false, {cpfIn, {"vNumPed", 1, 26, "string"}, jsonArray},
         [=](TSMClient *p) { p->RecItem_Pedidos(cpf, "0"); }},
        {"RecItem_Pedidos", true, {cpfIn, {"vNumPed", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecItem_Pedidos_Cache(cpf, "0"); }},
        {"RecCorren", false, {cpfIn, {"vRecNum", 1, 26, "string"}, jsonArray},
         [=](TSMClient *p) { p->RecCorren(cpf, "0"); }},
        {"RecCorren", true, {cpfIn, {"vRecNum", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecCorren_Cache(cpf, "0"); }},
        {"RecOlerite", false, {cpfIn, {"vData", 1, 26, "string"}, jsonArray},
         [=](TSMClient *p) { p->RecOlerite(cpf, "2026-01-01"); }},
        {"RecOlerite", true, {cpfIn, {"vData", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecOlerite_Cache(cpf, "2026-01-01"); }},
        {"RecAssHolerite", false, {cpfIn, {"vData", 1, 26, "string"}, jsonArray},
         [=](TSMClient *p) { p->RecAssHolerite(cpf, "2024-01-01"); }},
        {"RecAssHolerite", true, {cpfIn, {"vData", 1, 26, "string"}, cacheItem},
         [=](TSMClient *p) { p->RecAssHolerite_Cache(cpf, "2024-01-01"); }},
        {"AssHoler", false, {signing[0], signing[1], signing[2], signing[3], signing[4], {"", 4, 37, "TJSONString"}},
         [=](TSMClient *p) { p->AssHoler(cpf, "1", "11", "02/05/2026", "x"); }},
        {"VerifPedidos", false, {{"vNumTransVenda", 1, 6, "Integer"}, {"", 4, 37, "TJSONBool"}},
         [](TSMClient *p) { p->VerifPedidos(70004); }},
        {"VerifCorren", false, {{"vNumVale", 1, 6, "Integer"}, {"", 4, 37, "TJSONBool"}},
         [](TSMClient *p) { p->VerifCorren(9003); }},
        {"verificaAss", false, {cpfIn, {"vData", 1, 26, "string"}, {"", 4, 4, "Boolean"}},
         [=](TSMClient *p) { p->verificaAss(cpf, "2026-05-01"); }},
        {"GetAssHoler", false, {cpfIn, jsonArray},
         [=](TSMClient *p) { p->GetAssHoler(cpf); }},
        {"GetAssHoler", true, {cpfIn, cacheItem},
         [=](TSMClient *p) { p->GetAssHoler_Cache(cpf); }},
        {"GetVer", false, {{"", 4, 37, "TJSONString"}},
         [](TSMClient *p) { p->GetVer(); }},
        {"MD5", false, {{"S", 1, 26, "string"}, {"", 4, 26, "string"}},
         [](TSMClient *p) { p->MD5("abc"); }},
        {"EchoString", false, {{"Value", 1, 26, "string"}, {"", 4, 26, "string"}},
         [](TSMClient *p) { p->EchoString("abc"); }},
        {"ReverseString", false, {{"Value", 1, 26, "string"}, {"", 4, 26, "string"}},
         [](TSMClient *p) { p->ReverseString("abc"); }},
        {"BuscaValor", false, {lookup[0], lookup[1], lookup[2], {"", 4, 26, "string"}},
         [=](TSMClient *p) { p->BuscaValor("nome", "empregados", where); }},
        {"BuscaValores", false, {lookup[0], lookup[1], lookup[2], {"", 4, 26, "string"}},
         [=](TSMClient *p) { p->BuscaValores("nome", "empregados", where); }},
    };
}

// writeCatalogue runs only on the first call; every test and data row then indexes the same list,
// so the index a row stores points at the entry it was named after.
const QList<Method> &catalogue()
{
    static const QList<Method> methods = writeCatalogue();
    return methods;
}

// For example, key("RecebeOlerite", true) gives "RecebeOlerite_Cache". It names the data rows and
// flattens both registry and catalogue to comparable strings.
QString key(const QString &name, bool cached) { return cached ? name + QStringLiteral("_Cache") : name; }

} // namespace

class TestServerCatalogue : public QObject {
    Q_OBJECT

private:
    // Started once and shared by every row; methodParameters reads its lastRequest after each
    // call.
    DevServer server;

private slots:
    // Every later test needs the server, so a failed start stops the case with the server's own
    // error text.
    void initTestCase() { QVERIFY2(server.start(), qPrintable(server.errorString())); }

    void registryHoldsExactlyTheCatalogue()
    {
        QStringList expected;
        for (const Method &m : catalogue())
            expected << key(m.name, m.cached);
        QStringList registered;
        for (const TSMMethodInfo &info : TSMMethods())
            registered << key(QLatin1String(info.Name), info.Cached);
        // The catalogue holds 49 entries, so a wrong registry size fails here before the list
        // comparison.
        QCOMPARE(registered.size(), 49);
        // A set drops repeats, so equal sizes mean no name and cache flag pair is registered
        // twice.
        QCOMPARE(QSet<QString>(registered.begin(), registered.end()).size(), registered.size());   // no twice
        // Registry order need not follow the catalogue; sorting both compares membership only.
        registered.sort();
        expected.sort();
        QCOMPARE(registered, expected);

        // The lookup by name finds the plain entry, in exact case only.
        for (const Method &m : catalogue()) {
            // Looked up for cached entries too: the bare name must resolve to the plain entry.
            const TSMMethodInfo *info = TSMMethodByName(m.name);
            QVERIFY2(info && !info->Cached && m.name == QLatin1String(info->Name), qPrintable(m.name));
        }
        // A lowercased name must miss, so matching is case-sensitive.
        QCOMPARE(TSMMethodByName(QStringLiteral("recebeolerite")), nullptr);
        // The cached key is not a lookup name; cached entries are reached only through TSMMethods.
        QCOMPARE(TSMMethodByName(QStringLiteral("RecebeOlerite_Cache")), nullptr);
    }

    // One row per catalogue entry, named by its key, so a failure names the method and variant.
    void methodParameters_data()
    {
        QTest::addColumn<int>("index");
        // Only the index goes into the row; methodParameters takes the entry from the shared
        // catalogue.
        for (int i = 0; i < catalogue().size(); ++i)
            QTest::newRow(qPrintable(key(catalogue()[i].name, catalogue()[i].cached))) << i;
    }

    // The registry's table, and the command the proxy prepares for the call, hold the
    // catalogue's parameters in order.
    void methodParameters()
    {
        QFETCH(int, index);
        const Method &m = catalogue()[index];
        const QStringList expected = describe(m.params);
        // DataModuleCreate is the only entry expected to be flagged Post and sent as POST with a
        // quoted command text; every other one goes as GET.
        const bool post = m.name == QLatin1String("DataModuleCreate");

        // Scans by name and Cached flag rather than TSMMethodByName, which finds only plain
        // entries.
        const TSMMethodInfo *info = nullptr;
        for (const TSMMethodInfo &i : TSMMethods())
            if (m.name == QLatin1String(i.Name) && i.Cached == m.cached)
                info = &i;
        QVERIFY(info);
        // The registry's table must match the catalogue in count, order and every field.
        QCOMPARE(describe(info->Params, info->ParamCount), expected);
        QCOMPARE(info->Post, post);

        // A fresh TCM per row, its connection aimed at the dev server, so the proxy's last command
        // comes from this row's call.
        TCM cm;
        server.configure(cm.DSRestConnection1);
        TSMClient *proxy = cm.SMClient();
        m.call(proxy);   // the server checks the inputs against its table too
        // Cached variants must ask for application/rest and plain ones for application/JSON; the
        // request header shows which path the proxy took.
        QCOMPARE(server.lastRequest().value("accept").toString(),
                 m.cached ? QStringLiteral("application/rest") : QStringLiteral("application/JSON"));
        const TDSRestCommand *cmd = proxy->LastCommand();
        QVERIFY(cmd);
        // For example, DataModuleCreate gives TSM."DataModuleCreate" and GetVersao gives
        // TSM.GetVersao.
        QCOMPARE(cmd->Text, post ? QStringLiteral("TSM.\"%1\"").arg(m.name) : QStringLiteral("TSM.") + m.name);
        QCOMPARE(cmd->RequestType, post ? QStringLiteral("POST") : QStringLiteral("GET"));
        QStringList prepared;
        for (int i = 0; i < cmd->Parameters().size(); ++i) {
            const TDSRestParameter &p = cmd->Parameters()[i];
            // Ordinals must run 0, 1, 2 in list order, so the prepared list's order is the order
            // the command uses.
            QCOMPARE(p.Ordinal, i);
            prepared << describe(p.Name, p.Direction, p.DBXType, p.TypeName);
        }
        // The same expected list as the registry check, so catalogue, registry and prepared
        // command all agree.
        QCOMPARE(prepared, expected);
    }
};

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(TestServerCatalogue)
#include "tst_server_catalogue.moc"
