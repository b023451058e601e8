// The main window: start-up modes, login, hosting of screens, keys and the exit question.
#include "support/TestSupport.h"
#include "shell/AppStartup.h"
#include "shell/DrawnControls.h"
#include "shell/FontPreload.h"
#include "shell/FormPrincipal.h"
#include "shell/SvgIcon.h"
#include "store/DM.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <fontconfig/fontconfig.h>

using namespace zeltest;

// Declares a function that QtGui exports but keeps out of its public headers. It is placed inside
// Qt's namespace macros so its linkage matches a Qt built in a namespace.
// openGLContextComesWithThePanes calls it to see whether the shared OpenGL context exists yet.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

// Two kinds of screen for hosting tests.
class TScreenA : public TFormPadrao {
    Q_OBJECT
public:
    // Counts each instance it builds so hosting tests can tell reuse from rebuilding. It puts a
    // text field and a button into Content, inside MainLayout1, which is the part the shell moves
    // into its container. It also puts a btnAtualizar button into Layout1Box, which TScreenB
    // lacks.
    Q_INVOKABLE explicit TScreenA(QWidget *parent = nullptr) : TFormPadrao(parent)
    {
        ++created;
        edit = new QLineEdit(MainLayout1);
        edit->setObjectName("EdTexto");
        button = new QPushButton("ok", MainLayout1);
        button->setObjectName("btnOk");
        Content->addWidget(edit);
        Content->addWidget(button);
        btnAtualizar = new QPushButton("Atualizar", Layout1);
        btnAtualizar->setObjectName("btnAtualizar");
        Layout1Box->addWidget(btnAtualizar);
    }
    // Counts destruction, so a replaced screen can be seen to be freed and not just hidden.
    ~TScreenA() override { ++destroyed; }
    // These are static and shared by every TScreenA, so they outlive a single test.
    // hostingReuseAndReplacement zeroes them before it reads them.
    static inline int created = 0;
    static inline int destroyed = 0;
    // backs counts every back action the screen receives. backKeys reads it after each key to tell
    // one delivery from two.
    int backs = 0;
    int refreshes = 0;
    // Holds the sender of the latest back action. backKeys expects the main window here when the
    // action comes from a key.
    QObject *lastSender = nullptr;
    QLineEdit *edit;
    QPushButton *button;
    QPushButton *btnAtualizar;

public Q_SLOTS:
    // Runs the base handler first, so whatever it does (such as the ModalResult that backKeys
    // checks) still happens, and then records the call.
    void btnVoltarClick(QObject *sender) override
    {
        TFormPadrao::btnVoltarClick(sender);
        ++backs;
        lastSender = sender;
    }
    // Counts each refresh request that reaches this screen.
    void btnAtualizarClick(QObject *) { ++refreshes; }
};

// A screen with only what TFormPadrao builds. It is used as the screen that replaces TScreenA and
// as a hosted screen with no btnAtualizar.
class TScreenB : public TFormPadrao {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TScreenB(QWidget *parent = nullptr) : TFormPadrao(parent) {}
};

// A screen without MainLayout1: hosting it fails.
class TScreenBroken : public TFormPadrao {
    Q_OBJECT
public:
    // Renames MainLayout1 so the shell cannot find the part it hosts by that name. hostingFailure
    // expects an error dialog and no crash from this.
    Q_INVOKABLE explicit TScreenBroken(QWidget *parent = nullptr) : TFormPadrao(parent)
    {
        MainLayout1->setObjectName("Other");
    }
};

// Each test builds its own TempHome, DialogRecorder and AppFixture, so no database, dialog answer
// or window state carries over to the next test.
class TestShell : public QObject {
    Q_OBJECT

private:
    // Gives the field focus and waits for it with QTRY, because focus arrives through events. The
    // field is cleared so text from a failed try is not kept. Return then moves the focus on, and
    // leaving the field runs the password check.
    void typePassword(const QString &text)
    {
        auto *ed = formPrincipal->EdSenha;
        ed->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(ed->hasFocus());
        ed->clear();
        typeText(ed, text);
        QTest::keyClick(ed, Qt::Key_Return); // Enter moves the focus on: the check runs
    }

private Q_SLOTS:
    void initTestCase() { configureTestApplication(); }

