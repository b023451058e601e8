#pragma once
// The list view of the payslip, advances and orders screens: a search field above a
// list of entries with alternating row colours, headings that cannot be picked, an
// optional detail text and an optional button-like label at the right edge.
//
// Positions (ItemIndex, Items, the signals) always count every entry added, whether
// the search field currently hides it or not. The search keeps an entry when its Text
// or Detail contains the searched text (case-insensitive); a heading stays while at
// least one entry under it (up to the next heading) is kept. An entry the search hides
// cannot stay selected.
#include <QAbstractListModel>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

class QLineEdit;
class QListView;

struct TListItemZel {
    QString Text;
    QString Detail;
    QString ButtonText;
    int Tag = 0;
    QString TagString;
    bool Heading = false;

    // The entry at position n of items, appended when items has no more. An entry
    // already there is made a default one except for Text and TagString, which keep
    // what they hold for the caller to set again (with setText, whose storage they
    // lend, or to a new value).
    static TListItemZel &reuse(QVector<TListItemZel> &items, qsizetype n);
    // Sets text to the n characters at p, in its own storage when that is unshared
    // and large enough.
    static void setText(QString &text, const QChar *p, qsizetype n);
};
Q_DECLARE_TYPEINFO(TListItemZel, Q_RELOCATABLE_TYPE);

// The entries as a flat list model; rows are the entries the search keeps.
class TListModelZel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        DetailRole = Qt::UserRole + 1,
        ButtonTextRole,
        TagRole,
        TagStringRole,
        HeadingRole,
        PositionRole, // the entry's position among all entries
    };

    explicit TListModelZel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QVector<TListItemZel> &items() const { return m_items; }
    void clear();
    void add(const TListItemZel &item);
    // Replaces every entry with these, as clear() and an add() of each would; the
    // entries replaced go to *replaced when given, instead of being freed.
    void setItems(QVector<TListItemZel> items, QVector<TListItemZel> *replaced = nullptr);
    void setFilter(const QString &text);
    QString filter() const { return m_filter; }

    // While deferred, added entries wait and are shown at once by publish().
    void setDeferred(bool deferred);
    // Shows waiting entries now, deferred or not.
    void flush();

    int rowOfPosition(int position) const; // -1 when hidden or absent
    int positionOfRow(int row) const;
    // Whether the entry shown at row is a heading (false for a row out of range).
    bool isHeadingRow(int row) const;
    // Whether any entry, shown or not, is a heading.
    bool hasHeadings() const { return m_hasHeadings; }

private:
    bool isShownRow(const QModelIndex &index) const;
    bool matches(const TListItemZel &item) const;
    QVector<int> computeVisible() const;
    void publish();

    QVector<TListItemZel> m_items;
    QVector<int> m_visible; // positions of the shown entries, ascending
    int m_published = 0;    // entries already reflected in m_visible
    bool m_hasHeadings = false;
    QString m_filter;
    bool m_deferred = false;
};

class TListViewZel : public QWidget {
    Q_OBJECT
public:
    enum DetailMode { DetailBelow, DetailRight, DetailNone };

    explicit TListViewZel(QWidget *parent = nullptr);
    ~TListViewZel() override;

    // Filling. Between BeginUpdate and EndUpdate (which nest) nothing is redrawn and
    // added entries are shown together at the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return m_updateDepth > 0; }
    void Clear();
    int Add(const TListItemZel &item); // returns the entry's position
    // Clear() followed by an Add() of each entry, in one step. With replaced, the
    // entries it held go there instead of being freed, for a later fill to reuse
    // their storage (TListItemZel::reuse).
    void SetItems(QVector<TListItemZel> items, QVector<TListItemZel> *replaced = nullptr);
    const QVector<TListItemZel> &Items() const;
    const TListItemZel &Item(int index) const;
    int Count() const;

    // Selection by position; -1 = none. A position out of range or hidden by the
    // search clears the selection; a heading is refused and leaves it as it was.
    int ItemIndex() const;
    void setItemIndex(int index);
    const TListItemZel *Selected() const;

    // Look.
    DetailMode detailMode() const { return m_detailMode; }
    void setDetailMode(DetailMode mode);
    bool buttonVisible() const { return m_buttonVisible; }
    void setButtonVisible(bool visible);
    int buttonWidth() const { return m_buttonWidth; }
    void setButtonWidth(int width);
    // When false the label is drawn but a click on it picks the entry like any other.
    bool buttonClickable() const { return m_buttonClickable; }
    void setButtonClickable(bool clickable);
    // A ">" mark at the right edge of each entry (an entry with a further page).
    bool accessoryVisible() const { return m_accessoryVisible; }
    void setAccessoryVisible(bool visible);
    bool searchVisible() const;
    void setSearchVisible(bool visible);

    QLineEdit *searchBox() const { return m_search; }
    QListView *listView() const { return m_view; }
    TListModelZel *model() const { return m_model; }
    // Where entries are drawn: the rectangles below are in this widget's coordinates.
    QWidget *entriesViewport() const;
    // Rectangle of an entry and of its button; empty when the entry is not shown or
    // has no button. The entry is scrolled into view first.
    QRect itemRect(int index) const;
    QRect buttonRect(int index) const;

    // Geometry shared with the painting delegate.
    QRect buttonRectIn(const QRect &entryRect) const;
    bool entryHasButton(const TListItemZel &item) const;

signals:
    // An entry was picked by the user (mouse or Enter key); it is the selected one.
    void itemClick(int index);
    // The button of an entry was pressed; the entry became the selected one first.
    void buttonClick(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    // Rows of one height (no headings) are laid out from the first row's size alone.
    void updateUniformSizes();

    class Delegate;
    QLineEdit *m_search = nullptr;
    QListView *m_view = nullptr;
    TListModelZel *m_model = nullptr;
    Delegate *m_delegate = nullptr;
    int m_updateDepth = 0;
    int m_pressedRow = -1;
    bool m_pressedOnButton = false;
    DetailMode m_detailMode = DetailNone;
    bool m_buttonVisible = true;
    int m_buttonWidth = 77;
    bool m_buttonClickable = true;
    bool m_accessoryVisible = false;
};
