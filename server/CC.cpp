/*
 * Builds the client side of a REST server interface whose methods live under the TSM path. Static
 * parameter tables describe each remote method's inputs and final result, and TSMMethods collects
 * them, with plain and cached forms listed separately, for lookup by name. A TSMClient creates one
 * command per method on first use, through its connection, prepares it from the matching table and
 * reuses it afterwards. Each call writes its inputs at ordinals 0 to n-1, executes, and reads the
 * result at ordinal n, either converting it or, for _Cache calls, wrapping the returned string in
 * a cached-value object bound to the same connection.
 */
#include "server/CC.h"

#include <QJsonObject>
#include <QMetaProperty>

using zel::Error;

// Each table lists a remote method's named inputs in call order and ends with an unnamed entry for
// its result; the methods below write and read parameters by these positions, so reordering an
// entry changes the ordinal they must use. DataModuleCreate's table has an input only and no
// result entry.
const TDSRestParameterMetaData TSM_DataModuleCreate[1] = {
    {"Sender", 1, 37, "TObject"},
};

const TDSRestParameterMetaData TSM_fArquivoParaJSON[2] = {
    {"pDirArquivo", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

// A _Cache table matches its plain counterpart except that the result entry is typed as text: the
// cached call gets back a string, which the client passes to a cached-value object instead of
// decoding the result itself.
const TDSRestParameterMetaData TSM_fArquivoParaJSON_Cache[2] = {
    {"pDirArquivo", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecebeCPF[3] = {
    {"vCPF", 1, 26, "string"},
    {"vEMail", 1, 26, "string"},
    {"", 4, 37, "TFDJSONDataSets"},
};

const TDSRestParameterMetaData TSM_RecebeCPF_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vEMail", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecebePedidos[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 37, "TFDJSONDataSets"},
};

const TDSRestParameterMetaData TSM_RecebePedidos_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecebeItem_Pedidos[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 37, "TFDJSONDataSets"},
};

const TDSRestParameterMetaData TSM_RecebeItem_Pedidos_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecebeCorren[3] = {
    {"vCPF", 1, 26, "string"},
    {"vRecNum", 1, 26, "string"},
    {"", 4, 37, "TFDJSONDataSets"},
};

const TDSRestParameterMetaData TSM_RecebeCorren_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vRecNum", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecebeOlerite[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 37, "TFDJSONDataSets"},
};

const TDSRestParameterMetaData TSM_RecebeOlerite_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecebeAssHolerite[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 37, "TFDJSONDataSets"},
};

const TDSRestParameterMetaData TSM_RecebeAssHolerite_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_ExportPDF[4] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"vTipoProcess", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_ExportPDF_Cache[4] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"vTipoProcess", 1, 26, "string"},
    {"", 4, 26, "String"},
};

// Unlike AssHoler further down, this method's result is a plain string, read with GetString and
// not checked as JSON.
const TDSRestParameterMetaData TSM_AssHolerite[6] = {
    {"vCPF", 1, 26, "string"},
    {"vCodi_Emp", 1, 26, "string"},
    {"vTipo_Proces", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"vDataAss", 1, 26, "string"},
    {"", 4, 26, "string"},
};

// The only input here is a whole number, set with SetInt32; the result is read as a plain Boolean,
// whereas VerifPedidos below gets a JSON Boolean whose type is checked.
const TDSRestParameterMetaData TSM_VerificaPedidos[2] = {
    {"vNumTransVenda", 1, 6, "Integer"},
    {"", 4, 4, "Boolean"},
};

const TDSRestParameterMetaData TSM_VerificaCorren[2] = {
    {"vNumVale", 1, 6, "Integer"},
    {"", 4, 4, "Boolean"},
};

const TDSRestParameterMetaData TSM_GetAssHolerite[2] = {
    {"vCPF", 1, 26, "string"},
    {"", 4, 37, "TFDJSONDataSets"},
};

