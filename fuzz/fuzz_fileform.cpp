// A file form in an answer: the file written is exactly the one named and announced,
// and nothing else appears in the folder.
#include "routines/RotinasGerais.h"
#include "server/DSRestConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

// Only a result whose first value is itself an array is tried as a form; a refused body or any
// other first value ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonArray form;
    try {
        const QJsonArray result = parseResultArray(body);
        if (result.isEmpty() || !result.at(0).isArray())
            return 0;
        form = result.at(0).toArray();
    } catch (const zel::Error &) {
        return 0;
    }
    // One scratch folder serves every input of the process, so the clearing below is needed for
    // the listing to show only what this call wrote.
    static QTemporaryDir scratch;
    const QString dir = scratch.path() + QStringLiteral("/out/");
    QDir(dir).removeRecursively();
    TRotinasGerais rot;
    bool written = true;
    try {
        rot.pJSONParaArquivo(form, dir);
    } catch (const zel::Error &) {
        written = false;
    }
    // Hidden and system entries are listed too, so no written file goes unseen.
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QDir parent(scratch.path());
    const QStringList beside = parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The scratch folder may hold only "out", or nothing when the call never created it.
    if (!(beside.isEmpty() || beside == QStringList{QStringLiteral("out")}))
        std::abort();   // something landed outside the folder
    if (!written) {
        if (!entries.isEmpty())
            std::abort();   // a refused form leaves nothing
        return 0;
    }
    // The expected name is the third value's text with its first and last characters dropped.
    const QString name = form.at(2).toString().mid(1).chopped(1);
    // The announced size may come as a JSON number or as text; text that does not parse as a
    // number gives 0.
    const qint64 announced = form.at(1).isDouble() ? qint64(form.at(1).toDouble()) : form.at(1).toString().toLongLong();
    if (entries != QStringList{name} || QFileInfo(dir + name).size() != announced)
        std::abort();
    return 0;
}
