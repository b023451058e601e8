// The payslip screen's commands against the reference server: the PDF of a payslip
// (opened by the system, or by the program's own viewer when the system cannot) and
// its signing.
#include "support/DevServer.h"
#include "support/TestSupport.h"
#include "routines/AwaitTask.h"
#include "routines/FormatSettings.h"
#include "screens/FormHolerite.h"
#include "server/CM.h"
#include "shell/FormPrincipal.h"
#include "pdf/FormVisualizaPDF.h"
#include "shell/AppStartup.h"
#include "store/DM.h"

#include <QApplication>
#include <QDir>
#include <QPdfDocument>
#include <QPdfView>
#include <QFile>
#include <QTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace zeltest;

namespace {

// Drives the payslip screen's PDF and signing commands end to end against a DevServer, with
// recorders that capture dialogs and the URLs the system is asked to open. initTestCase seeds the
// server's payslip lines once. init builds a fresh home, recorders, Brazilian locale and app
// fixture for every test, inserts the same lines and a user locally, marks the app connected and
// clears the server's logs so each test sees only its own traffic. Tests reach the screen through
// openMonth, press its buttons or call their handlers directly, then check the server requests,
// the local PDF files, the URLs and the dialogs. cleanup waits for the screen's loads and tears
// everything down in reverse order.
const QString kCpf = QStringLiteral("52998224725");

// Payslip lines held both by the server (for the demo CPF) and locally: employee 123
// of company 1; 2019-07-01 has a monthly and a vacation payslip.
const char *const kLines =
    "(123, 1, '2019-08-01', 1, 'SALARIO BASE', 11, 'P', 1100),"
    "(123, 1, '2019-07-01', 1, 'SALARIO BASE', 11, 'P', 1000),"
    "(123, 1, '2019-07-01', 900, 'INSS', 11, 'D', 80),"
    "(123, 1, '2019-07-01', 60, 'FERIAS', 60, 'P', 400),"
    "(123, 1, '2019-06-01', 1, 'SALARIO BASE', 11, 'P', 950)";

// Processes events for up to 5000 ms until the screen reports no pending loads; returns false on
// timeout so callers can wrap it in QVERIFY.
bool settled(TFormHolerite *s)
{
    return QTest::qWaitFor([s] { return s->pendingLoads() == 0; }, 5000);
}

// Clicks the centre of the entry's rectangle inside the entries viewport, so the selection goes
// through the list's mouse handling rather than a direct index change.
void pick(TListViewZel *list, int position)
{
    QTest::mouseClick(list->entriesViewport(), Qt::LeftButton, {}, list->itemRect(position).center());
}

// Index of the first non-heading entry whose TagString starts with the date, or -1 when none does;
// heading entries are skipped even if their tag matched.
int monthAt(const TListViewZel *list, const QString &date)
{
    const auto &items = list->Items();
    for (int i = 0; i < items.size(); ++i)
        if (!items[i].Heading && items[i].TagString.startsWith(date))
            return i;
    return -1;
}

// The local signature rows as "employee|company|date|kind|code".
QStringList signatures()
{
    QStringList out;
    // Ordered by date, then kind, so the result can be compared with an expected list; the date is
    // formatted as ISO text to match strings like "2019-07-01".
    const zel::ResultSet rs = DM->DBZel.query(
        "select i_empregado, codi_emp, data, tipo_proces, ass_digital from ass_holerite order by data, tipo_proces");
    for (const auto &row : rs.rows)
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(row[0].toString(), row[1].toString(), row[2].toDate().toString(Qt::ISODate),
                        row[3].toString(), row[4].toString());
    return out;
}

// A port where nothing listens (privileged, so no test server can take it).
const int kClosedPort = 1;

} // namespace

// The fixture members are rebuilt in init and dropped in cleanup for every test, while the server
// lives for the whole run; screen points at the active form and is not owned here.
class TestPayslipServer : public QObject {
    Q_OBJECT

    DevServer server;
    // Created in init as home, dialogs, urls, app; cleanup resets them in reverse order, so the
    // app ends before the recorders and the temporary home it uses go away.
    std::unique_ptr<TempHome> home;
    std::unique_ptr<DialogRecorder> dialogs;
    std::unique_ptr<UrlRecorder> urls;
    std::unique_ptr<AppFixture> app;
    // Reset to null in cleanup so the next test's cleanup does not wait on a form from an earlier
    // test.
    TFormHolerite *screen = nullptr;

    // The requests of one TSM method received since the last reset.
    QStringList targets(const QString &method)
    {
        QStringList out;
        for (const QJsonValue &r : server.requests()) {
            // The prefix ends in the method name plus a slash, so only that exact method matches
            // and not a longer name beginning the same way.
            const QString target = r.toObject().value("target").toString();
            if (target.startsWith("/datasnap/rest/TSM/" + method + "/"))
                out << target;
        }
        return out;
    }

