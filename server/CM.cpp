/*
 * Keeps one REST connection, configured at construction, and one proxy of the server methods.
 * SMClient() creates the proxy under a mutex on its first call. The destructor frees the proxy
 * before the connection the proxy points at.
 */
#include "server/CM.h"

TCM *CM = nullptr;

TCM::TCM() : FConnection(std::make_unique<TDSRestConnection>())
{
    DSRestConnection1 = FConnection.get();
    DSRestConnection1->setPort(8087);
    FInstanceOwner = true;
    DataModuleCreate();
}

TCM::~TCM()
{
    {
        std::lock_guard<std::mutex> lock(FSMClientMutex);
        delete FSMClient;
        FSMClient = nullptr;
    }
    FConnection.reset();
    DSRestConnection1 = nullptr;
}

void TCM::DataModuleCreate()
{
    DSRestConnection1->setHost(QStringLiteral(ZEL_SERVER_HOST));
    DSRestConnection1->setPort(8087);
    DSRestConnection1->setConnectTimeout(5000);
    DSRestConnection1->setReadTimeout(5000);
}

TSMClient *TCM::SMClient()
{
    std::lock_guard<std::mutex> lock(FSMClientMutex);
    // The proxy takes the ownership flag as it is at this first read; later setInstanceOwner calls
    // do not reach it.
    if (!FSMClient)
        FSMClient = new TSMClient(DSRestConnection1, FInstanceOwner);
    return FSMClient;
}

void TCM::setSMClient(TSMClient *value)
{
    std::lock_guard<std::mutex> lock(FSMClientMutex);
    FSMClient = value;
}