const TDSRestParameterMetaData TSM_GetAssHolerite_Cache[2] = {
    {"vCPF", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_GetVersao[1] = {
    {"", 4, 26, "string"},
};

const TDSRestParameterMetaData TSM_RecebeURLs[1] = {
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_RecebeURLs_Cache[1] = {
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecPedidos[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_RecPedidos_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecCPF[3] = {
    {"vCPF", 1, 26, "string"},
    {"vEMail", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_RecCPF_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vEMail", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecItem_Pedidos[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_RecItem_Pedidos_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vNumPed", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecCorren[3] = {
    {"vCPF", 1, 26, "string"},
    {"vRecNum", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_RecCorren_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vRecNum", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecOlerite[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_RecOlerite_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 26, "String"},
};

const TDSRestParameterMetaData TSM_RecAssHolerite[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_RecAssHolerite_Cache[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 26, "String"},
};

// Same inputs as AssHolerite, but the result is a JSON string value, so the client checks its type
// and throws when it is anything else.
const TDSRestParameterMetaData TSM_AssHoler[6] = {
    {"vCPF", 1, 26, "string"},
    {"vCodi_Emp", 1, 26, "string"},
    {"vTipo_Proces", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"vDataAss", 1, 26, "string"},
    {"", 4, 37, "TJSONString"},
};

const TDSRestParameterMetaData TSM_VerifPedidos[2] = {
    {"vNumTransVenda", 1, 6, "Integer"},
    {"", 4, 37, "TJSONBool"},
};

const TDSRestParameterMetaData TSM_VerifCorren[2] = {
    {"vNumVale", 1, 6, "Integer"},
    {"", 4, 37, "TJSONBool"},
};

// Its Boolean result is read directly with GetBoolean, without any type check.
const TDSRestParameterMetaData TSM_verificaAss[3] = {
    {"vCPF", 1, 26, "string"},
    {"vData", 1, 26, "string"},
    {"", 4, 4, "Boolean"},
};

const TDSRestParameterMetaData TSM_GetAssHoler[2] = {
    {"vCPF", 1, 26, "string"},
    {"", 4, 37, "TJSONArray"},
};

const TDSRestParameterMetaData TSM_GetAssHoler_Cache[2] = {
    {"vCPF", 1, 26, "string"},
    {"", 4, 26, "String"},
};

// GetVer returns a JSON string, checked by jsonResult, whereas GetVersao above returns plain text;
// neither has a cached form in the method list.
const TDSRestParameterMetaData TSM_GetVer[1] = {
    {"", 4, 37, "TJSONString"},
};

// MD5, EchoString and ReverseString share one shape: one text input and a text result read back
// with GetString.
const TDSRestParameterMetaData TSM_MD5[2] = {
    {"S", 1, 26, "string"},
    {"", 4, 26, "string"},
};

const TDSRestParameterMetaData TSM_EchoString[2] = {
    {"Value", 1, 26, "string"},
    {"", 4, 26, "string"},
};

const TDSRestParameterMetaData TSM_ReverseString[2] = {
    {"Value", 1, 26, "string"},
    {"", 4, 26, "string"},
};

// BuscaValor and BuscaValores take the same three text inputs in the same order and both return
// text; the client passes the texts to the server unchanged.
const TDSRestParameterMetaData TSM_BuscaValor[4] = {
    {"sCampo", 1, 26, "string"},
    {"sTabela", 1, 26, "string"},
    {"sCondicao", 1, 26, "string"},
    {"", 4, 26, "string"},
};

const TDSRestParameterMetaData TSM_BuscaValores[4] = {
    {"sCampo", 1, 26, "string"},
    {"sTabela", 1, 26, "string"},
    {"sCondicao", 1, 26, "string"},
    {"", 4, 26, "string"},
};

// Gives the shared list of every remote method table: each entry names the method, marks whether
// it is the cached form, points at its table and gives that table's entry count. The count must
// equal the array size of the table it names, for example 3 for TSM_RecebeCPF, since nothing here
// checks it.
const QVector<TSMMethodInfo> &TSMMethods()
{
    // Built once, on the first call, and kept for the life of the program, so pointers into it,
    // such as those TSMMethodByName returns, stay valid; C++ runs this initialisation once even
    // with concurrent first callers. The final field is true only for DataModuleCreate, which is
    // also the only method the client sends with POST.
    static const QVector<TSMMethodInfo> methods = {
        {"DataModuleCreate", false, TSM_DataModuleCreate, 1, true},
        {"fArquivoParaJSON", false, TSM_fArquivoParaJSON, 2, false},
        {"fArquivoParaJSON", true, TSM_fArquivoParaJSON_Cache, 2, false},
        {"RecebeCPF", false, TSM_RecebeCPF, 3, false},
        {"RecebeCPF", true, TSM_RecebeCPF_Cache, 3, false},
        {"RecebePedidos", false, TSM_RecebePedidos, 3, false},
        {"RecebePedidos", true, TSM_RecebePedidos_Cache, 3, false},
        {"RecebeItem_Pedidos", false, TSM_RecebeItem_Pedidos, 3, false},
        {"RecebeItem_Pedidos", true, TSM_RecebeItem_Pedidos_Cache, 3, false},
        {"RecebeCorren", false, TSM_RecebeCorren, 3, false},
        {"RecebeCorren", true, TSM_RecebeCorren_Cache, 3, false},
        {"RecebeOlerite", false, TSM_RecebeOlerite, 3, false},
        {"RecebeOlerite", true, TSM_RecebeOlerite_Cache, 3, false},
        {"RecebeAssHolerite", false, TSM_RecebeAssHolerite, 3, false},
        {"RecebeAssHolerite", true, TSM_RecebeAssHolerite_Cache, 3, false},
        {"ExportPDF", false, TSM_ExportPDF, 4, false},
        {"ExportPDF", true, TSM_ExportPDF_Cache, 4, false},
        {"AssHolerite", false, TSM_AssHolerite, 6, false},
        {"VerificaPedidos", false, TSM_VerificaPedidos, 2, false},
        {"VerificaCorren", false, TSM_VerificaCorren, 2, false},
        {"GetAssHolerite", false, TSM_GetAssHolerite, 2, false},
        {"GetAssHolerite", true, TSM_GetAssHolerite_Cache, 2, false},
        {"GetVersao", false, TSM_GetVersao, 1, false},
        {"RecebeURLs", false, TSM_RecebeURLs, 1, false},
        {"RecebeURLs", true, TSM_RecebeURLs_Cache, 1, false},
        {"RecPedidos", false, TSM_RecPedidos, 3, false},
        {"RecPedidos", true, TSM_RecPedidos_Cache, 3, false},
        {"RecCPF", false, TSM_RecCPF, 3, false},
        {"RecCPF", true, TSM_RecCPF_Cache, 3, false},
        {"RecItem_Pedidos", false, TSM_RecItem_Pedidos, 3, false},
        {"RecItem_Pedidos", true, TSM_RecItem_Pedidos_Cache, 3, false},
        {"RecCorren", false, TSM_RecCorren, 3, false},
        {"RecCorren", true, TSM_RecCorren_Cache, 3, false},
        {"RecOlerite", false, TSM_RecOlerite, 3, false},
        {"RecOlerite", true, TSM_RecOlerite_Cache, 3, false},
        {"RecAssHolerite", false, TSM_RecAssHolerite, 3, false},
        {"RecAssHolerite", true, TSM_RecAssHolerite_Cache, 3, false},
        {"AssHoler", false, TSM_AssHoler, 6, false},
        {"VerifPedidos", false, TSM_VerifPedidos, 2, false},
        {"VerifCorren", false, TSM_VerifCorren, 2, false},
        {"verificaAss", false, TSM_verificaAss, 3, false},
        {"GetAssHoler", false, TSM_GetAssHoler, 2, false},
        {"GetAssHoler", true, TSM_GetAssHoler_Cache, 2, false},
        {"GetVer", false, TSM_GetVer, 1, false},
        {"MD5", false, TSM_MD5, 2, false},
        {"EchoString", false, TSM_EchoString, 2, false},
        {"ReverseString", false, TSM_ReverseString, 2, false},
        {"BuscaValor", false, TSM_BuscaValor, 4, false},
        {"BuscaValores", false, TSM_BuscaValores, 4, false},
    };
    return methods;
}

// Finds the plain, non-cached entry for a method name; the comparison is exact and case-sensitive,
// so "verificaAss" is found but "VerificaAss" is not.
const TSMMethodInfo *TSMMethodByName(const QString &name)
{
    // Cached entries share their plain entry's name, so skipping them leaves the plain one as the
    // single match: "RecebeCPF" returns the entry pointing at TSM_RecebeCPF, never
    // TSM_RecebeCPF_Cache.
    for (const TSMMethodInfo &m : TSMMethods())
        if (!m.Cached && name == QLatin1String(m.Name))
            return &m;
    // Unknown names give null, so callers must check the result before using it.
    return nullptr;
}

// ---------------------------------------------------------------- TSMClient

TSMClient::TSMClient(TDSRestConnection *ARestConnection) : TSMClient(ARestConnection, true) {}

// AInstanceOwner decides who owns objects crossing a call: when true, objects passed in for
// binding are deleted after they are written, and decoded data sets are handed to the command
// through FreeOnExecute instead of straight to the caller. The one-argument constructor passes
// true. Every command is created through ARestConnection, so it must be valid whenever a method is
// called.
TSMClient::TSMClient(TDSRestConnection *ARestConnection, bool AInstanceOwner)
    : FConnection(ARestConnection), FInstanceOwner(AInstanceOwner)
{
}

// Each lazily created command is held in a unique_ptr field and is destroyed with the client, so a
// pointer obtained from command or FLastCommand must not be used afterwards.
TSMClient::~TSMClient() = default;   // commands go with their results

// Gets the command stored in field, creating it on the first call: the connection makes it, the
// request type and text are set, and it is prepared from params and count. Later calls reuse it
// unchanged, so params, count and post only matter the first time, and input values from the
// previous call stay until overwritten, which is why each method sets every input before
// executing.
TDSRestCommand *TSMClient::command(std::unique_ptr<TDSRestCommand> &field, const char *method,
                                   const TDSRestParameterMetaData *params, int count, bool post)
{
    if (!field) {
        auto cmd = FConnection->CreateCommand();
        if (post) {
            cmd->RequestType = QStringLiteral("POST");
            // POST text quotes the method name: "DataModuleCreate" gives TSM."DataModuleCreate".
            cmd->Text = QStringLiteral("TSM.\"%1\"").arg(QLatin1String(method));
        } else {
            cmd->RequestType = QStringLiteral("GET");
            // GET text uses the bare name: "GetVersao" gives TSM.GetVersao; this text also begins
            // every error message thrown by the result readers below.
            cmd->Text = QStringLiteral("TSM.%1").arg(QLatin1String(method));
        }
        // Prepare must see the same table the caller later indexes, since parameter ordinals come
        // from its order.
        cmd->Prepare(params, count);
        // Stored only after it is fully set up, so an exception thrown while preparing leaves
        // field empty and the next call starts over.
        field = std::move(cmd);
    }
    // Recorded on every call, new or reused, so it always names the command of the latest call
    // made on this client.
    FLastCommand.store(field.get());
    return field.get();
}

// Writes object as the JSON input at ordinal: a null object becomes a null parameter, otherwise an
// object with the class name as type, id 1 and every meta-object property under fields.
void TSMClient::bindObject(TDSRestCommand &cmd, int ordinal, QObject *object)
{
    if (!object) {
        cmd.Parameter(ordinal).Value.SetNull();
        return;
    }
    QJsonObject fields;
    const QMetaObject *mo = object->metaObject();
    // propertyCount includes inherited properties, so a plain QObject still contributes
    // objectName; one named "form" gives fields {"objectName": "form"}.
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QJsonValue v = QJsonValue::fromVariant(p.read(object));
        // Values that convert to an undefined JSON value are left out instead of being written as
        // keys without content.
        if (!v.isUndefined())
            fields.insert(QString::fromLatin1(p.name()), v);
    }
    const QJsonObject json{{QStringLiteral("type"), QString::fromLatin1(mo->className())},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("fields"), fields}};
    cmd.Parameter(ordinal).Value.SetJSONValue(json);
    // With instance ownership the object is deleted here, before the command runs, so the caller
    // must not touch it after the call; a null object returns earlier and nothing is deleted.
    if (FInstanceOwner)
        delete object;
}

// Decodes the data sets result at ordinal, giving null when the server's value is null.
TFDJSONDataSets *TSMClient::dataSetsResult(TDSRestCommand &cmd, int ordinal)
{
    const TDSRestValue &value = cmd.Parameter(ordinal).Value;
    if (value.IsNull())
        return nullptr;
    std::unique_ptr<TFDJSONDataSets> list;
    try {
        // The value may come as raw JSON text or as an already parsed JSON value; text is used
        // whenever present, otherwise the parsed value is decoded.
        list = value.HasJSONText() ? DataSetCodec::decode(value.JSONText()) : DataSetCodec::decode(value.GetJSONValue());
    } catch (const Error &e) {
        // Only zel::Error is caught; it is rethrown with the command text prepended, for example
        // "TSM.RecebeCPF: " followed by the codec's message. Other exceptions pass through
        // unchanged.
        throw Error(cmd.Text + QStringLiteral(": ") + e.message());
    }
    // Owning client: the decoded list is handed to the command's FreeOnExecute, and the pointer
    // that returns is what the caller gets.
    if (FInstanceOwner)
        return cmd.FreeOnExecute(std::move(list));
    // Otherwise release gives up ownership here, and the caller is responsible for deleting the
    // data sets.
    return list.release();
}

// Reads the result at ordinal as a JSON array and returns a copy; any other type, including null,
// throws an error naming the command, such as "TSM.RecebeURLs: the result is not a JSON array".
QJsonArray TSMClient::jsonArrayResult(TDSRestCommand &cmd, int ordinal)
{
    const QJsonValue v = cmd.Parameter(ordinal).Value.GetJSONValue();
    if (!v.isArray())
        throw Error(cmd.Text + QStringLiteral(": the result is not a JSON array"));
    return v.toArray();
}

// Reads the result at ordinal and throws unless its JSON type is exactly type; the message says
// Boolean for Bool and string for any other type, so it only reads correctly for Bool and String,
// the two types the callers here pass. The value is returned still wrapped in QJsonValue.
QJsonValue TSMClient::jsonResult(TDSRestCommand &cmd, int ordinal, QJsonValue::Type type)
{
    const QJsonValue v = cmd.Parameter(ordinal).Value.GetJSONValue();
    if (v.type() != type)
        throw Error(cmd.Text + (type == QJsonValue::Bool ? QStringLiteral(": the result is not a JSON Boolean")
                                                         : QStringLiteral(": the result is not a JSON string")));
    return v;
}

// ---------------------------------------------------------------- server methods

void TSMClient::DataModuleCreate(QObject *Sender, const QString &ARequestFilter)
{
    // Built with POST, unlike every other method here, and with a table that has no result entry,
    // so nothing is read back after Execute.
    TDSRestCommand *cmd = command(FDataModuleCreateCommand, "DataModuleCreate", TSM_DataModuleCreate, 1, true);
    // Sender is serialised, and deleted when the client owns instances, before the request is
    // sent.
    bindObject(*cmd, 0, Sender);
    // ARequestFilter is passed through unchanged to the request, here and in every method below.
    cmd->Execute(ARequestFilter);
}

// Each plain method follows the same order: get the prepared command, write inputs at ordinals 0
// to n-1, execute, then read ordinal n; here the path goes in at 0 and the array comes back at 1.
QJsonArray TSMClient::fArquivoParaJSON(const QString &pDirArquivo, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FfArquivoParaJSONCommand, "fArquivoParaJSON", TSM_fArquivoParaJSON, 2, false);
    cmd->Parameter(0).Value.SetString(pDirArquivo);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 1);
}

// Cached form: ExecuteCache runs the call, and the text the server returns at ordinal 1 is
// wrapped, with the connection, in a shared cached-array object instead of being parsed here. It
// uses its own command field, so the plain and cached forms never share a prepared command.
IDSRestCachedJSONArray TSMClient::fArquivoParaJSON_Cache(const QString &pDirArquivo, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FfArquivoParaJSONCommand_Cache, "fArquivoParaJSON", TSM_fArquivoParaJSON_Cache, 2, false);
    cmd->Parameter(0).Value.SetString(pDirArquivo);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(1).Value.GetString());
}

// vCPF and vEMail go at 0 and 1; the decoded data sets come from ordinal 2 through dataSetsResult,
// so ownership follows the client's instance-owner flag.
TFDJSONDataSets *TSMClient::RecebeCPF(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeCPFCommand, "RecebeCPF", TSM_RecebeCPF, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vEMail);
    cmd->Execute(ARequestFilter);
    return dataSetsResult(*cmd, 2);
}

// Cached twin of RecebeCPF: the same inputs, but the string at ordinal 2 becomes a shared cached
// data-sets object bound to the connection.
IDSRestCachedTFDJSONDataSets TSMClient::RecebeCPF_Cache(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeCPFCommand_Cache, "RecebeCPF", TSM_RecebeCPF_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vEMail);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedTFDJSONDataSets>(FConnection, cmd->Parameter(2).Value.GetString());
}