    // Opens the screen and picks the month of that date.
    bool openMonth(const QString &date)
    {
        // Calls the main form's click handler directly and then reads the screen from the active
        // form; every failed step returns false so the caller's QVERIFY fails there.
        formPrincipal->lbiListaHoleritesClick(formPrincipal);
        screen = qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
        if (!screen || !settled(screen))
            return false;
        const int position = monthAt(screen->lvListaMesAno, date);
        if (position < 0)
            return false;
        pick(screen->lvListaMesAno, position);
        // Success also needs the pick to have moved the screen onto its events tab.
        return settled(screen) && screen->TabControl1->currentWidget() == screen->tbEventos;
    }

    // Joins the local PDF directory and the name by plain concatenation.
    QString pdfPath(const QString &name) const { return DM->vDirLocalPDF() + name; }

    // QVERIFY here only leaves this helper on failure; the calling test goes on, with the failure
    // already recorded.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // An empty array when the file cannot be opened, so checks such as startsWith("%PDF") fail
    // instead of erroring.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        configureTestApplication();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The 2019 rows for the CPF are deleted first, so rerunning against the same server does
        // not duplicate them; the select puts the CPF in front of each tuple of kLines, in the
        // listed column order.
        server.sqlBatch(QStringLiteral("delete from olerite where cpf = '%1' and data like '2019-%';"
                                       "insert into olerite (cpf, i_empregados, codi_emp, data, i_eventos, nome_evento,"
                                       " tipo_proces, prov_desc, valor) select '%1', * from (values %2);")
                            .arg(kCpf, QString::fromLatin1(kLines)));
    }

    void init()
    {
        // The server is reset, and its 2019 signatures deleted, so every signing test starts with
        // the month unsigned on the server.
        server.reset();
        server.sql("delete from ass_holerite where data like '2019-%'");
        home = std::make_unique<TempHome>();
        dialogs = std::make_unique<DialogRecorder>();
        urls = std::make_unique<UrlRecorder>();
        // Set before the app starts, so the app is built under Brazilian formatting.
        zel::ResetFormatSettings(QLocale(QLocale::Portuguese, QLocale::Brazil));
        app = std::make_unique<AppFixture>();
        app->start(true, server.port());
        formPrincipal->TimeTestaConexao->stop(); // the tests decide the connected flag
        // The local user carries the same CPF as the server rows; the pdf test checks that the
        // screen reports it.
        DM->DBZel.exec("insert into usuario (codfilial, matricula, nome, cpf, usuario, senha) "
                       "values (1, 1001, 'MARIA', :cpf, 'MARIA', 'X')", {{"cpf", kCpf}});
        DM->Usuarios->Refresh();
        // The local payslip table has no CPF column, so the same tuples go in without it.
        DM->DBZel.execBatch(QStringLiteral("insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento,"
                                           " tipo_proces, prov_desc, valor) values %1;").arg(QString::fromLatin1(kLines)));
        DM->setvConectado(true);
        // Cleared after all the setup, so targets() and calls() count only what the test itself
        // causes.
        server.clearRequests();
        server.clearCalls();
    }

    void cleanup()
    {
        // Waits for outstanding loads before the app is destroyed, so the test fails here rather
        // than with a load still running.
        if (screen)
            QVERIFY(settled(screen));
        screen = nullptr;
        app.reset();
        urls.reset();
        dialogs.reset();
        home.reset();
        zel::ResetFormatSettings();
    }

    void pdf_data();
    void pdf();
    void pdfInOwnViewer_data();
    void pdfInOwnViewer();
    void pdfFailures_data();
    void pdfFailures();
    void pdfViewerModuleMissing_data();
    void pdfViewerModuleMissing();
    void commandsWithoutPayslip_data();
    void commandsWithoutPayslip();
    void signing();
    void signingOutcomes_data();
    void signingOutcomes();
    void backYesSigns();
    void commandsWaitWithoutFreezing_data();
    void commandsWaitWithoutFreezing();
    void programEndsWhileACommandWaits();
    void demoPayslips();
};

void TestPayslipServer::pdf_data()
{
    // Index in the kind selector; the kind column is both the expected vTipoProces() and the file
    // name's suffix, with entry 2 giving kind 60.
    QTest::addColumn<int>("choice");       // selector entry
    QTest::addColumn<bool>("noEvent");     // no event entry selected
    QTest::addColumn<QString>("kind");
    QTest::newRow("all kinds") << 0 << false << "0";
    QTest::newRow("vacation") << 2 << false << "60";
    // Clearing the event selection must not stop the export; the kind stays 0.
    QTest::newRow("no event entry selected") << 0 << true << "0";
}

