// General routines: the file form, opening a document, the shared folder, CPF and e-mail.
#include "routines/AwaitTask.h"
#include "routines/RotinasGerais.h"
#include "routines/Seams.h"
#include "routines/ZelError.h"
#include "support/TestSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <semaphore>

namespace {

// Parses a test form into the array that pJSONParaArquivo takes. Any parse error, or a document
// that is not an array, stops the whole run with qFatal, so a typo in a data row shows up as a
// message naming the bad text rather than as a misleading failed comparison.
QJsonArray form(const QByteArray &json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        qFatal("bad JSON in test data: %s", json.constData());
    return doc.array();
}

// Gives the "<missing>" marker when the file cannot be opened. An absent file therefore never
// equals an expected empty QByteArray, and the "zero bytes" row still proves that the file was
// written.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Hidden entries are listed too and sorted by name. A leftover hidden temporary file therefore
// breaks the single-entry comparisons, and a folder that does not exist gives an empty list.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Takes the place of the system's handler for "file" URLs during openPdf. It keeps each URL that
// QDesktopServices::openUrl hands it, in order, so no program is started.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // The slot is registered by the string "open" in setUrlHandler, so renaming it breaks openPdf
    // at run time rather than at compile time.
    void open(const QUrl &url) { urls << url; }
};

class TestRoutines : public QObject {
    Q_OBJECT

private slots:
    void awaitKeepsTheLoopTurning();
    void awaitRaisesTheWorkError();
    void awaitOffTheUiThreadRunsInPlace();
    void awaitWhenTheProgramEnds();
    void fileForm_data();
    void fileForm();
    void onlyTheExpectedName_data();
    void onlyTheExpectedName();
    void folderCreatedWithParents();
    void folderWithoutTrailingSeparator();
    void secondCallReplacesFile();
    void failureKeepsExistingFile();
    void unwritableTargetRaises();

    void openPdf_data();
    void openPdf();

    void sdCardPath_data();
    void sdCardPath();

    void validaCPF_data();
    void validaCPF();
    void validaEmail_data();
    void validaEmail();
};

