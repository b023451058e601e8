// Compiled into every program built on the support library: its requests use the HTTP
// client's module of this build (the programs do not stand beside it).
#include "server/HttpClient.h"

namespace {
const bool g_moduleNamed = [] {
    zel::setHttpClientModule(QStringLiteral(ZEL_NET_MODULE_PATH));
    return true;
}();
} // namespace