// vCPF and vNumPed are both sent as text; the result at 2 is decoded into data sets, and a decode
// error carries the prefix TSM.RecebePedidos.
TFDJSONDataSets *TSMClient::RecebePedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebePedidosCommand, "RecebePedidos", TSM_RecebePedidos, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->Execute(ARequestFilter);
    return dataSetsResult(*cmd, 2);
}

// The cached form returns a shared handle, so the caller has nothing to delete.
IDSRestCachedTFDJSONDataSets TSMClient::RecebePedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebePedidosCommand_Cache, "RecebePedidos", TSM_RecebePedidos_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedTFDJSONDataSets>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Same inputs as RecebePedidos but a separate remote method and command field; the result is read
// the same way from ordinal 2.
TFDJSONDataSets *TSMClient::RecebeItem_Pedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeItem_PedidosCommand, "RecebeItem_Pedidos", TSM_RecebeItem_Pedidos, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->Execute(ARequestFilter);
    return dataSetsResult(*cmd, 2);
}

IDSRestCachedTFDJSONDataSets TSMClient::RecebeItem_Pedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeItem_PedidosCommand_Cache, "RecebeItem_Pedidos", TSM_RecebeItem_Pedidos_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedTFDJSONDataSets>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Inputs vCPF and vRecNum at 0 and 1, data sets read from 2 with the prefix TSM.RecebeCorren on
// decode errors.
TFDJSONDataSets *TSMClient::RecebeCorren(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeCorrenCommand, "RecebeCorren", TSM_RecebeCorren, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vRecNum);
    cmd->Execute(ARequestFilter);
    return dataSetsResult(*cmd, 2);
}

