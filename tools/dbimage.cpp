// Build step: makes a new database file from the schema, as the program would, and
// writes it, compressed, into a source file that defines zel::newDatabaseImage().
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
        if (!f.open(QIODevice::ReadOnly))
            throw zel::SqlError(f.errorString(), 0);
        image = f.readAll();
    } catch (const zel::SqlError &e) {
        std::fprintf(stderr, "zel_dbimage: %s\n", qPrintable(e.message()));
        return 1;
    }
    const QByteArray packed = qCompress(image, 9);
    QByteArray text = "// Made by zel_dbimage at build time: a new database file (" + QByteArray::number(image.size())
        + " bytes), compressed.\n#include \"store/DatabaseImage.h\"\n\nnamespace {\nconst unsigned char packed[] = {";
    for (qsizetype i = 0; i < packed.size(); ++i) {
        if (i % 16 == 0)
            text += "\n   ";
        text += ' ' + QByteArray::number(uchar(packed[i])) + ',';
    }
    text += "\n};\n} // namespace\n\nnamespace zel {\nQByteArray newDatabaseImage()\n{\n"
            "    return qUncompress(packed, qsizetype(sizeof packed));\n}\n} // namespace zel\n";
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        std::fprintf(stderr, "zel_dbimage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
