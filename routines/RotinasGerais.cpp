/*
 * Turns the server's three-element file form into a file on disk and holds the small text checks
 * of TRotinasGerais. pJSONParaArquivo reads the form with the helpers above it: list text, file
 * name, byte count, name checks, then each byte. Only after all of these pass does it create the
 * folder and write through QSaveFile. OpenPDF falls back from the system's program to the
 * program's own viewer. ValidaEmail and ValidaCPF look at their text alone and keep no state
 * between calls.
 */
#include "routines/RotinasGerais.h"
#include "routines/Seams.h"
#include "routines/ZelError.h"

#include <QDir>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Text of a string element with its first and last characters dropped.
QString innerText(const QJsonValue &value, const char *what)
{
    if (!value.isString())
        throw zel::Error(QStringLiteral("Arquivo recebido inválido: %1 não é um texto").arg(QLatin1String(what)));
    const QString text = value.toString();
    // "xabcy" gives "abc"; a text of zero or one characters gives an empty string.
    return text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
}

// A strict decimal integer: optional sign, then digits only.
bool parseInteger(const QString &text, qint64 &out)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    if (i >= text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
        // Stops on overflow while digits are still read. The bound is one above qint32's maximum
        // so that "-2147483648" survives the loop and is kept after the sign step, while
        // "2147483648" fails the range test below.
        if (v > std::numeric_limits<qint32>::max() + qint64(1))
            return false;
    }
    v = negative ? -v : v;
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return false;
    out = v;
    return true;
}

qint64 byteCount(const QJsonValue &value)
{
    qint64 n = 0;
    bool ok = false;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // A JSON number must be whole and fit qint32: 12.0 gives 12, while 12.5 and 3e10 are
        // refused.
        ok = std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<qint32>::min()
            && d <= std::numeric_limits<qint32>::max();
        n = ok ? qint64(d) : 0;
    } else if (value.isString()) {
        ok = parseInteger(value.toString(), n);
    }
    if (!ok)
        throw zel::Error(QStringLiteral("Arquivo recebido inválido: tamanho não é um número inteiro"));
    if (n < 0)
        throw zel::Error(QStringLiteral("Arquivo recebido inválido: tamanho negativo"));
    return n;
}

// Items of the byte list: split at commas, blanks and line breaks before an item
// skipped, empty items left out.
QStringList listItems(const QString &list)
{
    QStringList items;
    // Only leading blanks and line breaks are skipped, so an item such as "12 " keeps its trailing
    // blank and is refused later by parseInteger.
    for (const QString &raw : list.split(QLatin1Char(','))) {
        int i = 0;
        while (i < raw.size()
               && (raw.at(i) == QLatin1Char(' ') || raw.at(i) == QLatin1Char('\r') || raw.at(i) == QLatin1Char('\n')))
            ++i;
        if (i < raw.size())
            items << raw.mid(i);
    }
    return items;
}

bool hasControlCharacter(const QString &name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// The server names the file: it must stay inside the target folder, and be valid text
// (a lone surrogate would be written as "?", so two names could land on one file).
void checkFileName(const QString &name)
{
    const bool unsafe = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || hasControlCharacter(name)
        || !name.isValidUtf16() || QDir::isAbsolutePath(name) || (name.size() >= 2 && name.at(1) == QLatin1Char(':'));
    if (unsafe)
        throw zel::Error(QStringLiteral("Nome de arquivo recusado: \"%1\"").arg(name));
}

} // namespace