IDSRestCachedTFDJSONDataSets TSMClient::RecebeCorren_Cache(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeCorrenCommand_Cache, "RecebeCorren", TSM_RecebeCorren_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vRecNum);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedTFDJSONDataSets>(FConnection, cmd->Parameter(2).Value.GetString());
}

// vCPF and vData are sent as text at 0 and 1; the data sets come from ordinal 2.
TFDJSONDataSets *TSMClient::RecebeOlerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeOleriteCommand, "RecebeOlerite", TSM_RecebeOlerite, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->Execute(ARequestFilter);
    return dataSetsResult(*cmd, 2);
}

IDSRestCachedTFDJSONDataSets TSMClient::RecebeOlerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeOleriteCommand_Cache, "RecebeOlerite", TSM_RecebeOlerite_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedTFDJSONDataSets>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Same layout as RecebeOlerite: two text inputs and data sets at ordinal 2.
TFDJSONDataSets *TSMClient::RecebeAssHolerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeAssHoleriteCommand, "RecebeAssHolerite", TSM_RecebeAssHolerite, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->Execute(ARequestFilter);
    return dataSetsResult(*cmd, 2);
}

IDSRestCachedTFDJSONDataSets TSMClient::RecebeAssHolerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeAssHoleriteCommand_Cache, "RecebeAssHolerite", TSM_RecebeAssHolerite_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedTFDJSONDataSets>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Three text inputs fill ordinals 0 to 2, so the array result sits at ordinal 3; TSM_ExportPDF
// lists four entries to match.
QJsonArray TSMClient::ExportPDF(const QString &vCPF, const QString &vData, const QString &vTipoProcess, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FExportPDFCommand, "ExportPDF", TSM_ExportPDF, 4, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->Parameter(2).Value.SetString(vTipoProcess);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 3);
}