void TestPayslipServer::pdf()
{
    QFETCH(int, choice);
    QFETCH(bool, noEvent);
    QFETCH(QString, kind);
    QVERIFY(openMonth("2019-07-01"));
    screen->cbxTipoCalculo->setCurrentIndex(choice);
    QVERIFY(settled(screen));
    QCOMPARE(screen->vTipoProces(), kind.toInt());
    if (noEvent)
        screen->lvEventos->setItemIndex(-1);
    // Files are named employee-date-kind, for example "123-2019-07-01-60.pdf" for the vacation
    // row.
    const QString path = pdfPath("123-2019-07-01-" + kind + ".pdf");
    // Writing a placeholder first lets the later "%PDF" check prove the server's bytes replaced
    // it.
    writeFile(path, "OLD");
    // The button becomes enabled only some time after the month is shown, so the click waits for
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(screen->btnGerarHolerite->isEnabled(), 1000);
    QTest::mouseClick(screen->btnGerarHolerite, Qt::LeftButton);

    // Exactly one export request, carrying the CPF, the date and the kind, with a trailing slash.
    QCOMPARE(targets("ExportPDF"), QStringList({"/datasnap/rest/TSM/ExportPDF/52998224725/2019-07-01/" + kind + "/"}));
    QVERIFY(readFile(path).startsWith("%PDF"));
    QCOMPARE(urls->urls, QList<QUrl>({QUrl::fromLocalFile(path)}));
    QCOMPARE(screen->vCPF(), kCpf);
    QCOMPARE(screen->vData(), QString("2019-07-01"));
    // The main form stays on the payslip page; opening by the system does not switch pages.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    // The system opened it: the program's own viewer stays out of it (not even built).
    QVERIFY(!formPrincipal->FormVisualizaPDF);
    QVERIFY(dialogs->all().isEmpty());
}

void TestPayslipServer::pdfInOwnViewer_data()
{
    // Each row leaves the viewer in a different way: the Backspace key, the hardware Back key, or
    // the viewer's own back button.
    QTest::addColumn<QString>("back");
    QTest::newRow("backspace") << "backspace";
    QTest::newRow("hardware back key") << "back key";
    QTest::newRow("back button") << "button";
}

void TestPayslipServer::pdfInOwnViewer()
{
    QFETCH(QString, back);
    // The default recorder is dropped before the one that reports failure is built.
    urls.reset();
    urls = std::make_unique<UrlRecorder>(false);   // no program of the system opens PDFs
    QVERIFY(openMonth("2019-07-01"));
    QVERIFY(screen->btnAssHolerite->isEnabled());   // going back from the month would ask to sign
    const QString path = pdfPath("123-2019-07-01-0.pdf");
    QTRY_VERIFY_WITH_TIMEOUT(screen->btnGerarHolerite->isEnabled(), 1000);
    QVERIFY(!formPrincipal->FormVisualizaPDF);   // built when first needed
    QTest::mouseClick(screen->btnGerarHolerite, Qt::LeftButton);

    // The system was asked first; as it cannot, the viewer shows the server's PDF.
    QCOMPARE(urls->urls, QList<QUrl>({QUrl::fromLocalFile(path)}));
    // Built only now, after the system's attempt to open the URL failed.
    auto *viewer = qobject_cast<TFormVisualizaPDF *>(formPrincipal->FormVisualizaPDF);
    QVERIFY(viewer);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), viewer);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->Documento->status(), QPdfDocument::Status::Ready);
    QVERIFY(viewer->Documento->pageCount() > 0);
    QCOMPARE(viewer->pdfView->document(), viewer->Documento);
    QVERIFY(viewer->pdfView->isVisible());
    // The file's full path, so the employee knows where it is.
    QVERIFY(viewer->lbArquivo->isVisible());
    QCOMPARE(viewer->lbArquivo->text(), "Arquivo: " + path);
    // Each zoom step moves the label by 25 points: 100% goes to 125% after one step in, then to
    // 75% after two steps out.
    QCOMPARE(viewer->lbZoom->text(), QString("100%"));
    QVERIFY(dialogs->all().isEmpty());

    // Zoom in, then out past the start.
    const qreal start = viewer->zoom();
    QTest::mouseClick(viewer->btnZoomMais, Qt::LeftButton);
    QVERIFY(viewer->zoom() > start);
    QCOMPARE(viewer->pdfView->zoomFactor(), viewer->zoom());
    QCOMPARE(viewer->lbZoom->text(), QString("125%"));
    QTest::mouseClick(viewer->btnZoomMenos, Qt::LeftButton);
    QTest::mouseClick(viewer->btnZoomMenos, Qt::LeftButton);
    QVERIFY(viewer->zoom() < start);
    QCOMPARE(viewer->lbZoom->text(), QString("75%"));
    // From 75%, ten more steps out must stop short of zero: the zoom stays positive and the
    // zoom-out button ends disabled.
    for (int i = 0; i < 10; ++i)
        QTest::mouseClick(viewer->btnZoomMenos, Qt::LeftButton);
    QVERIFY(viewer->zoom() > 0);
    QVERIFY(!viewer->btnZoomMenos->isEnabled());

    // Back: the viewer closes and the page it covered is in front again, with the
    // payslip screen as it was (the key acts once: no question to sign).
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && viewer->isAncestorOf(focused));
    if (back == "button")
        QTest::mouseClick(viewer->btnVoltarPDF, Qt::LeftButton);
    else
        QTest::keyClick(focused, back == "backspace" ? Qt::Key_Backspace : Qt::Key_Back);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    QVERIFY(!viewer->isVisible());
    // Going back also closes the document, returning its status to Null.
    QCOMPARE(viewer->Documento->status(), QPdfDocument::Status::Null);
    QCOMPARE(formPrincipal->fActiveForm.data(), screen);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbEventos);
    QVERIFY2(dialogs->all().isEmpty(), qPrintable(dialogs->all().join('|')));

    // The next back key reaches the screen again.
    dialogs->answerNext(zel::mrNo);
    QTest::keyClick(formPrincipal, Qt::Key_Backspace);
    QCOMPARE(dialogs->questions(), QStringList({"Deseja assinar o Holerite ???"}));
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
}

