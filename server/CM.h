#pragma once
// The server connection module: the one REST connection to the application server
// and, from its first use, the one proxy of the server methods.
//
// Thread contract: SMClient() may be called from any thread (the first read creates
// the proxy under a lock). Requests through the connection are serialised by the
// connection itself (see DSRestConnection.h); calls of the same proxy method must
// not overlap. Nothing is sent over the network at creation.
#include "server/CC.h"
#include "server/DSRestConnection.h"

#include <memory>
#include <mutex>

class TCM {
public:
    TCM();      // DataModuleCreate
    ~TCM();     // frees the proxy, then the connection
    TCM(const TCM &) = delete;
    TCM &operator=(const TCM &) = delete;

    // The connection (owned). Host from the build configuration, port 8087,
    // 5000 ms connect and read timeouts.
    TDSRestConnection *DSRestConnection1;

    // Ownership mode handed to the proxy when it is created.
    bool InstanceOwner() const { return FInstanceOwner; }
    void setInstanceOwner(bool value) { FInstanceOwner = value; }

    // The proxy, created on the first read; every later read returns the same one.
    TSMClient *SMClient();
    // Stores the given proxy, which the module then owns. The previous one is not
    // freed: its ownership returns to whoever replaced it.
    void setSMClient(TSMClient *value);

private:
    void DataModuleCreate();

    std::unique_ptr<TDSRestConnection> FConnection;
    bool FInstanceOwner = true;
    std::mutex FSMClientMutex;
    TSMClient *FSMClient = nullptr;
};

// The single instance, created first at start-up (tests create and destroy their own).
extern TCM *CM;
