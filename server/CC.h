#pragma once
// The client proxy of the server class TSM: one operation per server method and per
// cached variant, each sending exactly one request over the connection it was created
// on, and the parameter metadata tables of every method.
//
// Results:
//   dataset list -> TFDJSONDataSets *: with the instance-owner flag set (the only mode
//     the program uses) the proxy owns it; it stays valid until the same method is
//     called again (it is released when that call starts executing) or the proxy is
//     destroyed. Callers never free it and copy what they need at once. nullptr when
//     the answer holds a null value. Without the flag the caller owns it (delete it).
//   JSON array -> QJsonArray, JSON string / JSON Boolean -> QJsonValue of that type:
//     implicitly shared values, nothing to free. A result of another JSON type raises.
//   text -> QString, Boolean -> bool.
//   cached variants -> reference-counted items (std::shared_ptr) holding the item path
//     of the result in the server's session cache; the value is fetched only by
//     GetValue().
// Every operation raises zel::Error on failure: transport errors, HTTP error statuses
// ("status text:\nserver's error text"), malformed answers, a dataset list the codec
// rejects.
//
// Thread contract: the proxy takes no lock of its own; each request holds the
// connection's lock, but a method's command and its result are shared by every caller
// of that method, so two calls must not run at the same time.
#include "server/DSRestConnection.h"
#include "server/DataSets.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <memory>

// Parameter metadata tables, one per method and cached variant: inputs in order,
// the return value last.
extern const TDSRestParameterMetaData TSM_DataModuleCreate[1];
extern const TDSRestParameterMetaData TSM_fArquivoParaJSON[2];
extern const TDSRestParameterMetaData TSM_fArquivoParaJSON_Cache[2];
extern const TDSRestParameterMetaData TSM_RecebeCPF[3];
extern const TDSRestParameterMetaData TSM_RecebeCPF_Cache[3];
extern const TDSRestParameterMetaData TSM_RecebePedidos[3];
extern const TDSRestParameterMetaData TSM_RecebePedidos_Cache[3];
extern const TDSRestParameterMetaData TSM_RecebeItem_Pedidos[3];
extern const TDSRestParameterMetaData TSM_RecebeItem_Pedidos_Cache[3];
extern const TDSRestParameterMetaData TSM_RecebeCorren[3];
extern const TDSRestParameterMetaData TSM_RecebeCorren_Cache[3];
extern const TDSRestParameterMetaData TSM_RecebeOlerite[3];
extern const TDSRestParameterMetaData TSM_RecebeOlerite_Cache[3];
extern const TDSRestParameterMetaData TSM_RecebeAssHolerite[3];
extern const TDSRestParameterMetaData TSM_RecebeAssHolerite_Cache[3];
extern const TDSRestParameterMetaData TSM_ExportPDF[4];
extern const TDSRestParameterMetaData TSM_ExportPDF_Cache[4];
extern const TDSRestParameterMetaData TSM_AssHolerite[6];
extern const TDSRestParameterMetaData TSM_VerificaPedidos[2];
extern const TDSRestParameterMetaData TSM_VerificaCorren[2];
extern const TDSRestParameterMetaData TSM_GetAssHolerite[2];
extern const TDSRestParameterMetaData TSM_GetAssHolerite_Cache[2];
extern const TDSRestParameterMetaData TSM_GetVersao[1];
extern const TDSRestParameterMetaData TSM_RecebeURLs[1];
extern const TDSRestParameterMetaData TSM_RecebeURLs_Cache[1];
extern const TDSRestParameterMetaData TSM_RecPedidos[3];
extern const TDSRestParameterMetaData TSM_RecPedidos_Cache[3];
extern const TDSRestParameterMetaData TSM_RecCPF[3];
extern const TDSRestParameterMetaData TSM_RecCPF_Cache[3];
extern const TDSRestParameterMetaData TSM_RecItem_Pedidos[3];
extern const TDSRestParameterMetaData TSM_RecItem_Pedidos_Cache[3];
extern const TDSRestParameterMetaData TSM_RecCorren[3];
extern const TDSRestParameterMetaData TSM_RecCorren_Cache[3];
extern const TDSRestParameterMetaData TSM_RecOlerite[3];
extern const TDSRestParameterMetaData TSM_RecOlerite_Cache[3];
extern const TDSRestParameterMetaData TSM_RecAssHolerite[3];
extern const TDSRestParameterMetaData TSM_RecAssHolerite_Cache[3];
extern const TDSRestParameterMetaData TSM_AssHoler[6];
extern const TDSRestParameterMetaData TSM_VerifPedidos[2];
extern const TDSRestParameterMetaData TSM_VerifCorren[2];
extern const TDSRestParameterMetaData TSM_verificaAss[3];
extern const TDSRestParameterMetaData TSM_GetAssHoler[2];
extern const TDSRestParameterMetaData TSM_GetAssHoler_Cache[2];
extern const TDSRestParameterMetaData TSM_GetVer[1];
extern const TDSRestParameterMetaData TSM_MD5[2];
extern const TDSRestParameterMetaData TSM_EchoString[2];
extern const TDSRestParameterMetaData TSM_ReverseString[2];
extern const TDSRestParameterMetaData TSM_BuscaValor[4];
extern const TDSRestParameterMetaData TSM_BuscaValores[4];