    // QtTest runs the slots in the order they are declared, each _data slot feeding its test row
    // by row.
    void registrationModeWithoutRecord();
    void loginModeWithRecord();
    void otherPagesFollowTheFirstPaint_data();
    void otherPagesFollowTheFirstPaint();
    void openGLContextComesWithThePanes();
    void genericFontNamesResolved_data();
    void genericFontNamesResolved();
    void startGivesTheResolvedFamily_data();
    void startGivesTheResolvedFamily();
    void fontconfigReadAsItsOwnInitReadsIt();
    void svgIconsDrawnAsQtDraws_data();
    void svgIconsDrawnAsQtDraws();
    void drawnControlsLookAsStyled_data();
    void drawnControlsLookAsStyled();
    void passwordCheck_data();
    void passwordCheck();
    void enterButtonLogsInAfterTyping();
    void hostingReuseAndReplacement();
    void hostingFailure();
    void backKeys();
    void backKeyWithoutScreenIsIgnored();
    void exitQuestion_data();
    void exitQuestion();
    void enterMovesFocus();
};

// With no seeded user, the shell starts in registration mode: the button reads CADASTRAR, there is
// no password row and no user label. The database file Ryl.db is created anyway.
void TestShell::registrationModeWithoutRecord()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    // Registration still starts on the login tab and not on a page of its own.
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    QCOMPARE(formPrincipal->btnEntrar->text(), QString("CADASTRAR"));
    QVERIFY(!formPrincipal->LaySenha->isVisible());
    QVERIFY(formPrincipal->lbUsuario->text().isEmpty());
    QCOMPARE(formPrincipal->lbVersao->text(), QString("Versão: 1.14"));
    // The platform's generic font name, given as the family it stands for, to the
    // application and to the window's widgets, those made before it was known included.
    const QString family = QFontInfo(QFont(QStringLiteral("Sans Serif"))).family();
    QCOMPARE(QApplication::font().family(), family);
    // The list mixes the window with widgets built before the family was resolved, so each one
    // must have been given the new font after it was made.
    const QList<QWidget *> widgets = {formPrincipal, formPrincipal->TabControl1, formPrincipal->tabLogin,
                                      formPrincipal->btnSairLogin, formPrincipal->btnEntrar, formPrincipal->lbVersao};
    for (QWidget *w : widgets)
        QVERIFY2(w->font().family() == family, qPrintable(w->objectName() + QLatin1Char(' ') + w->font().family()));
    // The window is 1024x720. Timer1 runs every 15 s and TimeTestaConexao is set to 500 ms.
    QCOMPARE(formPrincipal->size(), QSize(1024, 720));
    QVERIFY(!formPrincipal->lbiCarregaURL->isVisible());
    QVERIFY(!formPrincipal->AniIndicator1->isVisible());
    QVERIFY(formPrincipal->Timer1->isActive());
    QCOMPARE(formPrincipal->Timer1->interval(), 15000);
    QCOMPARE(formPrincipal->TimeTestaConexao->interval(), 500);
    QVERIFY(dialogs.all().isEmpty());
    QVERIFY(QFile::exists(home.dbDir() + "Ryl.db"));
    // The drawer holds its caption and the eight items in order.
    QStringList items;
    // The comparison depends on the order findChildren returns, which follows the order in which
    // the drawer's buttons were created.
    for (auto *b : formPrincipal->ListBox1->findChildren<QPushButton *>())
        items << b->text();
    QCOMPARE(items, QStringList({"Lista de Pedidos", "Lista Adiantamentos", "Lista de Holerites", "Trocar Senha",
                                 "Sincronizar", "Sair do Sistema", "Atualizar o Sistema", "CarregaURL"}));
}

// seedUser stores the password "SEGREDO", the number 123 and "ABC". The label joins the last two
// as "123-ABC", and the stored CPF and password are read back at start.
void TestShell::loginModeWithRecord()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "SEGREDO", 123, "ABC");
    AppFixture app;
    app.start();
    QCOMPARE(formPrincipal->btnEntrar->text(), QString("ENTRAR"));
    QVERIFY(formPrincipal->LaySenha->isVisible());
    QCOMPARE(formPrincipal->lbUsuario->text(), QString("123-ABC"));
    QVERIFY(formPrincipal->lbUsuario->isVisible());
    QCOMPARE(DM->vCPF(), QString("52998224725"));
    QCOMPARE(formPrincipal->vSenha(), QString("SEGREDO"));
    // Pressing ENTRAR with a record does not open registration.
    QTest::mouseClick(formPrincipal->btnEntrar, Qt::LeftButton);
    // fActiveForm stays null, so no screen, the registration one included, was hosted.
    QVERIFY(!formPrincipal->fActiveForm);
}

void TestShell::otherPagesFollowTheFirstPaint_data()
{
    QTest::addColumn<bool>("actionFirst");
    QTest::newRow("painted") << false;
    QTest::newRow("home asked for before the paint") << true;
}

