// Build step: makes a new database file from the schema, as the program would, and
// writes it into a source file that defines zel::newDatabaseImage().
//
//   zel_dbimage <output .cpp>
#include "store/Database.h"
#include "store/Schema.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Exactly one argument, the output path, is accepted; a wrong count exits with 2, kept apart
    // from the 1 used for failures below.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zel_dbimage <output .cpp>\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ryl.db"));
    QByteArray image;
    try {
        zel::createDatabaseFile(file, zel::schemaText());
        QFile f(file);
        // An open failure is thrown as SqlError with code 0, so the single catch below reports it
        // the same way as a build failure.
        if (!f.open(QIODevice::ReadOnly))
            throw zel::SqlError(f.errorString(), 0);
        image = f.readAll();
    } catch (const zel::SqlError &e) {
        std::fprintf(stderr, "zel_dbimage: %s\n", qPrintable(e.message()));
        return 1;
    }
    // Mostly zeros (empty pages, unused space): kept as the runs of other bytes, with
    // gaps of up to 8 zeros left inside a run.
    QByteArray bytes = "const unsigned char bytes[] = {";
    QByteArray runs = "const Run runs[] = {";
    qsizetype kept = 0;
    for (qsizetype i = 0; i < image.size();) {
        if (image[i] == 0) {
            ++i;
            continue;
        }
        // Grows the run from i: a zero gap of up to 8 stays inside it, while a longer gap or zeros
        // reaching the end stop it, so a run never ends in zero. Example: 5,0,0,7 is one run of 4;
        // 5, nine zeros, 7 is two runs of 1.
        qsizetype end = i;
        while (end < image.size()) {
            if (image[end] != 0) {
                ++end;
                continue;
            }
            qsizetype zeros = end;
            while (zeros < image.size() && image[zeros] == 0)
                ++zeros;
            if (zeros - end > 8 || zeros == image.size())
                break;
            end = zeros;
        }
        runs += "\n    {" + QByteArray::number(i) + ", " + QByteArray::number(end - i) + "},";
        // kept counts the bytes written across all runs, so the list breaks every 16 values
        // whatever the run boundaries.
        for (qsizetype k = i; k < end; ++k, ++kept) {
            if (kept % 16 == 0)
                bytes += "\n   ";
            bytes += ' ' + QByteArray::number(uchar(image[k])) + ',';
        }
        i = end;
    }
    // The generated function takes each run's bytes from one flat array in order, so bytes and
    // runs must list the runs in the same order.
    QByteArray text = "// Made by zel_dbimage at build time: a new database file (" + QByteArray::number(image.size())
        + " bytes), as its runs of non-zero bytes.\n#include \"store/DatabaseImage.h\"\n\n#include <cstring>\n\n"
          "namespace {\nstruct Run {\n    unsigned offset;\n    unsigned length;\n};\n"
        + bytes + "\n};\n" + runs + "\n};\n} // namespace\n\nnamespace zel {\nQByteArray newDatabaseImage()\n{\n"
        + "    QByteArray image(" + QByteArray::number(image.size()) + ", '\\0');\n"
          "    const unsigned char *from = bytes;\n"
          "    for (const Run &run : runs) {\n"
          "        std::memcpy(image.data() + run.offset, from, run.length);\n"
          "        from += run.length;\n"
          "    }\n"
          "    return image;\n}\n} // namespace zel\n";
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    // QSaveFile only replaces the output on commit, so an open, short-write or commit failure
    // leaves any earlier output unchanged.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        std::fprintf(stderr, "zel_dbimage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
