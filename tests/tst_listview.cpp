// The shared list view: filling, headings, selection, search, clicks, suspended redraw.
#include "shell/ListViewZel.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a heading row. Only Text and Heading are set, so every other field keeps TListItemZel's
// defaults.
TListItemZel heading(const QString &text)
{
    TListItemZel item;
    item.Text = text;
    item.Heading = true;
    return item;
}

// Builds a selectable entry. TagString takes the first three characters of the text, so "JULHO -
// FOLHA MENSAL " gives "JUL".
TListItemZel entry(const QString &text, const QString &detail, const QString &button, int tag = 0)
{
    TListItemZel item;
    item.Text = text;
    item.Detail = detail;
    item.ButtonText = button;
    item.Tag = tag;
    item.TagString = text.left(3);
    return item;
}

// 0 Ano: 2019 | 1 JULHO | 2 JUNHO | 3 Ano: 2018 | 4 DEZEMBRO | 5 NOVEMBRO
void fill(TListViewZel &list)
{
    // BeginUpdate comes before Clear and the adds, so the whole refill reaches the model at
    // EndUpdate; suspendedRedraw checks this pattern.
    list.BeginUpdate();
    list.Clear();
    list.Add(heading(QStringLiteral("Ano: 2019")));
    list.Add(entry(QStringLiteral("JULHO - FOLHA MENSAL "), QStringLiteral("Salário"), QStringLiteral("Assinado"), 11));
    list.Add(entry(QStringLiteral("JUNHO - FERIAS       "), QStringLiteral("Férias"), QString::fromUtf8("Não Ass."), 60));
    list.Add(heading(QStringLiteral("Ano: 2018")));
    list.Add(entry(QStringLiteral("DEZEMBRO - 13º SALARIO  "), QStringLiteral("Gratificação"), QStringLiteral("Assinado"), 52));
    // The empty ButtonText means entry 5 has no button, which clickOnFilteredList relies on.
    list.Add(entry(QStringLiteral("NOVEMBRO - FOLHA MENSAL "), QStringLiteral("Salário"), QString(), 11));
    list.EndUpdate();
}

// Positions of the entries the view currently shows.
QList<int> shown(const TListViewZel &list)
{
    QList<int> positions;
    // Maps each visible model row back to its position in the full item list, so search results
    // are compared by position rather than row. For example, with "dezembro" typed, rows 0 and 1
    // map to positions 3 and 4.
    for (int row = 0; row < list.model()->rowCount(); ++row)
        positions << list.model()->positionOfRow(row);
    return positions;
}

} // namespace

// Every test runs between init and cleanup, so each starts from a fresh, shown, empty list. Each
// *_data slot feeds rows to the test of the same name.
class TestListView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fillingWithHeadings();
    void selectionByPosition_data();
    void selectionByPosition();
    void headingsCannotBePicked();
    void search_data();
    void search();
    void searchKeepsOrDropsSelection();
    void addingWhileSearching();
    void clicks_data();
    void clicks();
    void clickOnFilteredList();
    void enterKeyPicksSelected();
    void suspendedRedraw();
    void detailModes();
    void rowsStackWithAndWithoutHeadings();

private:
    TListViewZel *list = nullptr;
    // Checks the model contract of the list's model for as long as the test runs.
    QAbstractItemModelTester *tester = nullptr;
};

void TestListView::init()
{
    list = new TListViewZel;
    // A fixed size keeps row and button rectangles the same from run to run for the click and
    // layout tests.
    list->resize(420, 640);
    // QtTest mode turns any model-contract violation during a test into a test failure.
    tester = new QAbstractItemModelTester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    list->show();
    // Mouse clicks and rectangle queries need a mapped window, so each test waits until the list
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(list));
}

void TestListView::cleanup()
{
    // The tester is deleted first because it watches the list's model, which goes away with the
    // list.
    delete tester;
    delete list;
    tester = nullptr;
    list = nullptr;
}