// The program's own start: the window comes with its login page; the other pages are
// built after its first paint, or at once when something asks for one first.
void TestShell::otherPagesFollowTheFirstPaint()
{
    // Uses the program's own start, zel::configureApplication and createModules(true), rather than
    // AppFixture, so the deferred page building is what is tested.
    QFETCH(bool, actionFirst);
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "SEGREDO", 123, "ABC");
    zel::configureApplication();
    zel::createModules(true);
    // The guard tears the modules down even when a QVERIFY below returns early, so a failed row
    // does not leave modules behind for the next row.
    const auto cleanup = qScopeGuard([] { zel::destroyModules(); });
    QCOMPARE(formPrincipal->TabControl1->count(), 1);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    // Right after the start only the login tab exists; tabPrincipal is still null.
    QVERIFY(!formPrincipal->tabPrincipal);
    QCOMPARE(formPrincipal->lbUsuario->text(), QString("123-ABC"));
    if (actionFirst) {
        // Asking for the home page before any paint builds the pages at once and shows that page.
        formPrincipal->actPrincipal->trigger();
        QVERIFY(formPrincipal->tabPrincipal);
        QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
    } else {
        // The pages are built only after the first paint, which needs the event loop. QTRY keeps
        // spinning it until tabPrincipal appears, and the login tab stays in front.
        QVERIFY(QTest::qWaitForWindowExposed(formPrincipal));
        QTRY_VERIFY(formPrincipal->tabPrincipal);
        QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    }
    // What the start does to those pages, done once. The PDF viewer waits for a PDF.
    QCOMPARE(formPrincipal->TabControl1->count(), 4);
    QVERIFY(!formPrincipal->FormVisualizaPDF);
    QVERIFY(formPrincipal->lbiCarregaURL->isHidden());
    QVERIFY(formPrincipal->AniIndicator1->isHidden());
    QVERIFY(formPrincipal->MultiView1->isHidden());
    QVERIFY(formPrincipal->lbUltimaSinc->isHidden());
    // A second call to buildOtherPages keeps the same tabPrincipal and still four tabs, so
    // building the pages happens only once.
    QWidget *built = formPrincipal->tabPrincipal;
    formPrincipal->buildOtherPages();
    QCOMPARE(formPrincipal->tabPrincipal, built);
    QCOMPARE(formPrincipal->TabControl1->count(), 4);
    QVERIFY(dialogs.all().isEmpty());
}

// The OpenGL context the web engine shares with the window is made when the panes are
// first built, not by the application object at every start (tens of ms on a display
// server). This program links no web engine, which would make it at start itself.
void TestShell::openGLContextComesWithThePanes()
{
    // Writes a URL list whose only entry points to port 1 on the local host. This gives the URL
    // pane something to load without any outside network.
    TempHome home;
    DialogRecorder dialogs;
    QFile urls(home.dbDir() + "URLs.txt");
    QVERIFY(QDir().mkpath(home.dbDir()) && urls.open(QIODevice::WriteOnly));
    urls.write("http://127.0.0.1:1/a\n");
    urls.close();
    AppFixture app;
    app.start();
    // After a normal start neither the shared context nor the sharing attribute exists.
    QVERIFY(!qt_gl_global_share_context());
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    // Opening the URL pane builds the panes. The browser appears through the event loop, so it is
    // polled, and only then must the context and attribute exist.
    formPrincipal->lbiCarregaURLClick(formPrincipal);
    QTRY_VERIFY(formPrincipal->WebBrowser(1));
    QVERIFY(qt_gl_global_share_context());
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    QVERIFY(dialogs.all().isEmpty());
}

namespace {
// A line of text in a font, as drawn on the screen.
QImage drawnText(const QFont &font)
{
    // The image size, colours and text are fixed, so two fonts draw equal images only when they
    // render the same glyphs. The ç and ã test accented glyphs too.
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Versão: 1.14 ENTRAR ç"));
    return image;
}
} // namespace

namespace {
// Reads every string from a fontconfig list, then frees the list. A null list gives an empty
// result. Each FcConfigGet... call returns a new list, so taking the same one twice is fine.
QStringList takeStrings(FcStrList *list)
{
    QStringList out;
    while (FcChar8 *s = list ? FcStrListNext(list) : nullptr)
        out << QString::fromUtf8(reinterpret_cast<const char *>(s));
    if (list)
        FcStrListDone(list);
    return out;
}

// Lists every system font as "file#index". The index tells apart faces inside one collection file.
// Sorting makes the comparison ignore the order in which each configuration loaded them.
QStringList fontFiles(FcConfig *config)
{
    QStringList out;
    FcFontSet *set = FcConfigGetFonts(config, FcSetSystem);
    // Guards against a null set; with no set the result is empty.
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr;
        int index = 0;
        FcPatternGetString(set->fonts[i], FC_FILE, 0, &file);
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        out << QString::fromUtf8(reinterpret_cast<const char *>(file)) + QLatin1Char('#') + QString::number(index);
    }
    out.sort();
    return out;
}