void TestPayslipServer::pdfFailures_data()
{
    QTest::addColumn<QString>("config");   // server switches, JSON
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("oldCopyKept");
    QTest::addColumn<QString>("refusedFile"); // a file the server named otherwise: never written
    // The server answers ExportPDF with status 200 and the given body; each result holds a
    // bracketed byte list, the count 4 and a file name between bars.
    const QString raw = QStringLiteral(R"({"rawAnswer": {"method": "ExportPDF", "status": 200, "body": %1}})");
    // Without a connection no request is made and the old copy stays; every other row expects the
    // old copy gone.
    QTest::newRow("not connected") << "{}" << false << "Verifique sua conexão com a internet !!! " << true << "";
    QTest::newRow("http error") << R"({"failMethod": "ExportPDF"})" << true << "Erro ao Gerar Arq. PDF !!!" << false << "";
    // The byte list has fewer entries than the stated count.
    QTest::newRow("file form short of bytes")
        << raw.arg(R"("{\"result\":[[\"[37,80]\",4,\"|123-2019-07-01-0.pdf|\"]]}")") << true
        << "Erro ao Gerar Arq. PDF !!!" << false << "";
    // A name other than the expected one must not be written to disk under that name.
    QTest::newRow("file named otherwise")
        << raw.arg(R"("{\"result\":[[\"[37,80,68,70]\",4,\"|outro.pdf|\"]]}")") << true
        << "Arquivo PDF inexistente !!! " << false << "outro.pdf";
    QTest::newRow("file named as another month")
        << raw.arg(R"("{\"result\":[[\"[37,80,68,70]\",4,\"|123-2019-06-01-0.pdf|\"]]}")") << true
        << "Arquivo PDF inexistente !!! " << false << "123-2019-06-01-0.pdf";
}

void TestPayslipServer::pdfFailures()
{
    QFETCH(QString, config);
    QFETCH(bool, connected);
    QFETCH(QString, message);
    QFETCH(bool, oldCopyKept);
    QFETCH(QString, refusedFile);
    server.setConfig(QJsonDocument::fromJson(config.toUtf8()).object());
    QVERIFY(openMonth("2019-07-01"));
    const QString path = pdfPath("123-2019-07-01-0.pdf");
    writeFile(path, "OLD");
    DM->setvConectado(connected);
    // Calls the handler directly, so the button's enabled state plays no part.
    screen->btnGerarHoleriteClick(screen);

    QCOMPARE(dialogs->messages(), QStringList({message}));
    QCOMPARE(QFile::exists(path), oldCopyKept);
    QVERIFY(urls->urls.isEmpty());
    // Exactly one export request whenever the app is connected, none otherwise.
    QCOMPARE(targets("ExportPDF").size(), connected ? 1 : 0);
    if (!refusedFile.isEmpty())
        QVERIFY(!QFile::exists(pdfPath(refusedFile)));
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
}

void TestPayslipServer::pdfViewerModuleMissing_data()
{
    // An empty value means no module file is created at the path at all.
    QTest::addColumn<QByteArray>("content");   // of the module file named; none: no file
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("not a module") << QByteArray("not a shared object");
}

// Without the viewer's module the PDF cannot be shown: the message of a file that cannot
// be read, and a warning naming the module file.
void TestPayslipServer::pdfViewerModuleMissing()
{
    QFETCH(QByteArray, content);
    urls.reset();
    urls = std::make_unique<UrlRecorder>(false);   // no program of the system opens PDFs
    QVERIFY(openMonth("2019-07-01"));
    const QString module = home->path() + "/modules/zel_pdf.so";
    if (!content.isEmpty()) {
        QVERIFY(QDir().mkpath(home->path() + "/modules"));
        writeFile(module, content);
        // When a file is there, a first warning naming it is expected; every warning set with
        // ignoreMessage must appear, or the test fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^zel: .*" + QRegularExpression::escape(module)));
    }
    // Expected in both rows: the warning that the viewer's module was not found, naming its path.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^zel: the PDF viewer's module was not found \\("
                                                          + QRegularExpression::escape(module) + ", "));
    zel::setPdfViewerModule(module);
    const QString path = pdfPath("123-2019-07-01-0.pdf");
    QTRY_VERIFY_WITH_TIMEOUT(screen->btnGerarHolerite->isEnabled(), 1000);
    QTest::mouseClick(screen->btnGerarHolerite, Qt::LeftButton);

    // The system is still asked first, and the server's PDF is still saved before the viewer
    // fails.
    QCOMPARE(urls->urls, QList<QUrl>({QUrl::fromLocalFile(path)}));
    QVERIFY(readFile(path).startsWith("%PDF"));
    // A single dialog, the open error with the file's path; no viewer is built and the screen
    // stays as it was.
    QCOMPARE(dialogs->all(), QStringList({"Erro ao Abrir Arq. PDF !!! " + path}));
    QVERIFY(!formPrincipal->FormVisualizaPDF);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    QCOMPARE(formPrincipal->fActiveForm.data(), screen);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbEventos);

    // With the module there again, the next PDF is shown.
    zel::setPdfViewerModule(QStringLiteral(ZEL_PDF_MODULE_PATH));
    QTest::mouseClick(screen->btnGerarHolerite, Qt::LeftButton);
    QVERIFY(formPrincipal->FormVisualizaPDF);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->FormVisualizaPDF);
    QCOMPARE(dialogs->all().size(), 1);
}