// Forms written into <tmp>/out/; a refused form leaves <tmp> empty (the folder is only
// created once the form has been read whole).
void TestRoutines::fileForm_data()
{
    // A form is a JSON array of three parts: the byte values as one text, the count of bytes to
    // take, and the name between bars. The test expects the bars to be stripped from the name.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("four bytes") << QByteArray(R"(["[37,80,68,70]", 4, "|a.pdf|"])") << true << "a.pdf"
                                << QByteArray("%PDF");
    QTest::newRow("blanks before items") << QByteArray(R"(["[ 1, 2,3]", 3, "|b.bin|"])") << true << "b.bin"
                                         << QByteArray("\x01\x02\x03", 3);
    QTest::newRow("line breaks, empty items") << QByteArray(R"(["[1,\r\n2,,3]", 3, "|c.bin|"])") << true
                                              << "c.bin" << QByteArray("\x01\x02\x03", 3);
    // Each item keeps only its low eight bits: 256 gives 0x00, while -1 and 511 both give 0xff.
    QTest::newRow("low 8 bits") << QByteArray(R"(["[256,-1,511]", 3, "|d.bin|"])") << true << "d.bin"
                                << QByteArray("\x00\xff\xff", 3);
    // The count of 2 stops reading before the bad item "x", so items beyond the count are never
    // checked.
    QTest::newRow("count below items") << QByteArray(R"(["[1,2,3,x]", 2, "|e.bin|"])") << true << "e.bin"
                                       << QByteArray("\x01\x02", 2);
    QTest::newRow("zero bytes") << QByteArray(R"(["[]", 0, "|f.bin|"])") << true << "f.bin" << QByteArray();
    // A count given as text is taken when it reads as a whole number; "two" in a later row is
    // refused.
    QTest::newRow("count as text") << QByteArray(R"(["[7]", "1", "|g.bin|"])") << true << "g.bin"
                                   << QByteArray("\x07", 1);
    QTest::newRow("extra elements ignored") << QByteArray(R"(["[7]", 1, "|h.bin|", "more"])") << true << "h.bin"
                                            << QByteArray("\x07", 1);

    // Malformed forms.
    QTest::newRow("count above items") << QByteArray(R"(["[1,2]", 3, "|x.bin|"])") << false << "x.bin" << QByteArray();
    // Rows with an empty fileName have no name to check; in them fileForm only checks that nothing
    // was created.
    QTest::newRow("two elements") << QByteArray(R"(["[1,2]", 2])") << false << "" << QByteArray();
    QTest::newRow("empty array") << QByteArray("[]") << false << "" << QByteArray();
    QTest::newRow("fractional count") << QByteArray(R"(["[1,2]", 1.5, "|x.bin|"])") << false << "x.bin"
                                      << QByteArray();
    QTest::newRow("negative count") << QByteArray(R"(["[1,2]", -1, "|x.bin|"])") << false << "x.bin" << QByteArray();
    QTest::newRow("count not a number") << QByteArray(R"(["[1,2]", "two", "|x.bin|"])") << false << "x.bin"
                                        << QByteArray();
    QTest::newRow("count null") << QByteArray(R"(["[1,2]", null, "|x.bin|"])") << false << "x.bin" << QByteArray();
    // The count far exceeds the two items, so it is refused like the smaller "count above items"
    // case.
    QTest::newRow("huge count") << QByteArray(R"(["[1,2]", 2147483647, "|x.bin|"])") << false << "x.bin"
                                << QByteArray();
    QTest::newRow("item not an integer") << QByteArray(R"(["[1,a,3]", 3, "|x.bin|"])") << false << "x.bin"
                                         << QByteArray();
    QTest::newRow("item with decimals") << QByteArray(R"(["[1,2.5]", 2, "|x.bin|"])") << false << "x.bin"
                                        << QByteArray();
    // This value is larger than a 32-bit int holds. Unlike 256 or -1, it is refused rather than
    // cut to its low bits.
    QTest::newRow("item out of range") << QByteArray(R"(["[99999999999]", 1, "|x.bin|"])") << false << "x.bin"
                                       << QByteArray();
    QTest::newRow("list not a text") << QByteArray(R"([[1,2], 2, "|x.bin|"])") << false << "x.bin" << QByteArray();
    QTest::newRow("name not a text") << QByteArray(R"(["[1,2]", 2, 5])") << false << "" << QByteArray();

    // Names the server must not be able to use.
    QTest::newRow("empty name") << QByteArray(R"(["[1]", 1, "||"])") << false << "" << QByteArray();
    // A name that escapes the folder. fileForm checks in every failing row that this exact path
    // was not created.
    QTest::newRow("absolute name") << QByteArray(R"(["[1]", 1, "|/tmp/zel-x.bin|"])") << false << "" << QByteArray();
    QTest::newRow("parent folder") << QByteArray(R"(["[1]", 1, "|../x.bin|"])") << false << "" << QByteArray();
    QTest::newRow("dot dot") << QByteArray(R"(["[1]", 1, "|..|"])") << false << "" << QByteArray();
    QTest::newRow("sub folder") << QByteArray(R"(["[1]", 1, "|sub/x.bin|"])") << false << "" << QByteArray();
    // The raw string leaves a double backslash, which the JSON parser reads as one, so the name is
    // "..\x.bin".
    QTest::newRow("backslash") << QByteArray(R"(["[1]", 1, "|..\\x.bin|"])") << false << "" << QByteArray();
    QTest::newRow("drive letter") << QByteArray(R"(["[1]", 1, "|C:x.bin|"])") << false << "" << QByteArray();
    // Names that are not valid text: two of them could land on one file.
    QTest::newRow("lone high surrogate") << QByteArray(R"(["[1]", 1, "|g.\ud800bin|"])") << false << "" << QByteArray();
    QTest::newRow("lone low surrogate") << QByteArray(R"(["[1]", 1, "|g.\udc00bin|"])") << false << "" << QByteArray();
    QTest::newRow("control character") << QByteArray(R"(["[1]", 1, "|g.\u0009bin|"])") << false << "" << QByteArray();
    // A proper surrogate pair is one code point and is accepted; the expected name is built from
    // the UTF-8 literal of that character.
    QTest::newRow("surrogate pair") << QByteArray(R"(["[1]", 1, "|g.\ud83d\ude00bin|"])") << true
                                    << QString::fromUtf8("g.\U0001F600bin") << QByteArray("\x01");
}