// The catalogue as a table: method name, cached variant or not, metadata table,
// request type POST or GET.
struct TSMMethodInfo {
    const char *Name;
    bool Cached;
    const TDSRestParameterMetaData *Params;
    int ParamCount;
    bool Post;
};
const QVector<TSMMethodInfo> &TSMMethods();
// The method entry (not cached) of a name, exact case; nullptr when unknown.
const TSMMethodInfo *TSMMethodByName(const QString &name);

class TSMClient {
public:
    explicit TSMClient(TDSRestConnection *ARestConnection);
    TSMClient(TDSRestConnection *ARestConnection, bool AInstanceOwner);
    ~TSMClient();
    TSMClient(const TSMClient &) = delete;
    TSMClient &operator=(const TSMClient &) = delete;

    TDSRestConnection *Connection() const { return FConnection; }
    bool InstanceOwner() const { return FInstanceOwner; }
    // The command of the latest call, as its method prepared it (for inspection);
    // nullptr before the first call.
    const TDSRestCommand *LastCommand() const { return FLastCommand.load(); }

    // DataModuleCreate posts its object in JSON form ({"type","id","fields"} with the
    // object's properties), or null when Sender is nullptr. With the instance-owner
    // flag set the proxy deletes Sender after converting it.
    void DataModuleCreate(QObject *Sender, const QString &ARequestFilter = QString());
    QJsonArray fArquivoParaJSON(const QString &pDirArquivo, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray fArquivoParaJSON_Cache(const QString &pDirArquivo, const QString &ARequestFilter = QString());
    TFDJSONDataSets *RecebeCPF(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter = QString());
    IDSRestCachedTFDJSONDataSets RecebeCPF_Cache(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter = QString());
    TFDJSONDataSets *RecebePedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    IDSRestCachedTFDJSONDataSets RecebePedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    TFDJSONDataSets *RecebeItem_Pedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    IDSRestCachedTFDJSONDataSets RecebeItem_Pedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    TFDJSONDataSets *RecebeCorren(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter = QString());
    IDSRestCachedTFDJSONDataSets RecebeCorren_Cache(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter = QString());
    TFDJSONDataSets *RecebeOlerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    IDSRestCachedTFDJSONDataSets RecebeOlerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    TFDJSONDataSets *RecebeAssHolerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    IDSRestCachedTFDJSONDataSets RecebeAssHolerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    QJsonArray ExportPDF(const QString &vCPF, const QString &vData, const QString &vTipoProcess, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray ExportPDF_Cache(const QString &vCPF, const QString &vData, const QString &vTipoProcess, const QString &ARequestFilter = QString());
    QString AssHolerite(const QString &vCPF, const QString &vCodi_Emp, const QString &vTipo_Proces, const QString &vData, const QString &vDataAss, const QString &ARequestFilter = QString());
    bool VerificaPedidos(qint32 vNumTransVenda, const QString &ARequestFilter = QString());
    bool VerificaCorren(qint32 vNumVale, const QString &ARequestFilter = QString());
    TFDJSONDataSets *GetAssHolerite(const QString &vCPF, const QString &ARequestFilter = QString());
    IDSRestCachedTFDJSONDataSets GetAssHolerite_Cache(const QString &vCPF, const QString &ARequestFilter = QString());
    QString GetVersao(const QString &ARequestFilter = QString());
    QJsonArray RecebeURLs(const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray RecebeURLs_Cache(const QString &ARequestFilter = QString());
    QJsonArray RecPedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray RecPedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    QJsonArray RecCPF(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray RecCPF_Cache(const QString &vCPF, const QString &vEMail, const QString &ARequestFilter = QString());
    QJsonArray RecItem_Pedidos(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray RecItem_Pedidos_Cache(const QString &vCPF, const QString &vNumPed, const QString &ARequestFilter = QString());
    QJsonArray RecCorren(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray RecCorren_Cache(const QString &vCPF, const QString &vRecNum, const QString &ARequestFilter = QString());
    QJsonArray RecOlerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray RecOlerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    QJsonArray RecAssHolerite(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray RecAssHolerite_Cache(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    QJsonValue AssHoler(const QString &vCPF, const QString &vCodi_Emp, const QString &vTipo_Proces, const QString &vData, const QString &vDataAss, const QString &ARequestFilter = QString());
    QJsonValue VerifPedidos(qint32 vNumTransVenda, const QString &ARequestFilter = QString());
    QJsonValue VerifCorren(qint32 vNumVale, const QString &ARequestFilter = QString());
    bool verificaAss(const QString &vCPF, const QString &vData, const QString &ARequestFilter = QString());
    QJsonArray GetAssHoler(const QString &vCPF, const QString &ARequestFilter = QString());
    IDSRestCachedJSONArray GetAssHoler_Cache(const QString &vCPF, const QString &ARequestFilter = QString());
    QJsonValue GetVer(const QString &ARequestFilter = QString());
    QString MD5(const QString &S, const QString &ARequestFilter = QString());
    QString EchoString(const QString &Value, const QString &ARequestFilter = QString());
    QString ReverseString(const QString &Value, const QString &ARequestFilter = QString());
    QString BuscaValor(const QString &sCampo, const QString &sTabela, const QString &sCondicao, const QString &ARequestFilter = QString());
    QString BuscaValores(const QString &sCampo, const QString &sTabela, const QString &sCondicao, const QString &ARequestFilter = QString());

private:
    TDSRestCommand *command(std::unique_ptr<TDSRestCommand> &field, const char *method,
                            const TDSRestParameterMetaData *params, int count, bool post);
    void bindObject(TDSRestCommand &cmd, int ordinal, QObject *object);
    TFDJSONDataSets *dataSetsResult(TDSRestCommand &cmd, int ordinal);
    QJsonArray jsonArrayResult(TDSRestCommand &cmd, int ordinal);
    QJsonValue jsonResult(TDSRestCommand &cmd, int ordinal, QJsonValue::Type type);

    TDSRestConnection *FConnection;
    bool FInstanceOwner;
    std::atomic<const TDSRestCommand *> FLastCommand{nullptr};

    // One command per method and cached variant, created on first call.
    std::unique_ptr<TDSRestCommand> FDataModuleCreateCommand;
    std::unique_ptr<TDSRestCommand> FfArquivoParaJSONCommand;
    std::unique_ptr<TDSRestCommand> FfArquivoParaJSONCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecebeCPFCommand;
    std::unique_ptr<TDSRestCommand> FRecebeCPFCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecebePedidosCommand;
    std::unique_ptr<TDSRestCommand> FRecebePedidosCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecebeItem_PedidosCommand;
    std::unique_ptr<TDSRestCommand> FRecebeItem_PedidosCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecebeCorrenCommand;
    std::unique_ptr<TDSRestCommand> FRecebeCorrenCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecebeOleriteCommand;
    std::unique_ptr<TDSRestCommand> FRecebeOleriteCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecebeAssHoleriteCommand;
    std::unique_ptr<TDSRestCommand> FRecebeAssHoleriteCommand_Cache;
    std::unique_ptr<TDSRestCommand> FExportPDFCommand;
    std::unique_ptr<TDSRestCommand> FExportPDFCommand_Cache;
    std::unique_ptr<TDSRestCommand> FAssHoleriteCommand;
    std::unique_ptr<TDSRestCommand> FVerificaPedidosCommand;
    std::unique_ptr<TDSRestCommand> FVerificaCorrenCommand;
    std::unique_ptr<TDSRestCommand> FGetAssHoleriteCommand;
    std::unique_ptr<TDSRestCommand> FGetAssHoleriteCommand_Cache;
    std::unique_ptr<TDSRestCommand> FGetVersaoCommand;
    std::unique_ptr<TDSRestCommand> FRecebeURLsCommand;
    std::unique_ptr<TDSRestCommand> FRecebeURLsCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecPedidosCommand;
    std::unique_ptr<TDSRestCommand> FRecPedidosCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecCPFCommand;
    std::unique_ptr<TDSRestCommand> FRecCPFCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecItem_PedidosCommand;
    std::unique_ptr<TDSRestCommand> FRecItem_PedidosCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecCorrenCommand;
    std::unique_ptr<TDSRestCommand> FRecCorrenCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecOleriteCommand;
    std::unique_ptr<TDSRestCommand> FRecOleriteCommand_Cache;
    std::unique_ptr<TDSRestCommand> FRecAssHoleriteCommand;
    std::unique_ptr<TDSRestCommand> FRecAssHoleriteCommand_Cache;
    std::unique_ptr<TDSRestCommand> FAssHolerCommand;
    std::unique_ptr<TDSRestCommand> FVerifPedidosCommand;
    std::unique_ptr<TDSRestCommand> FVerifCorrenCommand;
    std::unique_ptr<TDSRestCommand> FverificaAssCommand;
    std::unique_ptr<TDSRestCommand> FGetAssHolerCommand;
    std::unique_ptr<TDSRestCommand> FGetAssHolerCommand_Cache;
    std::unique_ptr<TDSRestCommand> FGetVerCommand;
    std::unique_ptr<TDSRestCommand> FMD5Command;
    std::unique_ptr<TDSRestCommand> FEchoStringCommand;
    std::unique_ptr<TDSRestCommand> FReverseStringCommand;
    std::unique_ptr<TDSRestCommand> FBuscaValorCommand;
    std::unique_ptr<TDSRestCommand> FBuscaValoresCommand;
};