// The cached form reads its text from ordinal 3, the same position as the plain result.
IDSRestCachedJSONArray TSMClient::ExportPDF_Cache(const QString &vCPF, const QString &vData, const QString &vTipoProcess, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FExportPDFCommand_Cache, "ExportPDF", TSM_ExportPDF_Cache, 4, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->Parameter(2).Value.SetString(vTipoProcess);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(3).Value.GetString());
}

// Five text inputs fill ordinals 0 to 4 in the table's order (vCPF, vCodi_Emp, vTipo_Proces,
// vData, vDataAss); swapping two arguments sends each value under the other's name. The result at
// 5 is returned as plain text with no JSON check.
QString TSMClient::AssHolerite(const QString &vCPF, const QString &vCodi_Emp, const QString &vTipo_Proces, const QString &vData, const QString &vDataAss, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FAssHoleriteCommand, "AssHolerite", TSM_AssHolerite, 6, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vCodi_Emp);
    cmd->Parameter(2).Value.SetString(vTipo_Proces);
    cmd->Parameter(3).Value.SetString(vData);
    cmd->Parameter(4).Value.SetString(vDataAss);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(5).Value.GetString();
}

// vNumTransVenda is sent as a 32-bit integer; the Boolean at 1 is read directly, with no check of
// what the server sent.
bool TSMClient::VerificaPedidos(qint32 vNumTransVenda, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FVerificaPedidosCommand, "VerificaPedidos", TSM_VerificaPedidos, 2, false);
    cmd->Parameter(0).Value.SetInt32(vNumTransVenda);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(1).Value.GetBoolean();
}