void TestListView::fillingWithHeadings()
{
    fill(*list);
    QCOMPARE(list->Count(), 6);
    QCOMPARE(list->Items().size(), 6);
    QCOMPARE(list->model()->rowCount(), 6);
    QVERIFY(list->Item(0).Heading);
    QVERIFY(list->Item(3).Heading);
    QCOMPARE(list->Item(2).Tag, 60);
    QCOMPARE(list->Item(2).ButtonText, QString::fromUtf8("Não Ass."));
    const QModelIndex headingIndex = list->model()->index(3);
    // Headings lack ItemIsSelectable, while entries have it.
    QVERIFY(!(list->model()->flags(headingIndex) & Qt::ItemIsSelectable));
    QVERIFY(list->model()->flags(list->model()->index(4)) & Qt::ItemIsSelectable);
    // A fresh fill selects nothing: ItemIndex is -1 and Selected is null.
    QCOMPARE(list->ItemIndex(), -1);
    QCOMPARE(list->Selected(), nullptr);

    // A second fill replaces the entries.
    fill(*list);
    QCOMPARE(list->Count(), 6);
    list->Clear();
    QCOMPARE(list->Count(), 0);
    QCOMPARE(list->model()->rowCount(), 0);
}

void TestListView::selectionByPosition_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("expected");
    QTest::newRow("entry") << 2 << 2;
    QTest::newRow("entry of the second year") << 5 << 5;
    QTest::newRow("same entry") << 1 << 1;
    // A request for a heading leaves the earlier selection (1) in place. By contrast, -1, or 6
    // past the six items, clears the selection to -1.
    QTest::newRow("first heading refused") << 0 << 1;
    QTest::newRow("second heading refused") << 3 << 1;
    QTest::newRow("none") << -1 << -1;
    QTest::newRow("past the end") << 6 << -1;
}

void TestListView::selectionByPosition()
{
    QFETCH(int, request);
    QFETCH(int, expected);
    fill(*list);
    // Selecting 1 first gives the refused-heading rows a prior selection to keep.
    list->setItemIndex(1);
    QCOMPARE(list->ItemIndex(), 1);
    list->setItemIndex(request);
    QCOMPARE(list->ItemIndex(), expected);
    if (expected < 0) {
        QCOMPARE(list->Selected(), nullptr);
    } else {
        QVERIFY(list->Selected());
        QCOMPARE(list->Selected()->Text, list->Item(expected).Text);
    }
}

void TestListView::headingsCannotBePicked()
{
    fill(*list);
    list->setItemIndex(1);
    QSignalSpy clicks(list, &TListViewZel::itemClick);
    // Clicking heading 3 emits no itemClick and leaves the selection on 1.
    QTest::mouseClick(list->entriesViewport(), Qt::LeftButton, {}, list->itemRect(3).center());
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(list->ItemIndex(), 1);

    // Keyboard moves step over the heading.
    list->setItemIndex(2);
    list->listView()->setFocus();
    // From 2, Down skips heading 3 and lands on 4; Up from 4 steps back over it to 2.
    QTest::keyClick(list->listView(), Qt::Key_Down);
    QCOMPARE(list->ItemIndex(), 4);
    QTest::keyClick(list->listView(), Qt::Key_Up);
    QCOMPARE(list->ItemIndex(), 2);
}

void TestListView::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("visible");
    QTest::newRow("nothing typed") << "" << QList<int> { 0, 1, 2, 3, 4, 5 };
    // A matching entry keeps its heading shown: "julho" matches position 1, so heading 0 shows
    // with it.
    QTest::newRow("one month, its heading") << "julho" << QList<int> { 0, 1 };
    QTest::newRow("case ignored") << "DeZeMbRo" << QList<int> { 3, 4 };
    // "folha" matches entries 1 and 5, so both year headings 0 and 3 stay, while entries 2 and 4
    // are hidden.
    QTest::newRow("matches under both headings") << "folha" << QList<int> { 0, 1, 3, 5 };
    // Detail is searched too. "férias" is found in the Detail of entry 2, since its Text reads
    // "FERIAS" without the accent.
    QTest::newRow("detail text") << QString::fromUtf8("férias") << QList<int> { 0, 2 };
    // A heading whose own text matches is still hidden when no entry under it matches.
    QTest::newRow("heading text alone keeps nothing") << "Ano: 2018" << QList<int> {};
    QTest::newRow("no match") << "xyz" << QList<int> {};
}