void TRotinasGerais::pJSONParaArquivo(const QJsonArray &pArquivoJSON, const QString &pDir,
                                      const QString &expectedName)
{
    if (pArquivoJSON.size() < 3)
        throw zel::Error(QStringLiteral("Arquivo recebido inválido: esperados 3 elementos, recebidos %1")
                             .arg(pArquivoJSON.size()));

    const QString listText = innerText(pArquivoJSON.at(0), "a lista de bytes");
    const QString fileName = innerText(pArquivoJSON.at(2), "o nome do arquivo");
    const qint64 n = byteCount(pArquivoJSON.at(1));
    checkFileName(fileName);
    if (!expectedName.isNull() && fileName != expectedName)
        throw zel::UnexpectedFileName(expectedName, fileName);

    const QStringList items = listItems(listText);
    // Items beyond n are ignored; fewer than n is an error, raised before any byte is parsed or
    // anything is created on disk.
    if (items.size() < n)
        throw zel::Error(QStringLiteral("Arquivo recebido inválido: %1 bytes anunciados, %2 recebidos")
                             .arg(n)
                             .arg(items.size()));

    QByteArray bytes(int(n), Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        qint64 v = 0;
        if (!parseInteger(items.at(i), v))
            throw zel::Error(QStringLiteral("Arquivo recebido inválido: \"%1\" não é um número inteiro")
                                 .arg(items.at(i)));
        // Only the low eight bits are kept: 255 and -1 both give byte 0xFF, and 256 gives 0.
        bytes[i] = char(quint8(v & 0xFF));
    }

    // The folder is made only after every check has passed, so a refused form leaves no new folder
    // behind.
    if (pDir.isEmpty() || !QDir().mkpath(pDir))
        throw zel::Error(QStringLiteral("Não foi possível criar a pasta \"%1\"").arg(pDir));

    // Written beside the target and renamed over it: the file appears whole or not at all.
    const QString path = pDir + fileName;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw zel::Error(QStringLiteral("Não foi possível criar o arquivo \"%1\": %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        // The error text is read first; cancelWriting then drops the partly written temporary file
        // and leaves any existing target as it was.
        file.cancelWriting();
        throw zel::Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(path, reason));
    }
    if (!file.commit())
        throw zel::Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(path, file.errorString()));
}

void TRotinasGerais::OpenPDF(const QString &aFile, int TypeForm)
{
    Q_UNUSED(TypeForm);
    if (zel::OpenDocument(QUrl::fromLocalFile(aFile)))
        return;
    // No program of the system opens it: the program's own viewer shows it.
    if (!zel::ShowPdf(aFile))
        zel::ShowMessage(QStringLiteral("Erro ao Abrir Arq. PDF !!! ") + aFile);
}

QString TRotinasGerais::GetSDCardPath()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // A folder such as "/home/u/Music" gives "/home/u/"; a path of five characters or fewer gives
    // an empty string.
    return music.size() <= 5 ? QString() : music.left(music.size() - 5);
}

bool TRotinasGerais::ValidaEmail(const QString &aStr)
{
    int begin = 0;
    int end = aStr.size();
    // Characters with codes up to 32 (blanks and control characters) are trimmed from both ends
    // before the checks.
    while (begin < end && aStr.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && aStr.at(end - 1).unicode() <= 32)
        --end;
    const QString text = aStr.mid(begin, end - begin);

    const int at = text.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    const QString rest = text.mid(at + 1);
    const int dot = rest.indexOf(QLatin1Char('.'));
    return !rest.isEmpty() && dot >= 2;
}

bool TRotinasGerais::ValidaCPF(const QString &pCPF)
{
    // Only the first 11 characters are read, and each must be a digit; anything after them is not
    // looked at.
    if (pCPF.size() < 11)
        return false;
    int d[11];
    for (int i = 0; i < 11; ++i) {
        const QChar c = pCPF.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        d[i] = c.unicode() - '0';
    }
    auto checkDigit = [](int sum) {
        const int c = 11 - sum % 11;
        // A remainder of 0 or 1 would give 11 or 10, and both become 0.
        return c >= 10 ? 0 : c;
    };
    int s1 = 0;
    for (int i = 0; i < 9; ++i)
        s1 += (10 - i) * d[i];
    const int c1 = checkDigit(s1);
    int s2 = 0;
    for (int i = 0; i < 9; ++i)
        s2 += (11 - i) * d[i];
    s2 += 2 * c1;
    const int c2 = checkDigit(s2);
    // For "11111111111": s1 = 54, 54 % 11 = 10, so c1 = 1; s2 = 63 + 2 = 65, 65 % 11 = 10, so c2 =
    // 1, and the text passes.
    return d[9] == c1 && d[10] == c2;
}