// Same shape as VerificaPedidos, with vNumVale as the integer input.
bool TSMClient::VerificaCorren(qint32 vNumVale, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FVerificaCorrenCommand, "VerificaCorren", TSM_VerificaCorren, 2, false);
    cmd->Parameter(0).Value.SetInt32(vNumVale);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(1).Value.GetBoolean();
}

// Only one input, so the data sets result is at ordinal 1.
TFDJSONDataSets *TSMClient::GetAssHolerite(const QString &vCPF, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FGetAssHoleriteCommand, "GetAssHolerite", TSM_GetAssHolerite, 2, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Execute(ARequestFilter);
    return dataSetsResult(*cmd, 1);
}

IDSRestCachedTFDJSONDataSets TSMClient::GetAssHolerite_Cache(const QString &vCPF, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FGetAssHoleriteCommand_Cache, "GetAssHolerite", TSM_GetAssHolerite_Cache, 2, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedTFDJSONDataSets>(FConnection, cmd->Parameter(1).Value.GetString());
}

// No inputs: the version text is the result at ordinal 0.
QString TSMClient::GetVersao(const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FGetVersaoCommand, "GetVersao", TSM_GetVersao, 1, false);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(0).Value.GetString();
}

// No inputs: the array is read from ordinal 0, and a result that is not an array throws.
QJsonArray TSMClient::RecebeURLs(const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeURLsCommand, "RecebeURLs", TSM_RecebeURLs, 1, false);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 0);
}