void TestRoutines::onlyTheExpectedName_data()
{
    // Each name differs from "URLs.txt", by a whole word, by case only or by a suffix. Each must
    // be refused before anything is created.
    QTest::addColumn<QString>("name");
    QTest::newRow("the database") << "Ryl.db";
    QTest::newRow("the backup") << "Ryl.bk";
    QTest::newRow("case differs") << "urls.txt";
    QTest::newRow("longer") << "URLs.txt.old";
}

void TestRoutines::onlyTheExpectedName()
{
    QFETCH(QString, name);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/");
    TRotinasGerais rot;
    // Apart from the name, the form is valid, so a refusal can only come from the name.
    const QByteArray json = QStringLiteral(R"(["[104,116,116,112]", 4, "|%1|"])").arg(name).toUtf8();
    // The third argument is the only name the call may write; the rows show the match is exact and
    // case-sensitive.
    QVERIFY_THROWS_EXCEPTION(zel::UnexpectedFileName, rot.pJSONParaArquivo(form(json), dir, "URLs.txt"));
    QCOMPARE(entries(tmp.path()), QStringList());
    // The same form with the expected name then succeeds in the same folder, so the refusal above
    // depended on the name alone.
    rot.pJSONParaArquivo(form(R"(["[104,116,116,112]", 4, "|URLs.txt|"])"), dir, "URLs.txt");
    QCOMPARE(readAll(dir + "URLs.txt"), QByteArray("http"));
}

// Each row runs in a fresh temporary folder with the target one level deeper ("out/"). The failure
// branch can then check that not even the target folder was made.
void TestRoutines::fileForm()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path() + QStringLiteral("/out/");
    TRotinasGerais rot;
    if (ok) {
        rot.pJSONParaArquivo(form(json), dir);
        QCOMPARE(readAll(dir + fileName), bytes);
        // A single entry means no temporary or partial file remains beside the result.
        QCOMPARE(entries(dir), QStringList { fileName }); // no temporary left behind
    } else {
        // Any subtype of zel::Error is accepted here, UnexpectedFileName included.
        QVERIFY_THROWS_EXCEPTION(zel::Error, rot.pJSONParaArquivo(form(json), dir));
        // The temporary folder is checked rather than dir, since dir must not exist at all after a
        // refusal.
        QCOMPARE(entries(tmp.path()), QStringList());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/zel-x.bin")));
    }
}

void TestRoutines::folderCreatedWithParents()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/a/b/c/");
    // Three missing folder levels are created in one call.
    TRotinasGerais().pJSONParaArquivo(form(R"(["[65]", 1, "|a.txt|"])"), dir);
    QCOMPARE(readAll(dir + QStringLiteral("a.txt")), QByteArray("A"));
}

void TestRoutines::folderWithoutTrailingSeparator()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/pdf");
    TRotinasGerais().pJSONParaArquivo(form(R"(["[65]", 1, "|a.txt|"])"), dir);
    QVERIFY(QFileInfo(dir).isDir());
    // The folder "pdf" is created, but the file lands beside it as "pdfa.txt": the name is joined
    // to the folder text with no separator added. The test holds that behaviour in place.
    QCOMPARE(readAll(tmp.path() + QStringLiteral("/pdfa.txt")), QByteArray("A"));
}

