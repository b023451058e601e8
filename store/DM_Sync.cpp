// The synchronisation operations of the data module: the incremental downloads, the
// pruning of recent advances and orders, the server probe, the version query, the URL
// list and the settings store.
#include "routines/Seams.h"
#include "server/CM.h"
#include "store/DM.h"
#include "store/Download.h"

#include <QSettings>

using zel::BindAs;
using zel::KeyType;
using zel::ReadAs;

namespace {

// Every server call below goes through here, so a null CM shows up as a thrown zel::Error from
// that call and not as a null dereference.
TSMClient &proxy()
{
    if (!CM)
        throw zel::Error(QStringLiteral("The server connection module does not exist"));
    return *CM->SMClient();
}

} // namespace

// ---------------------------------------------------------------- downloads

const zel::IncrementalDownload &TDM::oleriteDownload()
{
    // Built once on first call and shared by later calls. The key query yields the latest stored
    // date, or '1900-01-01' on an empty table. The mapping entry whose two names differ pairs
    // DATA_ADMI with admissao. The last field is null here, whereas RecebeItemPedidos supplies a
    // message text in that place.
    static const zel::IncrementalDownload download{
        "select ifnull(max(data),'1900-01-01') from olerite ",
        KeyType::Text,
        {
            "insert into olerite ( I_EMPREGADOS, CODI_EMP, DATA, I_EVENTOS, NOME_EVENTO, ",
            "            TIPO_PROCES, PROV_DESC, VALOR_INF, VALOR, NOME_EMPR, I_DEPTO, ",
            "            I_CARGOS, I_FILIAIS, NOME_CARGO, CBO_2002, DATA_ADMI ) ",
            "     Values ( :I_EMPREGADOS, :CODI_EMP, :DATA, :I_EVENTOS, :NOME_EVENTO, ",
            "              :TIPO_PROCES, :PROV_DESC, :VALOR_INF, :VALOR, :NOME_EMPR, :I_DEPTO, ",
            "              :I_CARGOS, :I_FILIAIS, :NOME_CARGO, :CBO_2002, :DATA_ADMI ) ",
        },
        {
            {"I_EMPREGADOS", "I_EMPREGADOS", ReadAs::Integer, BindAs::Integer},
            {"CODI_EMP", "CODI_EMP", ReadAs::Integer, BindAs::Integer},
            {"DATA", "DATA", ReadAs::DateTime, BindAs::Date},
            {"I_EVENTOS", "I_EVENTOS", ReadAs::Integer, BindAs::Integer},
            {"NOME_EVENTO", "NOME_EVENTO", ReadAs::Text, BindAs::Text},
            {"TIPO_PROCES", "TIPO_PROCES", ReadAs::Integer, BindAs::Integer},
            {"PROV_DESC", "PROV_DESC", ReadAs::Text, BindAs::Text},
            {"VALOR_INF", "VALOR_INF", ReadAs::Float, BindAs::Float},
            {"VALOR", "VALOR", ReadAs::Float, BindAs::Float},
            {"NOME_EMPR", "NOME_EMPR", ReadAs::Text, BindAs::Text},
            {"I_DEPTO", "I_DEPTO", ReadAs::Integer, BindAs::Integer},
            {"I_CARGOS", "I_CARGOS", ReadAs::Integer, BindAs::Integer},
            {"I_FILIAIS", "I_FILIAIS", ReadAs::Integer, BindAs::Integer},
            {"NOME_CARGO", "NOME_CARGO", ReadAs::Text, BindAs::Text},
            {"CBO_2002", "CBO_2002", ReadAs::Integer, BindAs::Integer},
            {"DATA_ADMI", "admissao", ReadAs::DateTime, BindAs::Date},
        },
        nullptr,
    };
    // The descriptor is returned by reference to the function's static, so it stays valid after
    // the call.
    return download;
}

