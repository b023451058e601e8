#pragma once
// Where the program's modules (zel_web, zel_net, zel_pdf) are looked for.
#include <QStringList>

namespace zel {
// The files to try, in order, for the module file called name: the file named (when
// not empty), then the installed one (<libdir>/zel from the program's folder), then the
// one beside the program. Safe from any thread.
QStringList moduleFiles(const QString &named, const QString &name);
} // namespace zel