void TestPayslipServer::commandsWithoutPayslip_data()
{
    QTest::addColumn<bool>("signing");
    QTest::addColumn<bool>("emptyList");
    QTest::addColumn<QString>("message");
    // Two messages: nothing selected when the list was empty from the start, and not found when
    // the lines vanish after a month was selected.
    QTest::newRow("pdf, empty list") << false << true << "Nenhum holerite selecionado !!!";
    QTest::newRow("pdf, lines gone") << false << false << "Holerite não encontrado !!!";
    QTest::newRow("signing, empty list") << true << true << "Nenhum holerite selecionado !!!";
    QTest::newRow("signing, lines gone") << true << false << "Holerite não encontrado !!!";
}

void TestPayslipServer::commandsWithoutPayslip()
{
    QFETCH(bool, signing);
    QFETCH(bool, emptyList);
    QFETCH(QString, message);
    // Emptied before the screen opens, so the month list has nothing to select.
    if (emptyList)
        DM->DBZel.exec("delete from olerite");
    formPrincipal->lbiListaHoleritesClick(formPrincipal);
    screen = qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
    QVERIFY(settled(screen));
    if (!emptyList) {
        // Index 1 is the first month below the year heading: August, the latest date in kLines.
        QCOMPARE(screen->lvListaMesAno->ItemIndex(), 1);
        DM->DBZel.exec("delete from olerite"); // behind the screen's back
    }
    if (signing)
        screen->btnAssHoleriteClick(screen);
    else
        screen->btnGerarHoleriteClick(screen);
    QCOMPARE(dialogs->messages(), QStringList({message}));
    QVERIFY(targets("ExportPDF").isEmpty());
    QVERIFY(targets("AssHolerite").isEmpty());
    QVERIFY(urls->urls.isEmpty());
    // Neither command may leave any file in the local PDF directory.
    QVERIFY(QDir(DM->vDirLocalPDF()).entryList(QDir::Files).isEmpty());
}

void TestPayslipServer::signing()
{
    QVERIFY(openMonth("2019-07-01"));
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), 2); // below the heading and August
    const int kind = screen->lvListaMesAno->Selected()->Tag;
    // The kind chosen in the selector does not matter: the month entry's kind is signed.
    screen->cbxTipoCalculo->setCurrentIndex(kind == 11 ? 2 : 1);
    QVERIFY(settled(screen));
    QVERIFY(screen->btnAssHolerite->isEnabled());
    // The click is bracketed by two clock readings to build the moments the request may carry.
    const QDateTime before = QDateTime::currentDateTime();
    QTest::mouseClick(screen->btnAssHolerite, Qt::LeftButton);
    const QDateTime after = QDateTime::currentDateTime();

    const QStringList sent = targets("AssHolerite");
    QCOMPARE(sent.size(), 1);
    const QStringList segments = sent.first().split('/');
    // "", datasnap, rest, TSM, AssHolerite, CPF, company, kind, date, moment, ""
    QCOMPARE(segments.size(), 11);
    // The date is sent as day/month/year with each slash percent-encoded as %2F.
    QCOMPARE(segments.mid(5, 4), QStringList({kCpf, "1", QString::number(kind), "01%2F07%2F2019"}));
    const QString moment = QUrl::fromPercentEncoding(segments[9].toUtf8());
    QStringList candidates;
    // Every whole second from the first reading, cut to its second, through the second reading;
    // for example 10:00:00.700 and 10:00:01.200 give 10:00:00 and 10:00:01.
    for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
        candidates << zel::DateTimeToStr(t);
    QVERIFY2(candidates.contains(moment), qPrintable(moment + " not in " + candidates.join(", ")));
    // The pattern also accepts a date without the time part.
    QVERIFY(QRegularExpression("^\\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)?$").match(moment).hasMatch());

    const QJsonArray serverRows = server.sql("select ass_digital from ass_holerite where cpf = :cpf and data = '2019-07-01'",
                                             {{"cpf", kCpf}}).value("rows").toArray();
    QCOMPARE(serverRows.size(), 1);
    const QString code = serverRows[0].toArray()[0].toString();
    // The server stores a 32-character code; the local row must carry the same code and the month
    // entry's kind.
    QCOMPARE(code.size(), 32);
    QCOMPARE(signatures(), QStringList({QStringLiteral("123|1|2019-07-01|%1|%2").arg(kind).arg(code)}));

    // The month list is refreshed; the month shown on the events page stays selected.
    QCOMPARE(screen->pendingLoads(), 1);
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvListaMesAno->ItemIndex(), 2);
    QCOMPARE(screen->lvListaMesAno->Selected()->ButtonText, QString("Assinado"));
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbEventos);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    QCOMPARE(dialogs->all(), QStringList({"Holerite assinado com sucesso !!! "}));
    // The month now reads signed: it is not offered again, and back does not ask.
    QVERIFY(!screen->btnAssHolerite->isEnabled());
    screen->btnVoltarClick(screen->btnVoltar);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
    QVERIFY(dialogs->questions().isEmpty());
    QCOMPARE(targets("AssHolerite").size(), 1);
}