void TDM::RecebeOlerite()
{
    // The lambda gets the key text from runIncrementalDownload and passes it, with vCPF(), to the
    // server call. proxy() is looked up again on each call.
    zel::runIncrementalDownload(DBZel, oleriteDownload(),
                                [this](const QString &key) { return proxy().RecebeOlerite(vCPF(), key); });
}

void TDM::RecebeAssHolerite()
{
    // Same pattern as oleriteDownload, with its own table: the key is the greatest stored date,
    // and the fixed text stands in when ass_holerite is empty.
    static const zel::IncrementalDownload download{
        "select ifnull(max(data),'1900-01-01') from ass_holerite ",
        KeyType::Text,
        {
            "insert into ASS_HOLERITE ( I_EMPREGADO, CODI_EMP, DATA, TIPO_PROCES, ASS_DIGITAL )  ",
            "     Values ( :I_EMPREGADO, :CODI_EMP, :DATA, :TIPO_PROCES, :ASS_DIGITAL ) ",
        },
        {
            {"I_EMPREGADO", "I_EMPREGADO", ReadAs::Integer, BindAs::Integer},
            {"CODI_EMP", "CODI_EMP", ReadAs::Integer, BindAs::Integer},
            {"DATA", "DATA", ReadAs::DateTime, BindAs::Date},
            {"TIPO_PROCES", "TIPO_PROCES", ReadAs::Integer, BindAs::Integer},
            {"ASS_DIGITAL", "ASS_DIGITAL", ReadAs::Text, BindAs::Text},
        },
        nullptr,
    };
    zel::runIncrementalDownload(DBZel, download,
                                [this](const QString &key) { return proxy().RecebeAssHolerite(vCPF(), key); });
}

void TDM::AtuaAssHolerite()
{
    // Every signature the server holds; the statement skips the ones stored already.
    static const zel::IncrementalDownload download{
        nullptr,
        KeyType::None,
        {
            "insert into ASS_HOLERITE (  I_EMPREGADO, CODI_EMP, DATA, ",
            "       TIPO_PROCES, ASS_DIGITAL ) ",
            " select :I_EMPREGADO, :CODI_EMP, :DATA, :TIPO_PROCES, :ASS_DIGITAL ",
            "  where not exists (select 1 from ASS_HOLERITE  ",
            "                     where I_EMPREGADO = :I_EMPREGADO ",
            "                       and CODI_EMP = :CODI_EMP ",
            "                       and DATA = :DATA ",
            "                       and TIPO_PROCES = :TIPO_PROCES ",
            "                    ) ",
        },
        {
            {"I_EMPREGADO", "I_EMPREGADO", ReadAs::Integer, BindAs::Integer},
            {"CODI_EMP", "CODI_EMP", ReadAs::Integer, BindAs::Integer},
            {"DATA", "DATA", ReadAs::DateTime, BindAs::DateTime},
            {"TIPO_PROCES", "TIPO_PROCES", ReadAs::Integer, BindAs::Integer},
            {"ASS_DIGITAL", "ASS_DIGITAL", ReadAs::Text, BindAs::Text},
        },
        nullptr,
    };
    // The key argument is ignored: GetAssHolerite takes only vCPF(), and the descriptor has no key
    // query (KeyType::None). Rows already present are kept out by the statement's not-exists test
    // on the four key columns.
    zel::runIncrementalDownload(DBZel, download,
                                [this](const QString &) { return proxy().GetAssHolerite(vCPF()); });
}