void TestRoutines::secondCallReplacesFile()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    TRotinasGerais rot;
    rot.pJSONParaArquivo(form(R"(["[1,2,3,4,5]", 5, "|a.pdf|"])"), dir);
    // A shorter second form replaces the whole file. The result is one byte, not the first five
    // bytes with the first one overwritten.
    rot.pJSONParaArquivo(form(R"(["[9]", 1, "|a.pdf|"])"), dir);
    QCOMPARE(readAll(dir + QStringLiteral("a.pdf")), QByteArray("\x09", 1));
    QCOMPARE(entries(dir), QStringList { QStringLiteral("a.pdf") });
}

void TestRoutines::failureKeepsExistingFile()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    TRotinasGerais rot;
    rot.pJSONParaArquivo(form(R"(["[1,2,3]", 3, "|a.pdf|"])"), dir);
    // The count 3 is above the two items, and the next form has a non-integer item. Both calls
    // fail, and the earlier three bytes and the single entry must survive both.
    QVERIFY_THROWS_EXCEPTION(zel::Error, rot.pJSONParaArquivo(form(R"(["[7,8]", 3, "|a.pdf|"])"), dir));
    QVERIFY_THROWS_EXCEPTION(zel::Error, rot.pJSONParaArquivo(form(R"(["[7,y,8]", 3, "|a.pdf|"])"), dir));
    QCOMPARE(readAll(dir + QStringLiteral("a.pdf")), QByteArray("\x01\x02\x03", 3));
    QCOMPARE(entries(dir), QStringList { QStringLiteral("a.pdf") });
}

void TestRoutines::unwritableTargetRaises()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QLatin1Char('/');
    TRotinasGerais rot;
    // The target is a folder: nothing can replace it.
    QVERIFY(QDir().mkpath(dir + QStringLiteral("a.pdf/inner")));
    QVERIFY_THROWS_EXCEPTION(zel::Error, rot.pJSONParaArquivo(form(R"(["[1]", 1, "|a.pdf|"])"), dir));
    QVERIFY(QFileInfo(dir + QStringLiteral("a.pdf/inner")).isDir());
    QCOMPARE(entries(dir), QStringList { QStringLiteral("a.pdf") });
    // The folder path is taken by a file: the folder cannot be created.
    QFile blocker(dir + QStringLiteral("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(zel::Error,
                             rot.pJSONParaArquivo(form(R"(["[1]", 1, "|b.pdf|"])"), dir + QStringLiteral("file/")));
    // The form is valid, so this refusal comes from the empty folder text alone.
    QVERIFY_THROWS_EXCEPTION(zel::Error, rot.pJSONParaArquivo(form(R"(["[1]", 1, "|b.pdf|"])"), QString()));
}

void TestRoutines::openPdf_data()
{
    // The system is asked through a stand-in xdg-mime: "" leaves it out of the path.
    QTest::addColumn<QString>("xdgMime");
    QTest::addColumn<bool>("viewerShows");
    QTest::addColumn<bool>("toSystem");     // handed to QDesktopServices
    QTest::addColumn<bool>("toViewer");     // handed to the program's own viewer
    QTest::addColumn<QString>("message");
    // The script prints a desktop-file name, so the query reports a default PDF application and
    // the file goes to the system.
    const QString registered = "echo org.gnome.Evince.desktop";
    QTest::newRow("program registered") << registered << true << true << false << "";
    // "true" prints nothing and exits 0, so no default application is found and the file goes to
    // the program's own viewer.
    QTest::newRow("no program registered") << "true" << true << false << true << "";
    // When the viewer reports failure, a dialog shows this text followed by the file path.
    QTest::newRow("no program, viewer cannot show it") << "true" << false << false << true << "Erro ao Abrir Arq. PDF !!! ";
    // With no xdg-mime in PATH, or with one that exits 4, the file still goes to the system, just
    // as when an application is registered.
    QTest::newRow("xdg-mime missing") << "" << true << true << false << "";
    QTest::newRow("xdg-mime fails") << "exit 4" << true << true << false << "";
}