// The cached form also reads ordinal 0, as text for the cached-array object.
IDSRestCachedJSONArray TSMClient::RecebeURLs_Cache(const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecebeURLsCommand_Cache, "RecebeURLs", TSM_RecebeURLs_Cache, 1, false);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(0).Value.GetString());
}

// Mirrors RecebePedidos with the same inputs, but its result must be a JSON array instead of
// decoded data sets.
QJsonArray TSMClient::RecPedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecPedidosCommand, "RecPedidos", TSM_RecPedidos, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 2);
}

IDSRestCachedJSONArray TSMClient::RecPedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecPedidosCommand_Cache, "RecPedidos", TSM_RecPedidos_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Array counterpart of RecebeCPF: the result at 2 must be a JSON array or the call throws.
QJsonArray TSMClient::RecCPF(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecCPFCommand, "RecCPF", TSM_RecCPF, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vEMail);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 2);
}

IDSRestCachedJSONArray TSMClient::RecCPF_Cache(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecCPFCommand_Cache, "RecCPF", TSM_RecCPF_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vEMail);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Array counterpart of RecebeItem_Pedidos, reading ordinal 2.
QJsonArray TSMClient::RecItem_Pedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecItem_PedidosCommand, "RecItem_Pedidos", TSM_RecItem_Pedidos, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 2);
}

IDSRestCachedJSONArray TSMClient::RecItem_Pedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecItem_PedidosCommand_Cache, "RecItem_Pedidos", TSM_RecItem_Pedidos_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vNumPed);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Array counterpart of RecebeCorren, reading ordinal 2.
QJsonArray TSMClient::RecCorren(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecCorrenCommand, "RecCorren", TSM_RecCorren, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vRecNum);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 2);
}

IDSRestCachedJSONArray TSMClient::RecCorren_Cache(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecCorrenCommand_Cache, "RecCorren", TSM_RecCorren_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vRecNum);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Array counterpart of RecebeOlerite, reading ordinal 2.
QJsonArray TSMClient::RecOlerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecOleriteCommand, "RecOlerite", TSM_RecOlerite, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 2);
}

IDSRestCachedJSONArray TSMClient::RecOlerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecOleriteCommand_Cache, "RecOlerite", TSM_RecOlerite_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Array counterpart of RecebeAssHolerite, reading ordinal 2.
QJsonArray TSMClient::RecAssHolerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecAssHoleriteCommand, "RecAssHolerite", TSM_RecAssHolerite, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 2);
}

IDSRestCachedJSONArray TSMClient::RecAssHolerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FRecAssHoleriteCommand_Cache, "RecAssHolerite", TSM_RecAssHolerite_Cache, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(2).Value.GetString());
}

// Same five inputs as AssHolerite, but the result at 5 must be a JSON string; anything else throws
// with the prefix TSM.AssHoler. Callers get a QJsonValue and convert it themselves.
QJsonValue TSMClient::AssHoler(const QString &vCPF, const QString &vCodi_Emp, const QString &vTipo_Proces, const QString &vData, const QString &vDataAss, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FAssHolerCommand, "AssHoler", TSM_AssHoler, 6, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vCodi_Emp);
    cmd->Parameter(2).Value.SetString(vTipo_Proces);
    cmd->Parameter(3).Value.SetString(vData);
    cmd->Parameter(4).Value.SetString(vDataAss);
    cmd->Execute(ARequestFilter);
    return jsonResult(*cmd, 5, QJsonValue::String);
}