void TDM::RecebeAdiantamentos()
{
    // The key is an integer: the highest stored RECNUM, or 0 when adt_salario is empty. The rows
    // come from the server call RecebeCorren.
    static const zel::IncrementalDownload download{
        "select ifnull(max(recnum),0) from adt_salario ",
        KeyType::Int64,
        {
            "insert into adt_salario(RECNUM, CODFILIAL, DTLANC, HISTORICO, HISTORICO1, ",
            "                        HISTORICO2, DTVENC, NUMVALE, VALOR ) ",
            "     Values (:RECNUM, :CODFILIAL, :DTLANC, :HISTORICO, :HISTORICO1, ",
            "                        :HISTORICO2, :DTVENC, :NUMVALE, :VALOR ) ",
        },
        {
            {"RECNUM", "RECNUM", ReadAs::Integer, BindAs::Integer},
            {"CODFILIAL", "CODFILIAL", ReadAs::Integer, BindAs::Integer},
            {"DTLANC", "DTLANC", ReadAs::DateTime, BindAs::DateTime},
            {"HISTORICO", "HISTORICO", ReadAs::Text, BindAs::Text},
            {"HISTORICO1", "HISTORICO1", ReadAs::Text, BindAs::Text},
            {"HISTORICO2", "HISTORICO2", ReadAs::Text, BindAs::Text},
            {"DTVENC", "DTVENC", ReadAs::DateTime, BindAs::DateTime},
            {"NUMVALE", "NUMVALE", ReadAs::Integer, BindAs::Integer},
            {"VALOR", "VALOR", ReadAs::Float, BindAs::Float},
        },
        nullptr,
    };
    zel::runIncrementalDownload(DBZel, download,
                                [this](const QString &key) { return proxy().RecebeCorren(vCPF(), key); });
}

void TDM::RecebePedidos()
{
    // The key is max(numped) from pedidos, read as an Int64, with 0 on an empty table. NUMPED
    // itself is mapped and bound as text.
    static const zel::IncrementalDownload download{
        "select ifnull(max(numped),0) from pedidos ",
        KeyType::Int64,
        {
            "insert into pedidos (NUMTRANSVENDA, CODFILIAL, NUMPED, DATA, TOTAL ) ",
            "     Values (:NUMTRANSVENDA, :CODFILIAL, :NUMPED, :DATA, :TOTAL ) ",
        },
        {
            {"NUMTRANSVENDA", "NUMTRANSVENDA", ReadAs::Integer, BindAs::Integer},
            {"CODFILIAL", "CODFILIAL", ReadAs::Integer, BindAs::Integer},
            {"NUMPED", "NUMPED", ReadAs::Text, BindAs::Text},
            {"DATA", "DATA", ReadAs::DateTime, BindAs::Date},
            {"TOTAL", "TOTAL", ReadAs::Float, BindAs::Float},
        },
        nullptr,
    };
    zel::runIncrementalDownload(DBZel, download,
                                [this](const QString &key) { return proxy().RecebePedidos(vCPF(), key); });
}

void TDM::RecebeItemPedidos()
{
    // The key is taken from item_pedidos itself, not from pedidos. Unlike the other descriptors
    // here, this one carries an error text in its last field.
    static const zel::IncrementalDownload download{
        "select ifnull(max(numped),0) from item_pedidos ",
        KeyType::Int64,
        {
            "insert into item_pedidos(NUMPED, CODPROD, DESCRICAO, QT, PVENDA ) ",
            "     Values (:NUMPED, :CODPROD, :DESCRICAO, :QT, :PVENDA ) ",
        },
        {
            {"NUMPED", "NUMPED", ReadAs::Text, BindAs::Text},
            {"CODPROD", "CODPROD", ReadAs::Text, BindAs::Text},
            {"DESCRICAO", "DESCRICAO", ReadAs::Text, BindAs::Text},
            {"QT", "QT", ReadAs::Float, BindAs::Float},
            {"PVENDA", "PVENDA", ReadAs::Float, BindAs::Float},
        },
        "Erro ao Gravar itens dos Pedidos !!!",
    };
    zel::runIncrementalDownload(DBZel, download,
                                [this](const QString &key) { return proxy().RecebeItem_Pedidos(vCPF(), key); });
}

// ---------------------------------------------------------------- pruning