// The font a request is given, with every property the configuration's rules set on
// it (hinting, antialiasing and the like).
QString matched(FcConfig *config, const char *request)
{
    // Follows fontconfig's usual match sequence: parse the request, apply the configuration's
    // rules, fill in defaults, then match. Skipping the substitutions would compare raw matches
    // and miss the rule-set properties.
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(request));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    // FcNameUnparse gives the whole matched pattern as text, so two configurations agree only if
    // every property matches. It returns malloc'd memory, hence std::free; a null text leaves the
    // result empty.
    FcChar8 *text = match ? FcNameUnparse(match) : nullptr;
    const QString out = text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
    std::free(text);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return out;
}
} // namespace

// The start's own reading of fontconfig's configuration gives what fontconfig's gives:
// the same files read, cache folders, fonts, and the same font for every request.
void TestShell::fontconfigReadAsItsOwnInitReadsIt()
{
    // Compares the program's reading with fontconfig's own FcInitLoadConfigAndFonts. The guard
    // destroys both configurations on every exit, including failed checks.
    FcConfig *ours = zel::readFontconfigConfiguration();
    QVERIFY(ours);
    FcConfig *theirs = FcInitLoadConfigAndFonts();
    QVERIFY(theirs);
    const auto release = qScopeGuard([ours, theirs] {
        FcConfigDestroy(ours);
        FcConfigDestroy(theirs);
    });
    // Checked first so that two empty lists cannot pass the comparison below.
    QVERIFY(!takeStrings(FcConfigGetConfigFiles(ours)).isEmpty());
    QCOMPARE(takeStrings(FcConfigGetConfigFiles(ours)), takeStrings(FcConfigGetConfigFiles(theirs)));
    QCOMPARE(takeStrings(FcConfigGetCacheDirs(ours)), takeStrings(FcConfigGetCacheDirs(theirs)));
    QVERIFY(!fontFiles(ours).isEmpty());
    QCOMPARE(fontFiles(ours), fontFiles(theirs));
    // The requests cover generic names, styles, weights, a language and a family that is not
    // installed. For the last one fontconfig still returns a fallback, so an empty match fails the
    // test.
    for (const char *request : {"Sans Serif", "Serif", "Monospace", "sans-serif:bold:pixelsize=16", "Arial",
                                "Helvetica:italic", "Times New Roman", "Courier New:weight=200", "sans-serif:lang=ja",
                                "No Such Family Zel"}) {
        const QString match = matched(ours, request);
        QVERIFY(!match.isEmpty());
        QCOMPARE(match, matched(theirs, request));
    }
}

// The "a family of its own" row takes the concrete family that "Sans Serif" stands for.
// resolvedFontFamily must return nothing for that name, as it does for an unknown family.
void TestShell::genericFontNamesResolved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("generic");
    QTest::newRow("sans serif") << "Sans Serif" << true;
    QTest::newRow("serif") << "Serif" << true;
    QTest::newRow("monospace") << "Monospace" << true;
    QTest::newRow("a family of its own") << QFontInfo(QFont(QStringLiteral("Sans Serif"))).family() << false;
    QTest::newRow("a family not installed") << "No Such Family Zel" << false;
}

// Qt holds the generic names as fontconfig aliases without a file. Each is given as the
// family Qt would load for it, which draws the same text in every size and weight.
void TestShell::genericFontNamesResolved()
{
    QFETCH(QString, name);
    QFETCH(bool, generic);
    // Gives an empty string for any name that is not generic. Non-generic rows stop after checking
    // that.
    const QString family = zel::resolvedFontFamily(name);
    if (!generic) {
        QVERIFY2(family.isEmpty(), qPrintable(family));
        return;
    }
    QVERIFY(!family.isEmpty());
    QVERIFY(QFontDatabase::families().contains(family));
    QCOMPARE(QFontInfo(QFont(name)).family(), family);
    // Checks two sizes and two weights, four fonts in all. Each must report the same family and
    // style and draw the same pixels whether asked by the generic name or by the resolved family.
    for (const int pixels : {12, 16}) {
        for (const bool bold : {false, true}) {
            QFont asked(name);
            asked.setPixelSize(pixels);
            asked.setBold(bold);
            QFont resolved = asked;
            // setFamilies replaces the family list, so "resolved" asks for the concrete family
            // alone.
            resolved.setFamilies({family});
            QCOMPARE(QFontInfo(resolved).family(), QFontInfo(asked).family());
            QCOMPARE(QFontInfo(resolved).styleName(), QFontInfo(asked).styleName());
            QVERIFY2(drawnText(resolved) == drawnText(asked), qPrintable(QStringLiteral("%1 px, bold %2").arg(pixels).arg(bold)));
        }
    }
}