void TestRoutines::openPdf()
{
    QFETCH(QString, xdgMime);
    QFETCH(bool, viewerShows);
    QFETCH(bool, toSystem);
    QFETCH(bool, toViewer);
    QFETCH(QString, message);
    QTemporaryDir bin;
    const QString asked = bin.filePath("asked");
    // The script writes its arguments to "asked", then runs the row's command, whose output and
    // exit status become the query's answer.
    if (!xdgMime.isEmpty()) {
        QFile script(bin.filePath("xdg-mime"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\necho \"$*\" > '%1'\n%2\n").arg(asked, xdgMime).toUtf8());
        script.close();
        // The owner execute bit lets the shell run the script when xdg-mime is looked up in PATH.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the temporary folder, so the row's script is the only xdg-mime that can be
    // found, or there is none when the row gives "".
    qputenv("PATH", bin.path().toUtf8());
    zeltest::DialogRecorder dialogs;
    UrlRecorder recorder;
    // File URLs opened through QDesktopServices reach the recorder instead of a real program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    QStringList viewed;
    // The viewer hook records the file and returns the row's answer, so no window opens.
    zel::setPdfViewer([&](const QString &file) {
        viewed << file;
        return viewerShows;
    });
    // The path has a space and a non-ASCII letter, to check that the URL converts back to exactly
    // the same local path.
    const QString file = QStringLiteral("/tmp/docs/123-2019-07-01-0 cópia.pdf");
    TRotinasGerais().OpenPDF(file, 1);
    // Hooks, the URL handler and PATH are restored before any QCOMPARE. A failing comparison
    // returns at once and would otherwise leave them set for later tests.
    zel::setPdfViewer({});
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    qputenv("PATH", path);

    if (!xdgMime.isEmpty())
        QCOMPARE(readAll(asked), QByteArray("query default application/pdf\n"));
    QCOMPARE(recorder.urls, toSystem ? QList<QUrl>({QUrl::fromLocalFile(file)}) : QList<QUrl>());
    if (toSystem)
        QCOMPARE(recorder.urls.first().toLocalFile(), file);
    QCOMPARE(viewed, toViewer ? QStringList({file}) : QStringList());
    // The message is expected only once, and only with the file path appended.
    QCOMPARE(dialogs.messages(), message.isEmpty() ? QStringList() : QStringList({message + file}));
}

void TestRoutines::sdCardPath_data()
{
    QTest::addColumn<QString>("musicDir");
    QTest::addColumn<QString>("expected");
    // The expected result is the music folder with its last five characters cut.
    // "/srv/shared/Music" gives "/srv/shared/", "/Music" gives "/", and the five characters of
    // "/Musi" leave "".
    QTest::newRow("Music") << "/srv/shared/Music" << "/srv/shared/";
    QTest::newRow("six characters") << "/Music" << "/";
    QTest::newRow("five characters") << "/Musi" << "";
}

void TestRoutines::sdCardPath()
{
    QFETCH(QString, musicDir);
    QFETCH(QString, expected);
    QTemporaryDir config;
    QFile dirs(config.path() + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_MUSIC_DIR=\"%1\"\n").arg(musicDir).toUtf8());
    dirs.close();
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // QStandardPaths reads user-dirs.dirs from XDG_CONFIG_HOME, so the music folder is redirected
    // without touching the user's own settings.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Reading the music folder back first shows whether the redirection took effect, so a failure
    // points at the environment and not at GetSDCardPath.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString result = TRotinasGerais().GetSDCardPath();
    // The variable is restored before the comparisons, since a failing QCOMPARE returns at once.
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(music, musicDir);
    QCOMPARE(result, expected);
}