void TestPayslipServer::signingOutcomes_data()
{
    QTest::addColumn<QString>("setup");
    // An empty message means no dialog is expected at all; an empty stored value means no local
    // signature row.
    QTest::addColumn<QString>("message"); // "%db" stands for the database's own text
    QTest::addColumn<bool>("serverCalled");
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<QString>("stored");  // local row of 2019-07-01 afterwards; "%code" = the server's code
    QTest::newRow("existing row") << "existing" << "Holerite assinado com sucesso !!! " << true << true
                                  << "123|1|2019-07-01|%kind|velho";
    QTest::newRow("another employee's row") << "other employee" << "erro ao gravar MD5 !!! %db" << true << true
                                            << "999|1|2019-07-01|%kind|outro";
    QTest::newRow("server call fails") << "server fails" << "Internal Server Error:\nFalha simulada em TSM.AssHolerite"
                                       << true << false << "";
    QTest::newRow("not connected") << "not connected" << "Verifique sua conexão com a internet !!!" << false << false
                                   << "";
    QTest::newRow("connection test fails") << "no server" << "" << false << false << "";
    QTest::newRow("server does not sign") << "unknown payslip" << "" << true << false << "";
}

void TestPayslipServer::signingOutcomes()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(bool, serverCalled);
    QFETCH(bool, refreshed);
    QFETCH(QString, stored);
    QVERIFY(openMonth("2019-07-01"));
    const QString kind = QString::number(screen->lvListaMesAno->Selected()->Tag);
    QString dbText;
    // Both setups put a local row for the same date and kind, either the employee's own or
    // employee 999's.
    if (setup == "existing" || setup == "other employee") {
        const bool other = setup == "other employee";
        DM->DBZel.exec("insert into ass_holerite (i_empregado, codi_emp, data, tipo_proces, ass_digital) "
                       "values (:e, 1, '2019-07-01', :t, :a)",
                       {{"e", other ? 999 : 123}, {"t", kind}, {"a", other ? "outro" : "velho"}});
        // A probe insert with the same date and kind; if it throws, its error text is what %db
        // stands for in the expected message, otherwise dbText stays empty.
        try {
            DM->DBZel.exec("insert into ass_holerite (i_empregado, codi_emp, data, tipo_proces, ass_digital) "
                           "values (123, 1, '2019-07-01', :t, 'x')", {{"t", kind}});
        } catch (const std::exception &e) {
            dbText = zel::errorText(e);
        }
    } else if (setup == "server fails") {
        server.setConfig({{"failMethod", "AssHolerite"}});
    } else if (setup == "not connected") {
        DM->setvConectado(false);
    } else if (setup == "no server") {
        // Pointing the connection at a closed port makes the connection test that comes before
        // signing fail, so no signing request is sent.
        CM->DSRestConnection1->setPort(kClosedPort);
    } else if (setup == "unknown payslip") {
        // Moves the server's payslip to another date so the server cannot find it for signing.
        server.sql("update olerite set data = '2019-07-02' where cpf = :cpf and data = '2019-07-01'", {{"cpf", kCpf}});
    }

    screen->btnAssHoleriteClick(screen);
    if (setup == "unknown payslip")
        server.sql("update olerite set data = '2019-07-01' where cpf = :cpf and data = '2019-07-02'", {{"cpf", kCpf}});

    const QStringList expected = message.isEmpty() ? QStringList() : QStringList({QString(message).replace("%db", dbText)});
    QCOMPARE(dialogs->messages(), expected);
    QCOMPARE(targets("AssHolerite").size(), serverCalled ? 1 : 0);
    // A load is pending only when the month list is refreshed after a signature.
    QCOMPARE(screen->pendingLoads(), refreshed ? 1 : 0);
    QCOMPARE(signatures(), stored.isEmpty() ? QStringList() : QStringList({QString(stored).replace("%kind", kind)}));
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->TabItem2);
    QVERIFY(settled(screen));
    if (refreshed)
        QCOMPARE(screen->lvListaMesAno->Selected()->ButtonText, QString("Assinado"));
}