void TestShell::startGivesTheResolvedFamily_data()
{
    // Milliseconds the font-reading thread gets before the window's thread settles the font. With
    // 0 the window's thread normally looks the family up; with 300 the reading thread has usually
    // done so already.
    QTest::addColumn<int>("threadHeadStart");
    QTest::newRow("the window's thread looks it up") << 0;
    QTest::newRow("the reading's thread looks it up") << 300;
}

// The start's font reading ends with the application font's generic name given as the
// family it stands for, whichever thread looks the family up.
void TestShell::startGivesTheResolvedFamily()
{
    // Changes the application font, so the guard puts the original back even if a check fails.
    QFETCH(int, threadHeadStart);
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QFont generic = before;
    generic.setFamilies({QStringLiteral("Sans Serif")});
    QApplication::setFont(generic);
    // Computed before the reading starts, as the family the settled font must carry.
    const QString expected = zel::resolvedFontFamily(QStringLiteral("Sans Serif"));
    QVERIFY(!expected.isEmpty());
    zel::preloadFonts();
    zel::fontsApplicationReady();
    // qSleep blocks without running the event loop, so only the reading thread can make progress
    // during the head start.
    QTest::qSleep(threadHeadStart);
    zel::settleApplicationFont();
    QCOMPARE(QApplication::font().families(), QStringList{expected});
}

void TestShell::svgIconsDrawnAsQtDraws_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("mode");
    // Sizes cover square icons, a request of 335x335 and a non-square 100x200 request. The last
    // row names a file that does not exist, where both icons must come out null.
    QTest::newRow("logo") << ":/zel/logo.svg" << QSize(107, 107) << int(QIcon::Normal);
    QTest::newRow("tool button") << ":/zel/exit.svg" << QSize(30, 30) << int(QIcon::Normal);
    QTest::newRow("wider than asked") << ":/zel/home.svg" << QSize(335, 335) << int(QIcon::Normal);
    QTest::newRow("taller than asked") << ":/zel/wordmark.svg" << QSize(100, 200) << int(QIcon::Normal);
    QTest::newRow("disabled") << ":/zel/back.svg" << QSize(30, 30) << int(QIcon::Disabled);
    QTest::newRow("no such file") << ":/zel/none.svg" << QSize(30, 30) << int(QIcon::Normal);
}

