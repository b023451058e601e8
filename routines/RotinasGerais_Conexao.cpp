// The connectivity test of TRotinasGerais: the connection test of the server module.
#include "routines/RotinasGerais.h"
#include "server/CM.h"

#include <mutex>

namespace {
std::mutex g_hookMutex;
std::function<void(bool)> g_conectadoHook;
} // namespace

void TRotinasGerais::setConectadoHook(std::function<void(bool)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_conectadoHook = std::move(hook);
}

namespace {
// The hook is copied under the lock and called outside it, so a hook that calls setConectadoHook
// does not deadlock. Its exceptions are swallowed so that TestaConexao never raises.
void record(bool ok)
{
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_conectadoHook;
    }
    if (hook) {
        try {
            hook(ok);
        } catch (...) {
        }
    }
}
} // namespace

bool TRotinasGerais::TestaConexao()
{
    bool ok = false;
    try {
        // With no CM or no connection, the result is false and is still recorded.
        if (CM && CM->DSRestConnection1) {
            CM->DSRestConnection1->TestConnection();
            ok = true;
        }
    } catch (...) {
        ok = false;
    }
    record(ok);
    return ok;
}

std::optional<bool> TRotinasGerais::TryTestaConexao()
{
    bool ok = false;
    try {
        if (CM && CM->DSRestConnection1) {
            // A busy connection returns before record, so the connected flag keeps its last value.
            if (!CM->DSRestConnection1->TryTestConnection())
                return std::nullopt; // busy: nothing tested
            ok = true;
        }
    } catch (...) {
        ok = false;
    }
    record(ok);
    return ok;
}