void TDM::VerificaCorren()
{
    // The pruning window starts on the first day of the month two months before the current one.
    // For any day in month M, the date() modifiers give the first of month M-2, and '+0 day'
    // changes nothing. Only rows from that window are offered for checking.
    static const zel::Pruning pruning{
        {
            "SELECT numvale from adt_salario  ",
            " where dtlanc >=  date('now','start of month','-2 month','+0 day') ",
        },
        "numvale",
        "Erro ao Abrir Adiantamentos !!! ",
        "delete from adt_salario where numvale = :vnumvale ",
        "vnumvale",
    };
    // Each numvale read by the select goes to the server's VerificaCorren. runPruning acts on the
    // answer with the delete statement, binding the number to vnumvale. The lambda captures
    // nothing, since proxy() is a free function.
    zel::runPruning(DBZel, pruning, [](qint32 numVale) { return proxy().VerificaCorren(numVale); });
}

void TDM::VerificaPedidos()
{
    // Same window as VerificaCorren, applied to pedidos.data and keyed by numtransvenda.
    static const zel::Pruning pruning{
        {
            "SELECT numtransvenda from pedidos ",
            " where data >=  date('now','start of month','-2 month','+0 day') ",
        },
        "numtransvenda",
        "Erro ao Abrir Pedidos !!! ",
        "delete from pedidos where numtransvenda = :vNumTransVenda ",
        "vNumTransVenda",
    };
    // Each numtransvenda from the window is checked with the server, and the delete statement
    // binds it to vNumTransVenda.
    zel::runPruning(DBZel, pruning, [](qint32 numTransVenda) { return proxy().VerificaPedidos(numTransVenda); });
}

// ---------------------------------------------------------------- probe, version, URL list

bool TDM::TestaConexao()
{
    // An echo round trip that returns without throwing counts as a live connection. Only
    // exceptions derived from std::exception become false; any other kind passes to the caller.
    try {
        proxy().EchoString(QStringLiteral("TESTE"));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TDM::VerVersao(const QString &vVersao)
{
    // When vConectado() is false the check passes (true), so the version is not checked without a
    // connection. Otherwise the server's version text must match vVersao exactly.
    if (!vConectado())
        return true;
    return proxy().GetVersao() == vVersao;
}

void TDM::AtuaURLs()
{
    if (!vConectado())
        return;
    // The list in place stays until a new one has been written whole: the file routine
    // writes beside it and renames over it. The answer may name no other file: this
    // folder holds the database and its backup.
    try {
        const QJsonArray file = proxy().RecebeURLs();
        // The JSON array goes to RotGer's file routine under vDirLocalDB(). A failure in either
        // call is swallowed here, so the caller gets no sign of it.
        RotGer->pJSONParaArquivo(file, vDirLocalDB(), QStringLiteral("URLs.txt"));
    } catch (const std::exception &) {
    }
}

// ---------------------------------------------------------------- settings

QString TDM::GravaRegistro(const QString &eChave, const QString &eValor)
{
    // The key path names the group and, inside it, the text value.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tivoran"), QStringLiteral("Zel"));
    // An empty key, an unreadable store, or a write to a store that cannot be written hands eValor
    // straight back, and nothing is stored. For example, GravaRegistro("X", "1") on a read-only
    // store returns "1" without writing it.
    if (eChave.isEmpty() || store.status() == QSettings::AccessError || (!eValor.isEmpty() && !store.isWritable()))
        return eValor;
    store.beginGroup(eChave);
    QString result = eValor;
    // An empty eValor means a read. GravaRegistro("X", "") returns the text at X/X, or an empty
    // string when nothing is stored there.
    if (eValor.isEmpty()) {
        result = store.value(eChave).toString();
    } else {
        store.setValue(eChave, eValor);
        // sync() forces the write now, so the status check below reports a failed write before the
        // value is returned.
        store.sync();
        if (store.status() != QSettings::NoError)
            throw zel::Error(QStringLiteral("Could not write the setting %1 to %2").arg(eChave, store.fileName()));
    }
    store.endGroup();
    return result;
}