// The program's icons are read once and drawn without Qt's SVG icon plugin, as that
// plugin draws them: same size, same pixels.
void TestShell::svgIconsDrawnAsQtDraws()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(int, mode);
    const QIcon ours = zel::svgIcon(file);
    // Qt's own QIcon from the same file, drawn by its SVG icon plugin, is the reference.
    const QIcon qts(file);
    const QPixmap drawn = ours.pixmap(size, QIcon::Mode(mode));
    const QPixmap expected = qts.pixmap(size, QIcon::Mode(mode));
    QCOMPARE(drawn.isNull(), expected.isNull());
    // Our icon is null exactly when the file is missing; the missing-file row stops at the next
    // check.
    QCOMPARE(ours.isNull(), !QFile::exists(file));
    if (expected.isNull())
        return;
    QCOMPARE(drawn.size(), expected.size());
    QCOMPARE(ours.actualSize(size), qts.actualSize(size));
    // Both images are converted to one format before comparing, so only the pixels are compared
    // and not how each pixmap happens to store them.
    QVERIFY(drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
            == expected.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Drawn again from the cache, and by a copy of the icon.
    const QIcon copy = ours;
    QVERIFY(copy.pixmap(size, QIcon::Mode(mode)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
            == expected.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestShell::drawnControlsLookAsStyled_data()
{
    // pressedColour false leaves the button's pressed colour unset and the sheet without a
    // :pressed rule, so pressing must change nothing visible.
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("pressedColour");
    QTest::newRow("at rest") << "rest" << true;
    QTest::newRow("keyboard focus") << "focus" << true;
    QTest::newRow("pressed") << "pressed" << true;
    QTest::newRow("pressed, no pressed colour") << "pressed" << false;
    QTest::newRow("rounded panel") << "panel" << false;
}

// The login page's hand-drawn controls look as the style-sheet rules they stand for drew
// them, in every state the page shows: the same fill, border, bold white text and the
// style's keyboard focus frame. Only the antialiased pixels of the rounded corners may
// differ a little.
void TestShell::drawnControlsLookAsStyled()
{
    // The hand-drawn control and its style-sheet reference sit side by side on one page with the
    // same size. Each is grabbed over the page, and the two grabs are compared pixel by pixel.
    QFETCH(QString, state);
    QFETCH(bool, pressedColour);
    QWidget window;
    // The page has WA_StyledBackground and its own colour, so grabs include the background that
    // shows through rounded corners.
    window.setStyleSheet(QStringLiteral("#page { background: #658699; }"));
    auto *page = new QWidget(&window);
    page->setObjectName(QStringLiteral("page"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setGeometry(0, 0, 400, 160);
    window.resize(400, 160);
    QWidget *drawn = nullptr;
    QWidget *styled = nullptr;
    // White 5 px rounded panel against a QFrame with the same colour and radius, both 113x129.
    if (state == QLatin1String("panel")) {
        drawn = new zel::RoundedPanel(Qt::white, 5, page);
        auto *frame = new QFrame(page);
        frame->setObjectName(QStringLiteral("RectLogo"));
        frame->setStyleSheet(QStringLiteral("#RectLogo { background: white; border-radius: 5px; }"));
        styled = frame;
        drawn->setGeometry(10, 10, 113, 129);
        styled->setGeometry(200, 10, 113, 129);
    } else {
        // The values match the style sheet below: fill #2f5d73, border #24495a, white text and a 5
        // px radius. The pressed colour is added only in rows that want it.
        zel::DrawnButton::Look look = {QColor(0x2f, 0x5d, 0x73), QColor(0x24, 0x49, 0x5a), Qt::white, {}, 5};
        QString sheet = QStringLiteral("QPushButton { background: #2f5d73; color: white; font-weight: bold;"
                                       "  border: 1px solid #24495a; border-radius: 5px; }");
        if (pressedColour) {
            look.pressed = QColor(0x24, 0x49, 0x5a);
            sheet += QStringLiteral("QPushButton:pressed { background: #24495a; }");
        }
        auto *button = new zel::DrawnButton(QStringLiteral("ENTRAR"), look, page);
        auto *reference = new QPushButton(QStringLiteral("ENTRAR"), page);
        reference->setStyleSheet(sheet);
        button->setGeometry(10, 10, 148, 41);
        reference->setGeometry(200, 10, 148, 41);
        drawn = button;
        styled = reference;
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window must be active, or the focus row could not take keyboard focus and no focus frame
    // would be drawn.
    window.activateWindow();
    QTRY_VERIFY(window.isActiveWindow());
    // With the page's background under it, as the window shows it.
    auto grabAtRest = [&](QWidget *w) {
        // Grabs the page area under the widget rather than the widget alone, so the page colour is
        // included. RGB32 drops alpha, so pixels compare as shown.
        return page->grab(w->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Taken before any state change, to check below that the state really shows.
    const QImage drawnAtRest = grabAtRest(drawn);
    auto grab = [&](QWidget *w) {
        if (state == QLatin1String("focus")) {
            // Without this attribute the style draws no keyboard focus frame. If focus cannot be
            // taken, the null image fails the check that follows.
            window.setAttribute(Qt::WA_KeyboardFocusChange);   // as the Tab key leaves it
            w->setFocus(Qt::TabFocusReason);
            if (!w->hasFocus())
                return QImage();
        } else if (state == QLatin1String("pressed")) {
            // setDown paints the pressed look without mouse events. It is undone right after the
            // grab so the button returns to rest.
            static_cast<QPushButton *>(w)->setDown(true);
        }
        const QImage image = grabAtRest(w);
        if (state == QLatin1String("pressed"))
            static_cast<QPushButton *>(w)->setDown(false);
        return image;
    };
    const QImage expected = grab(styled);
    const QImage actual = grab(drawn);
    QVERIFY(!expected.isNull() && !actual.isNull());
    QCOMPARE(actual.size(), expected.size());
    // A state the page shows is seen (the focus frame, the pressed colour).
    if (state == QLatin1String("focus") || (state == QLatin1String("pressed") && pressedColour))
        QVERIFY(actual != drawnAtRest);
    // Only pixels in the 5x5 square at each corner may differ, each channel by at most 32. That
    // allows at most 4*5*5 = 100 differing pixels.
    const int corner = 5;
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            if (a == e)
                continue;
            ++differing;
            // For the 148x41 button, x=145 (at least 143) and y=2 (below 5) is in a corner. x=70
            // never is, whatever y is.
            const bool inCorner = (x < corner || x >= actual.width() - corner)
                && (y < corner || y >= actual.height() - corner);
            const int delta = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                        std::abs(qBlue(a) - qBlue(e))});
            QVERIFY2(inCorner && delta <= 32,
                     qPrintable(QStringLiteral("pixel (%1, %2): %3 where the style sheet drew %4")
                                    .arg(x).arg(y)
                                    .arg(QColor(a).name(), QColor(e).name())));
        }
    }
    QVERIFY(differing <= 4 * corner * corner);
}

// Case is ignored only for a to z. Stored "senhaçã" accepts "SENHAçã" but not "SENHAÇÃ". An empty
// field is refused even when the stored password is empty too, and a trailing space is refused.
void TestShell::passwordCheck_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("same") << "KELMOR" << "KELMOR" << true;
    QTest::newRow("lower case a-z") << "KELMOR" << "kelmor" << true;
    QTest::newRow("mixed case both sides") << "Abc1" << "aBC1" << true;
    QTest::newRow("trailing space") << "KELMOR" << "KELMOR " << false;
    QTest::newRow("other character") << "KELMOR" << "KELM0R" << false;
    QTest::newRow("accented lower typed lower") << "senhaçã" << "SENHAçã" << true;
    QTest::newRow("accented lower typed upper") << "senhaçã" << "SENHAÇÃ" << false;
    QTest::newRow("empty field") << "KELMOR" << "" << false;
    QTest::newRow("empty field, empty stored") << "" << "" << false;
}

// A refused password shows the message once, stays on the login tab and keeps the typed text. An
// accepted one moves to the home page with the version shown there.
void TestShell::passwordCheck()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, stored, 123, "ABC");
    AppFixture app;
    app.start();
    typePassword(typed);
    if (accepted) {
        QTRY_COMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
        QVERIFY(dialogs.messages().isEmpty());
        QCOMPARE(formPrincipal->lbVersao1->text(), QString("Versão: 1.14"));
    } else {
        QTRY_COMPARE(dialogs.messages(), QStringList({"Senha invádida !!!"}));
        QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
        QCOMPARE(formPrincipal->EdSenha->text(), typed);
    }
}

// The check runs when the field loses focus. On the second try only the focus moves, with no
// click, and that alone logs in.
void TestShell::enterButtonLogsInAfterTyping()
{
    TempHome home;
    DialogRecorder dialogs;
    seedUser(home, "KELMOR", 123, "ABC");
    AppFixture app;
    app.start();
    formPrincipal->EdSenha->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(formPrincipal->EdSenha->hasFocus());
    QTest::keyClicks(formPrincipal->EdSenha, "wrong");
    // Pressing the button takes the focus away from the field: the check runs.
    formPrincipal->btnEntrar->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(formPrincipal->btnEntrar, Qt::LeftButton);
    QTRY_COMPARE(dialogs.messages(), QStringList({"Senha invádida !!!"}));
    formPrincipal->EdSenha->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(formPrincipal->EdSenha->hasFocus());
    formPrincipal->EdSenha->clear();
    QTest::keyClicks(formPrincipal->EdSenha, "kelmor");
    formPrincipal->btnEntrar->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
}

// Asking again for the type already hosted keeps the same instance and its typed text. Asking for
// another type destroys the old one, and the container then holds only the new screen's
// MainLayout1.
void TestShell::hostingReuseAndReplacement()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    // The counters are static and may carry counts from earlier tests.
    TScreenA::created = TScreenA::destroyed = 0;
    formPrincipal->AbreTela(&TScreenA::staticMetaObject);
    // A QPointer becomes null when its object is deleted, which is how the replacement is seen.
    QPointer<TFormPadrao> first = formPrincipal->fActiveForm;
    QVERIFY(first);
    auto *a = qobject_cast<TScreenA *>(first.data());
    a->edit->setText("typed");
    formPrincipal->AbreTela(&TScreenA::staticMetaObject);
    QCOMPARE(formPrincipal->fActiveForm.data(), first.data());
    QCOMPARE(TScreenA::created, 1);
    QCOMPARE(a->edit->text(), QString("typed"));
    // The hosted content sits in the container.
    QCOMPARE(a->MainLayout1->parentWidget(), formPrincipal->LayoutContainer);

    formPrincipal->AbreTela(&TScreenB::staticMetaObject);
    QVERIFY(!first);
    QCOMPARE(TScreenA::destroyed, 1);
    const auto children = formPrincipal->LayoutContainer->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(children.size(), 1);
    QCOMPARE(children[0], formPrincipal->fActiveForm->MainLayout1.data());
    QVERIFY(dialogs.all().isEmpty());
}