void TestListView::search()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, visible);
    fill(*list);
    // The box is found by the object name "SearchBox" and must be visible without any setup.
    auto *box = list->findChild<QLineEdit *>(QStringLiteral("SearchBox"));
    QVERIFY(box);
    QVERIFY(box->isVisible());
    box->setText(text);
    QCOMPARE(shown(*list), visible);
    // Positions still count every entry.
    QCOMPARE(list->Count(), 6);
    box->clear();
    QCOMPARE(shown(*list), (QList<int> { 0, 1, 2, 3, 4, 5 }));
}

void TestListView::searchKeepsOrDropsSelection()
{
    fill(*list);
    list->setItemIndex(4);
    // keyClicks types one character at a time, so the filter runs on every prefix. Entry 4 matches
    // each prefix and keeps its selection.
    QTest::keyClicks(list->searchBox(), QStringLiteral("dezembro"));
    QCOMPARE(list->ItemIndex(), 4);
    list->searchBox()->setText(QStringLiteral("julho"));
    // Filtering to "julho" hides entry 4, and the selection is dropped instead of staying on a
    // hidden row.
    QCOMPARE(list->ItemIndex(), -1);
    QCOMPARE(list->Selected(), nullptr);
    // A hidden entry cannot be selected.
    list->setItemIndex(4);
    // While entry 4 is hidden, setItemIndex(4) is refused and leaves -1; the visible entry 1 is
    // accepted.
    QCOMPARE(list->ItemIndex(), -1);
    list->setItemIndex(1);
    QCOMPARE(list->ItemIndex(), 1);
}

void TestListView::addingWhileSearching()
{
    fill(*list);
    list->searchBox()->setText(QStringLiteral("agosto"));
    QCOMPARE(shown(*list), QList<int> {});
    // Items added while a filter is active are matched as they arrive. Heading 6 and SETEMBRO at 7
    // stay hidden until AGOSTO at 8 gives heading 6 a matching entry.
    list->Add(heading(QStringLiteral("Ano: 2017")));
    list->Add(entry(QStringLiteral("SETEMBRO"), QString(), QString()));
    QCOMPARE(shown(*list), QList<int> {});
    list->Add(entry(QStringLiteral("AGOSTO"), QString(), QString()));
    QCOMPARE(shown(*list), (QList<int> { 6, 8 }));
    list->BeginUpdate();
    list->Add(entry(QStringLiteral("AGOSTO bis"), QString(), QString()));
    // Inside BeginUpdate the new match at 9 is held back; EndUpdate then shows it along with the
    // rest.
    QCOMPARE(shown(*list), (QList<int> { 6, 8 }));
    list->EndUpdate();
    QCOMPARE(shown(*list), (QList<int> { 6, 8, 9 }));
}

void TestListView::clicks_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("onButton");
    QTest::addColumn<bool>("clickable");
    QTest::addColumn<int>("itemClicks");
    QTest::addColumn<int>("buttonClicks");
    QTest::newRow("text of an entry") << 2 << false << true << 1 << 0;
    QTest::newRow("button of an entry") << 4 << true << true << 0 << 1;
    QTest::newRow("button of the first entry") << 1 << true << true << 0 << 1;
    // When the button is not clickable, a click on the button area counts as an item click.
    QTest::newRow("label without command") << 4 << true << false << 1 << 0;
    QTest::newRow("entry of the second year") << 5 << false << true << 1 << 0;
}