void TestRoutines::validaCPF_data()
{
    QTest::addColumn<QString>("cpf");
    QTest::addColumn<bool>("valid");
    // The rows set the input rules. Only the first eleven characters count, so trailing letters
    // are ignored. Each of them must be an ASCII digit, so punctuation, a leading space and a
    // non-ASCII digit are refused. Fewer than eleven digits fail. Repeated-digit numbers pass
    // whenever their check digits fit.
    QTest::newRow("valid") << "52998224725" << true;
    QTest::newRow("last digit changed") << "52998224726" << false;
    QTest::newRow("tenth digit changed") << "52998224735" << false;
    QTest::newRow("s1 multiple of 11") << "90748337806" << true;
    QTest::newRow("s1 leaves 1: c1 is 0") << "30401198006" << true;
    QTest::newRow("s2 multiple of 11") << "12904047980" << true;
    QTest::newRow("s2 leaves 1: c2 is 0") << "87623286030" << true;
    QTest::newRow("all ones") << "11111111111" << true;
    QTest::newRow("all zeros") << "00000000000" << true;
    QTest::newRow("all twos, wrong check") << "22222222223" << false;
    QTest::newRow("punctuated") << "529.982.247-25" << false;
    QTest::newRow("ten digits") << "5299822472" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("trailing letters ignored") << "52998224725abc" << true;
    QTest::newRow("leading space") << " 52998224725" << false;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("5299822472\u0665") << false;
}

void TestRoutines::validaCPF()
{
    QFETCH(QString, cpf);
    QFETCH(bool, valid);
    QCOMPARE(TRotinasGerais().ValidaCPF(cpf), valid);
}

void TestRoutines::validaEmail_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");
    // The rows show what passes. Blanks around the address are trimmed, something must come before
    // the first '@', and a '.' must follow it with at least two characters between them. Nothing
    // is required after the dot, and a second '@' is not refused.
    QTest::newRow("a@bc.d") << "a@bc.d" << true;
    QTest::newRow("one before the dot") << "a@b.cd" << false;
    QTest::newRow("starts with at") << "@bc.d" << false;
    QTest::newRow("no at") << "abc.d" << false;
    QTest::newRow("no dot after at") << "a@bcd" << false;
    QTest::newRow("dot right after at") << "a@.bcd" << false;
    QTest::newRow("ends with the dot") << "a@bc." << true;
    QTest::newRow("blanks around") << "  joao@empresa.com.br  " << true;
    QTest::newRow("tab then at") << "\t@bc.d" << false;
    QTest::newRow("two at signs") << "a@@bc.d" << true;
    QTest::newRow("dot before the at only") << "a.b@cd" << false;
    QTest::newRow("upper case") << "A@BC.D" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("only at") << "a@" << false;
}

void TestRoutines::validaEmail()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(TRotinasGerais().ValidaEmail(email), valid);
}

// ---------------------------------------------------------------- waiting off the UI thread

void TestRoutines::awaitKeepsTheLoopTurning()
{
    QStringList busy;
    // The handler records each switch of the busy state, so nested waits can be counted.
    zel::setBusyHandler([&busy](bool on) { busy << (on ? "on" : "off"); });
    int ticks = 0;
    bool waitingSeen = false;
    // The timer runs on the user-interface thread. It can only fire while AwaitTask keeps
    // processing events during the work.
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Sampling CommandWaiting inside the loop shows it is true while the work runs.
        waitingSeen = waitingSeen || zel::CommandWaiting();
    });
    timer.start();
    // The work ends only once the user-interface thread has ticked a few times: a
    // blocking wait would never get there.
    std::atomic<int> seenTicks{0};
    // The tick count is copied into an atomic for the work thread. ticks itself is only touched on
    // the user-interface thread, so it needs no guard.
    QObject::connect(&timer, &QTimer::timeout, [&] { seenTicks = ticks; });
    Qt::HANDLE workThread = nullptr;
    const int result = zel::AwaitTask([&] {
        workThread = QThread::currentThreadId();
        while (seenTicks.load() < 5)
            QThread::msleep(1);
        // A nested wait (a command inside a command) counts as the same busy time.
        return zel::AwaitTask([] { return 41; }) + 1;
    });
    timer.stop();
    zel::setBusyHandler({});
    QCOMPARE(result, 42);
    QVERIFY(ticks >= 5);
    QVERIFY(waitingSeen);
    QVERIFY(workThread != QThread::currentThreadId());
    QVERIFY(!zel::CommandWaiting());
    // There is exactly one on/off pair despite the nested call.
    QCOMPARE(busy, QStringList({"on", "off"}));
}