// Returns the JSON Boolean at 1 unconverted; a result of another type throws, unlike
// VerificaPedidos, which reads its Boolean without checking.
QJsonValue TSMClient::VerifPedidos(qint32 vNumTransVenda, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FVerifPedidosCommand, "VerifPedidos", TSM_VerifPedidos, 2, false);
    cmd->Parameter(0).Value.SetInt32(vNumTransVenda);
    cmd->Execute(ARequestFilter);
    return jsonResult(*cmd, 1, QJsonValue::Bool);
}

// Integer input vNumVale and a type-checked JSON Boolean result at 1.
QJsonValue TSMClient::VerifCorren(qint32 vNumVale, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FVerifCorrenCommand, "VerifCorren", TSM_VerifCorren, 2, false);
    cmd->Parameter(0).Value.SetInt32(vNumVale);
    cmd->Execute(ARequestFilter);
    return jsonResult(*cmd, 1, QJsonValue::Bool);
}

// Two text inputs; the Boolean at 2 is read directly with GetBoolean.
bool TSMClient::verificaAss(const QString &vCPF, const QString &vData, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FverificaAssCommand, "verificaAss", TSM_verificaAss, 3, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Parameter(1).Value.SetString(vData);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(2).Value.GetBoolean();
}

// Array counterpart of GetAssHolerite, with the single input at 0 and the array at 1.
QJsonArray TSMClient::GetAssHoler(const QString &vCPF, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FGetAssHolerCommand, "GetAssHoler", TSM_GetAssHoler, 2, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->Execute(ARequestFilter);
    return jsonArrayResult(*cmd, 1);
}

// Cached form: the text from ordinal 1 is wrapped in a shared cached-array object.
IDSRestCachedJSONArray TSMClient::GetAssHoler_Cache(const QString &vCPF, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FGetAssHolerCommand_Cache, "GetAssHoler", TSM_GetAssHoler_Cache, 2, false);
    cmd->Parameter(0).Value.SetString(vCPF);
    cmd->ExecuteCache(ARequestFilter);
    return std::make_shared<TDSRestCachedJSONArray>(FConnection, cmd->Parameter(1).Value.GetString());
}

// No inputs; the JSON string at 0 is type-checked, unlike GetVersao's plain text.
QJsonValue TSMClient::GetVer(const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FGetVerCommand, "GetVer", TSM_GetVer, 1, false);
    cmd->Execute(ARequestFilter);
    return jsonResult(*cmd, 0, QJsonValue::String);
}

// Sends S as text and returns the text at ordinal 1 as the server gives it; no hashing happens on
// the client.
QString TSMClient::MD5(const QString &S, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FMD5Command, "MD5", TSM_MD5, 2, false);
    cmd->Parameter(0).Value.SetString(S);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(1).Value.GetString();
}

// Returns whatever text the server puts at ordinal 1.
QString TSMClient::EchoString(const QString &Value, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FEchoStringCommand, "EchoString", TSM_EchoString, 2, false);
    cmd->Parameter(0).Value.SetString(Value);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(1).Value.GetString();
}

// The reversal happens on the server; the client only sends Value and reads ordinal 1.
QString TSMClient::ReverseString(const QString &Value, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FReverseStringCommand, "ReverseString", TSM_ReverseString, 2, false);
    cmd->Parameter(0).Value.SetString(Value);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(1).Value.GetString();
}

// sCampo, sTabela and sCondicao go at 0 to 2 as given, and the text at ordinal 3 is returned.
QString TSMClient::BuscaValor(const QString &sCampo, const QString &sTabela, const QString &sCondicao, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FBuscaValorCommand, "BuscaValor", TSM_BuscaValor, 4, false);
    cmd->Parameter(0).Value.SetString(sCampo);
    cmd->Parameter(1).Value.SetString(sTabela);
    cmd->Parameter(2).Value.SetString(sCondicao);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(3).Value.GetString();
}

// Uses its own command field and remote name but otherwise matches BuscaValor, with the result at
// ordinal 3.
QString TSMClient::BuscaValores(const QString &sCampo, const QString &sTabela, const QString &sCondicao, const QString &ARequestFilter)
{
    TDSRestCommand *cmd = command(FBuscaValoresCommand, "BuscaValores", TSM_BuscaValores, 4, false);
    cmd->Parameter(0).Value.SetString(sCampo);
    cmd->Parameter(1).Value.SetString(sTabela);
    cmd->Parameter(2).Value.SetString(sCondicao);
    cmd->Execute(ARequestFilter);
    return cmd->Parameter(3).Value.GetString();
}
