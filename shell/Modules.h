#pragma once
// The program's modules, Qt plugins of their own: zel_web (the web-page panes) and
// zel_pdf (the PDF viewer).
class QObject;
class QString;

namespace zel {
// The root object, with the interface iid, of the module file called name: the file
// named (when not empty), then the installed one (<libdir>/zel), then the one beside
// the program. Null, with a warning naming what and the files looked for, when none
// loads.
QObject *loadModule(const QString &named, const QString &name, const char *iid, const char *what);
} // namespace zel
