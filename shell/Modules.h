#pragma once
// The program's modules, Qt plugins of their own: zel_web (the web-page panes) and
// zel_pdf (the PDF viewer).
#include <QString>
#include <functional>

class QObject;

namespace zel {
// The root object, with the interface iid, of the module file called name: the file
// named (when not empty), then the installed one (<libdir>/zel), then the one beside
// the program. Null, with a warning naming what and the files looked for, when none
// loads.
QObject *loadModule(const QString &named, const QString &name, const char *iid, const char *what);

// Maps the same module file on a pool thread (the libraries it needs with it, which
// takes tens of ms for the large ones), then runs done on the user-interface thread.
// loadModule then finds it mapped. done also runs when nothing loads.
void preloadModule(const QString &named, const QString &name, std::function<void()> done);

// One module of the program, loaded once, on the user-interface thread.
class Module {
public:
    Module(const char *name, const char *iid, const char *what) : m_name(QString::fromLatin1(name)), m_iid(iid), m_what(what) {}
    // The root object (see loadModule); null when none loads.
    QObject *root();
    // See preloadModule.
    void preload(std::function<void()> done)
    {
        m_preloading = true;
        preloadModule(m_named, m_name, std::move(done));
    }
    // Whether preload() was called for the present file.
    bool preloading() const { return m_preloading; }
    // The file to try first; a new one is tried at the next root().
    void setFile(const QString &named);

private:
    const QString m_name;
    const char *const m_iid;
    const char *const m_what;
    QString m_named;
    bool m_tried = false;
    bool m_preloading = false;
    QObject *m_root = nullptr;
};
} // namespace zel