void TestRoutines::awaitRaisesTheWorkError()
{
    QStringList busy;
    zel::setBusyHandler([&busy](bool on) { busy << (on ? "on" : "off"); });
    bool caught = false;
    try {
        // An exception thrown by the work must leave AwaitTask on the calling thread with its
        // exact type kept, since the catch names UnexpectedFileName.
        zel::AwaitTask([] { throw zel::UnexpectedFileName("a.pdf", "b.pdf"); });
    } catch (const zel::UnexpectedFileName &e) {
        caught = e.message().contains("b.pdf");
    }
    QVERIFY(caught);
    // The declared QString return gives AwaitTask a result type for work that only throws.
    QVERIFY_THROWS_EXCEPTION(zel::Error, zel::AwaitTask([]() -> QString { throw zel::Error("x"); }));
    zel::setBusyHandler({});
    QVERIFY(!zel::CommandWaiting());
    // There is one on/off pair per call, so the busy state is cleared even when the work throws.
    QCOMPARE(busy, QStringList({"on", "off", "on", "off"}));
}

void TestRoutines::awaitOffTheUiThreadRunsInPlace()
{
    std::atomic<bool> sameThread{false};
    std::atomic<bool> waiting{true};
    // A plain QThread has no user-interface loop, so AwaitTask must run the work there directly
    // instead of waiting.
    QThread *thread = QThread::create([&] {
        const Qt::HANDLE self = QThread::currentThreadId();
        sameThread = zel::AwaitTask([self] { return QThread::currentThreadId() == self; });
        waiting = zel::CommandWaiting();
    });
    thread->start();
    // The five-second bound turns a hang into a failure instead of a blocked run.
    QVERIFY(thread->wait(5000));
    delete thread;
    QVERIFY(sameThread);
    // Work run in place on another thread does not count as a command waiting.
    QVERIFY(!waiting);
}

void TestRoutines::awaitWhenTheProgramEnds()
{
    // The application is told to end while work waits on a server: the ending handler
    // cuts the work short, the wait lets it finish, then raises Ending (no result).
    std::binary_semaphore cut(0);
    std::atomic<bool> workEnded{false};
    int endings = 0;
    zel::setEndingHandler([&] {
        ++endings;
        cut.release();
    });
    // The exit is posted 20 ms in, while the work is blocked on the semaphore.
    QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
    bool ending = false;
    try {
        zel::AwaitTask([&] {
            // The twenty-second limit only guards against a hang. The handler's release returns it
            // early.
            const bool wasCut = cut.try_acquire_for(std::chrono::seconds(20));
            // The extra sleep shows that the wait lets the work finish before raising Ending,
            // since workEnded is checked afterwards.
            QThread::msleep(50);
            workEnded = true;
            return wasCut;
        });
    } catch (const zel::Ending &) {
        ending = true;
    }
    zel::setEndingHandler({});
    QVERIFY(ending);
    QVERIFY(workEnded);
    // The ending handler must run exactly once for one exit.
    QCOMPARE(endings, 1);
    // Guarded says nothing of it.
    zeltest::DialogRecorder dialogs;
    // Guarded must swallow Ending without showing any dialog.
    zel::Guarded([] { throw zel::Ending(); });
    QVERIFY(dialogs.all().isEmpty());
    // The test goes on: let the application's loops turn again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// QTEST_MAIN builds the application object whose event loop the waiting tests rely on.
QTEST_MAIN(TestRoutines)
#include "tst_routines.moc"