void TestListView::clicks()
{
    QFETCH(int, position);
    QFETCH(bool, onButton);
    QFETCH(bool, clickable);
    QFETCH(int, itemClicks);
    QFETCH(int, buttonClicks);

    fill(*list);
    // The list is refilled for each data row, so this setting only applies to the current run.
    list->setButtonClickable(clickable);
    list->setItemIndex(1);
    QSignalSpy items(list, &TListViewZel::itemClick);
    QSignalSpy buttons(list, &TListViewZel::buttonClick);
    // The slots see the clicked entry already selected.
    int selectedAtSignal = -2;
    connect(list, &TListViewZel::itemClick, this, [&] { selectedAtSignal = list->ItemIndex(); });
    connect(list, &TListViewZel::buttonClick, this, [&] { selectedAtSignal = list->ItemIndex(); });

    const QRect target = onButton ? list->buttonRect(position) : list->itemRect(position);
    QVERIFY(!target.isEmpty());
    // A text click lands 20 pixels in from the left edge so it stays clear of the button at the
    // right end of the row.
    const QPoint where = onButton ? target.center() : QPoint(target.left() + 20, target.center().y());
    QTest::mouseClick(list->entriesViewport(), Qt::LeftButton, {}, where);

    QCOMPARE(items.count(), itemClicks);
    QCOMPARE(buttons.count(), buttonClicks);
    // Whichever signal fired carries the clicked position as its first argument.
    const QList<QVariant> args = itemClicks ? items.first() : buttons.first();
    QCOMPARE(args.first().toInt(), position);
    QCOMPARE(selectedAtSignal, position);
    QCOMPARE(list->ItemIndex(), position);
}

void TestListView::clickOnFilteredList()
{
    fill(*list);
    list->searchBox()->setText(QStringLiteral("folha"));
    QSignalSpy items(list, &TListViewZel::itemClick);
    // With "folha" typed, entry 5 is shown on row 3, yet itemRect takes position 5 and the click
    // reports 5.
    QTest::mouseClick(list->entriesViewport(), Qt::LeftButton, {}, list->itemRect(5).center());
    QCOMPARE(items.count(), 1);
    QCOMPARE(items.first().first().toInt(), 5);
    QCOMPARE(list->Selected()->Text, QStringLiteral("NOVEMBRO - FOLHA MENSAL "));
    // Entry 5 has no button text: no button to find.
    QVERIFY(list->buttonRect(5).isEmpty());
    // Entry 2 is filtered out, so it has no rectangle.
    QVERIFY(list->itemRect(2).isEmpty());
}

void TestListView::enterKeyPicksSelected()
{
    fill(*list);
    QSignalSpy items(list, &TListViewZel::itemClick);
    list->listView()->setFocus();
    // Return with no selection emits nothing; once entry 2 is selected, Return emits itemClick(2).
    QTest::keyClick(list->listView(), Qt::Key_Return);
    QCOMPARE(items.count(), 0); // nothing selected
    list->setItemIndex(2);
    QTest::keyClick(list->listView(), Qt::Key_Return);
    QCOMPARE(items.count(), 1);
    QCOMPARE(items.first().first().toInt(), 2);
}

void TestListView::suspendedRedraw()
{
    QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
    list->BeginUpdate();
    // Calls nest, so two BeginUpdate calls need two EndUpdate calls before the view refreshes.
    list->BeginUpdate();
    QVERIFY(list->IsUpdating());
    QVERIFY(!list->listView()->updatesEnabled());
    for (int i = 0; i < 3000; ++i) {
        // A heading every 100 entries gives 30 headings plus 3000 entries, 3030 items in all.
        if (i % 100 == 0)
            list->Add(heading(QStringLiteral("Mês/Ano: %1").arg(i / 100)));
        list->Add(entry(QStringLiteral("Entrada %1").arg(i), QString(), QStringLiteral("%1").arg(i)));
    }
    QCOMPARE(list->Count(), 3030);
    // Count grows at once, while the model stays empty until the outermost EndUpdate.
    QCOMPARE(list->model()->rowCount(), 0); // nothing shown yet
    list->EndUpdate();
    QVERIFY(list->IsUpdating());
    QCOMPARE(list->model()->rowCount(), 0);
    list->EndUpdate();
    QVERIFY(!list->IsUpdating());
    QVERIFY(list->listView()->updatesEnabled());
    QCOMPARE(list->model()->rowCount(), 3030);
    QCOMPARE(inserted.count(), 1); // one notification for the whole fill
    list->EndUpdate();             // unbalanced: ignored
    QVERIFY(!list->IsUpdating());

    // Selecting before the end of the fill works on the entries added so far.
    list->BeginUpdate();
    list->Add(entry(QStringLiteral("última"), QString(), QString()));
    // "última" sits at position 3030; selecting it before EndUpdate is kept once the rows appear.
    list->setItemIndex(3030);
    list->EndUpdate();
    QCOMPARE(list->ItemIndex(), 3030);
    QCOMPARE(list->model()->rowCount(), 3031);

    list->searchBox()->setText(QStringLiteral("Entrada 2999"));
    // Entry i sits at i + i/100 + 1, so 2999 lands at 2999 + 29 + 1 = 3029, and its heading, the
    // 30th, sits at 29 × 101 = 2929.
    QCOMPARE(shown(*list), (QList<int> { 2929, 3029 })); // heading of 2900..2999, then the entry
}