void TestPayslipServer::backYesSigns()
{
    QVERIFY(openMonth("2019-07-01"));
    const int kind = screen->lvListaMesAno->Selected()->Tag;
    // Yes to the back question must sign the month and still leave the events page.
    dialogs->answerNext(zel::mrYes);
    QTest::mouseClick(screen->btnVoltar, Qt::LeftButton);
    QCOMPARE(dialogs->questions(), QStringList({"Deseja assinar o Holerite ???"}));
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
    QCOMPARE(targets("AssHolerite").size(), 1);
    QCOMPARE(signatures().size(), 1);
    QVERIFY(signatures().first().startsWith(QStringLiteral("123|1|2019-07-01|%1|").arg(kind)));
    QVERIFY(settled(screen));
    // Looks the July entry up again by date, since the refresh rebuilds the list.
    QCOMPARE(screen->lvListaMesAno->Item(monthAt(screen->lvListaMesAno, "2019-07-01")).ButtonText,
             QString("Assinado"));
    QCOMPARE(dialogs->messages(), QStringList({"Holerite assinado com sucesso !!! "}));
}

void TestPayslipServer::commandsWaitWithoutFreezing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("slowMethod");
    QTest::newRow("PDF") << "pdf" << "ExportPDF";
    // Signing makes two calls, the connection test and the signature, and each is delayed in turn.
    QTest::newRow("signing: its connection test") << "sign" << "DSAdmin.GetPlatformName";
    QTest::newRow("signing: the server's signature") << "sign" << "AssHolerite";
}

// A slow server: the window keeps turning, shows the busy indicator and drops input
// while the command waits; the command then ends as it does with a quick server, and
// a version-check tick meanwhile starts nothing.
void TestPayslipServer::commandsWaitWithoutFreezing()
{
    QFETCH(QString, command);
    QFETCH(QString, slowMethod);
    QVERIFY(openMonth("2019-07-01"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->btnGerarHolerite->isEnabled(), 1000);
    // Only the named method waits 1000 ms; the calls are cleared after this, so calls() holds only
    // what the command and the tick cause.
    server.setConfig({{"delayMs", 1000}, {"delayMethod", slowMethod}, {"version", "9.9"}});
    server.clearCalls();
    CommandWaitProbe probe;
    // Runs the main form's timer handler while the command waits, to show that a tick then starts
    // nothing.
    probe.duringWait = [] { formPrincipal->Timer1Timer(); };
    QTest::mouseClick(command == "pdf" ? screen->btnGerarHolerite : screen->btnAssHolerite, Qt::LeftButton);

    QVERIFY(probe.inputSent());
    // More than 20 ticks of the event loop during a wait of about a second.
    QVERIFY2(probe.ticksWhileWaiting() > 20, qPrintable(QString::number(probe.ticksWhileWaiting())));
    QVERIFY(probe.indicatorShown());
    // Once the command returns, the waiting flag is clear and the busy animation is hidden again.
    QVERIFY(!zel::CommandWaiting());
    QVERIFY(!formPrincipal->findChild<QWidget *>("AniComando")->isVisible());
    // Backspace went nowhere (it would have left the events page); the tick asked nothing.
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbEventos);
    QVERIFY(!server.calls().contains("GetVersao"));
    QVERIFY(dialogs->questions().isEmpty());
    if (command == "pdf") {
        const QString path = pdfPath("123-2019-07-01-0.pdf");
        QVERIFY(readFile(path).startsWith("%PDF"));
        QCOMPARE(urls->urls, QList<QUrl>({QUrl::fromLocalFile(path)}));
        QVERIFY(dialogs->all().isEmpty());
    } else {
        QCOMPARE(signatures().size(), 1);
        QCOMPARE(dialogs->all(), QStringList({"Holerite assinado com sucesso !!! "}));
        QVERIFY(settled(screen));
        QCOMPARE(screen->lvListaMesAno->Selected()->ButtonText, QString("Assinado"));
    }
    // Input reaches the window again.
    QTest::keyClick(formPrincipal, Qt::Key_Backspace);
    QCOMPARE(screen->TabControl1->currentWidget(), screen->tbMesAno);
}