// actTab is triggered before the broken screen. After the failed hosting the home page is in front
// and the error message is shown once.
void TestShell::hostingFailure()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    formPrincipal->actTab->trigger();
    formPrincipal->AbreTela(&TScreenBroken::staticMetaObject);
    QCOMPARE(dialogs.messages(), QStringList({"Ocorreu um erro !!!"}));
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabPrincipal);
    // Later requests still work.
    formPrincipal->AbreTela(&TScreenB::staticMetaObject);
    QVERIFY(qobject_cast<TScreenB *>(formPrincipal->fActiveForm.data()));
}

// Checks when the back action reaches the hosted screen, counting deliveries with backs.
void TestShell::backKeys()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    formPrincipal->AbreTela(&TScreenA::staticMetaObject);
    formPrincipal->actTab->trigger();
    auto *a = qobject_cast<TScreenA *>(formPrincipal->fActiveForm.data());

    // Backspace in a text field edits the text and does not go back.
    a->edit->setText("abc");
    a->edit->setFocus();
    QTRY_VERIFY(a->edit->hasFocus());
    a->edit->end(false);
    QTest::keyClick(a->edit, Qt::Key_Backspace);
    QCOMPARE(a->edit->text(), QString("ab"));
    QCOMPARE(a->backs, 0);

    // Backspace with a button focused goes back, once, with the main window as sender.
    a->button->setFocus();
    QTRY_VERIFY(a->button->hasFocus());
    QTest::keyClick(a->button, Qt::Key_Backspace);
    QCOMPARE(a->backs, 1);
    QCOMPARE(a->lastSender, formPrincipal);
    // TScreenA never sets ModalResult, so this 1 comes from code outside it, reached through the
    // base handler call.
    QCOMPARE(a->ModalResult, 1);

    // The hardware back key acts on key down and again on key up.
    QTest::keyClick(a->button, Qt::Key_Back);
    // keyClick sends a press and a release, and the hardware back key acts on both, so backs goes
    // from 1 to 3.
    QCOMPARE(a->backs, 3);

    // The back action reaches the hosted screen also when another page is in front.
    formPrincipal->actPrincipal->trigger();
    // The key goes to the main window while the home page is in front, yet it still reaches the
    // hosted screen.
    QTest::keyClick(formPrincipal, Qt::Key_Backspace);
    QCOMPARE(a->backs, 4);

    // The screen's own back button runs the derived action.
    QTest::mouseClick(a->btnVoltar, Qt::LeftButton);
    QCOMPARE(a->backs, 5);
}