void TestListView::detailModes()
{
    fill(*list);
    list->setDetailMode(TListViewZel::DetailNone);
    // DetailBelow adds a second line to entries, and DetailRight brings them back to the
    // single-line height.
    const int single = list->itemRect(1).height();
    list->setDetailMode(TListViewZel::DetailBelow);
    const int twoLines = list->itemRect(1).height();
    QVERIFY(twoLines > single);
    QVERIFY(list->itemRect(0).height() < twoLines); // headings stay slim
    list->setDetailMode(TListViewZel::DetailRight);
    QCOMPARE(list->itemRect(1).height(), single);

    QCOMPARE(list->itemRect(1).width(), list->entriesViewport()->width()); // entries span the width
    // setButtonWidth fixes the button width exactly, and the button sits within 20 pixels of the
    // row's right end.
    list->setButtonWidth(77);
    QCOMPARE(list->buttonRect(1).width(), 77);
    QVERIFY(list->buttonRect(1).right() <= list->itemRect(1).right());
    QVERIFY(list->buttonRect(1).right() > list->itemRect(1).right() - 20);
    list->setButtonVisible(false);
    // Hiding buttons empties every button rectangle, headings included.
    QVERIFY(list->buttonRect(1).isEmpty());
    QVERIFY(list->buttonRect(0).isEmpty());
    list->setAccessoryVisible(true);
    QVERIFY(!list->grab().isNull()); // every mode paints
}

// Rows lie one below the other, entries all of one height and headings slimmer, whether
// the list holds headings or not and however it was filled.
void TestListView::rowsStackWithAndWithoutHeadings()
{
    auto check = [this](const QString &step) {
        // The reference height comes from the first entry, skipping a leading heading.
        const QRect entryRect = list->itemRect(list->Items().at(0).Heading ? 1 : 0);
        int bottom = -1;
        for (int i = 0; i < list->Count(); ++i) {
            const QRect r = list->itemRect(i);
            QVERIFY2(!r.isEmpty(), qPrintable(step));
            if (list->Item(i).Heading)
                QVERIFY2(r.height() < entryRect.height(), qPrintable(step));
            else
                QVERIFY2(r.height() == entryRect.height(), qPrintable(step));
            if (i > 0)
                QVERIFY2(list->itemRect(i - 1).bottom() + 1 == list->itemRect(i).top(), qPrintable(step));
            bottom = std::max(bottom, r.bottom());
        }
        QVERIFY2(bottom > 0, qPrintable(step));
    };
    list->setDetailMode(TListViewZel::DetailRight);
    QVector<TListItemZel> plain;
    for (int i = 0; i < 20; ++i)
        plain << entry(QStringLiteral("Evento %1").arg(i), QStringLiteral("1,00"), QString());
    // SetItems replaces the whole list in one call, and the later Add calls extend it.
    list->SetItems(plain);
    check(QStringLiteral("entries only"));
    list->Add(heading(QStringLiteral("Mês/Ano: 01/2020")));
    list->Add(entry(QStringLiteral("depois"), QString(), QString()));
    check(QStringLiteral("a heading added"));
    fill(*list);
    check(QStringLiteral("filled with headings"));
    list->SetItems(plain);
    list->setDetailMode(TListViewZel::DetailBelow);
    check(QStringLiteral("entries only, two lines"));
    // A leading heading followed by two entries checks that the layout also holds for a list set
    // in one call with a heading first.
    list->SetItems({heading(QStringLiteral("Ano: 2020")), plain.at(0), plain.at(1)});
    check(QStringLiteral("set with a heading"));
}

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