// The program is told to end while the PDF waits on a slow server: the request is cut
// short, the command stops without a message and opens nothing.
void TestPayslipServer::programEndsWhileACommandWaits()
{
    QVERIFY(openMonth("2019-07-01"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->btnGerarHolerite->isEnabled(), 1000);
    // The delay is far longer than the test waits, so only the exit can end the request.
    server.setConfig({{"delayMs", 20000}, {"delayMethod", "ExportPDF"}});
    CommandWaitProbe probe;
    // Asks the application to quit while the command is waiting.
    probe.duringWait = [] { QCoreApplication::exit(0); };
    QTest::mouseClick(screen->btnGerarHolerite, Qt::LeftButton);
    QVERIFY(probe.inputSent());
    QVERIFY(!zel::CommandWaiting());
    QVERIFY(dialogs->all().isEmpty());
    QVERIFY(urls->urls.isEmpty());
    // Cut short, the export saves no file.
    QVERIFY(!QFile::exists(pdfPath("123-2019-07-01-0.pdf")));
    // The connection is closed for good, as at the program's end.
    QVERIFY_THROWS_EXCEPTION(zel::Error, CM->DSRestConnection1->TestConnection());
    // The test goes on: let the application's loops turn again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

void TestPayslipServer::demoPayslips()
{
    // The demo employee's payslips and signatures as a download would store them.
    DM->DBZel.exec("delete from olerite");
    const QJsonArray lines = server.sql("select i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces,"
                                        " prov_desc, valor_inf, valor from olerite where cpf = :cpf and data not like '2019-%'",
                                        {{"cpf", kCpf}}).value("rows").toArray();
    QVERIFY(!lines.isEmpty());
    for (const QJsonValue &v : lines) {
        const QJsonArray r = v.toArray();
        DM->DBZel.exec("insert into olerite (i_empregados, codi_emp, data, i_eventos, nome_evento, tipo_proces,"
                       " prov_desc, valor_inf, valor) values (:a, :b, :c, :d, :e, :f, :g, :h, :i)",
                       {{"a", r[0].toVariant()}, {"b", r[1].toVariant()}, {"c", r[2].toVariant()}, {"d", r[3].toVariant()},
                        {"e", r[4].toVariant()}, {"f", r[5].toVariant()}, {"g", r[6].toVariant()},
                        {"h", r[7].toVariant()}, {"i", r[8].toVariant()}});
    }
    const QJsonArray signed_ = server.sql("select i_empregado, codi_emp, data, tipo_proces, ass_digital from ass_holerite"
                                          " where cpf = :cpf", {{"cpf", kCpf}}).value("rows").toArray();
    for (const QJsonValue &v : signed_) {
        const QJsonArray r = v.toArray();
        // The server's signatures are copied too, so some months show as signed.
        DM->DBZel.exec("insert into ass_holerite (i_empregado, codi_emp, data, tipo_proces, ass_digital)"
                       " values (:a, :b, :c, :d, :e)",
                       {{"a", r[0].toVariant()}, {"b", r[1].toVariant()}, {"c", r[2].toVariant()}, {"d", r[3].toVariant()},
                        {"e", r[4].toVariant()}});
    }

    formPrincipal->lbiListaHoleritesClick(formPrincipal);
    screen = qobject_cast<TFormHolerite *>(formPrincipal->fActiveForm.data());
    QVERIFY(settled(screen));
    QStringList headings;
    int unsignedMonth = -1;
    const auto &items = screen->lvListaMesAno->Items();
    // Collects the year headings in list order and the first month still marked unsigned.
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].Heading)
            headings << items[i].Text;
        else if (unsignedMonth < 0 && items[i].ButtonText == QString("Não Ass."))
            unsignedMonth = i;
    }
    // Years come newest first, one heading each.
    QCOMPARE(headings, QStringList({"Ano: 2026", "Ano: 2025", "Ano: 2024"}));
    // Index 0 is always a heading, so a month found must lie above it.
    QVERIFY(unsignedMonth > 0);

    pick(screen->lvListaMesAno, unsignedMonth);
    QVERIFY(settled(screen));
    QVERIFY(screen->lvEventos->Count() > 0);
    // A copy is taken, since signing refreshes the list and replaces its entries.
    const TListItemZel month = *screen->lvListaMesAno->Selected();
    screen->btnGerarHoleriteClick(screen);
    QCOMPARE(urls->urls.size(), 1);
    QVERIFY(readFile(urls->urls.first().toLocalFile()).startsWith("%PDF"));

    QVERIFY(screen->btnAssHolerite->isEnabled());
    // click() skips the mouse but still runs the button's handler.
    screen->btnAssHolerite->click();
    QVERIFY(settled(screen));
    QCOMPARE(screen->lvListaMesAno->Selected()->TagString, month.TagString);
    QCOMPARE(screen->lvListaMesAno->Selected()->ButtonText, QString("Assinado"));
    // The first ten characters of TagString are the date; with the kind from Tag they select the
    // server's new row.
    const QJsonArray held = server.sql("select count(*) from ass_holerite where cpf = :cpf and data = :d and tipo_proces = :t",
                                       {{"cpf", kCpf}, {"d", month.TagString.left(10)}, {"t", month.Tag}})
                                .value("rows").toArray();
    QCOMPARE(held[0].toArray()[0].toInt(), 1);
    QCOMPARE(dialogs->messages(), QStringList({"Holerite assinado com sucesso !!! "}));
}

// Creates the application object needed for the widgets and runs each private slot as a test, with
// its data rows.
QTEST_MAIN(TestPayslipServer)
#include "tst_payslip_server.moc"