// With nothing hosted, back keys leave the login tab in front and show no dialog.
void TestShell::backKeyWithoutScreenIsIgnored()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    QTest::keyClick(formPrincipal, Qt::Key_Backspace);
    QTest::keyClick(formPrincipal, Qt::Key_Back);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
    // A hosted screen without a refresh button is not refreshed (nothing fails).
    formPrincipal->AbreTela(&TScreenB::staticMetaObject);
    QTest::keyClick(formPrincipal, Qt::Key_Backspace);
    QVERIFY(dialogs.all().isEmpty());
}

// Four buttons with two answers each make eight rows, named after the button and the answer.
void TestShell::exitQuestion_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    for (const char *b : {"btnSairLogin", "btnSair", "btnVoltar", "lbiSair"}) {
        QTest::newRow(qPrintable(QString("%1 no").arg(b))) << QString(b) << int(zel::mrNo);
        QTest::newRow(qPrintable(QString("%1 yes").arg(b))) << QString(b) << int(zel::mrYes);
    }
}

// answerNext gives the reply for the next question. TerminateRecorder counts exit requests so the
// test process keeps running. Either answer leaves the login tab in front.
void TestShell::exitQuestion()
{
    QFETCH(QString, button);
    QFETCH(int, answer);
    TempHome home;
    DialogRecorder dialogs;
    TerminateRecorder terminate;
    AppFixture app;
    app.start();
    auto *b = formPrincipal->findChild<QAbstractButton *>(button);
    QVERIFY(b);
    dialogs.answerNext(answer);
    b->click();
    QCOMPARE(dialogs.questions(), QStringList({"Deseja realmente fechar a aplicação ???"}));
    QCOMPARE(terminate.count(), answer == zel::mrYes ? 1 : 0);
    QCOMPARE(formPrincipal->TabControl1->currentWidget(), formPrincipal->tabLogin);
}

// Return in a text field moves focus to the next widget, here the button added after the field.
// The field keeps its own focus until then.
void TestShell::enterMovesFocus()
{
    TempHome home;
    DialogRecorder dialogs;
    AppFixture app;
    app.start();
    formPrincipal->AbreTela(&TScreenA::staticMetaObject);
    formPrincipal->actTab->trigger();
    auto *a = qobject_cast<TScreenA *>(formPrincipal->fActiveForm.data());
    a->edit->setFocus();
    QTRY_VERIFY(a->edit->hasFocus());
    QTest::keyClick(a->edit, Qt::Key_Return);
    QTRY_VERIFY(!a->edit->hasFocus());
    QCOMPARE(QApplication::focusWidget(), a->button);
}

// One QApplication serves every test; qExec runs the slots and hands over the command-line
// arguments.
int main(int argc, char *argv[])
{
    zel::prepareApplication();   // as the program, before its application object
    QApplication app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shell.moc"
