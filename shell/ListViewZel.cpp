/*
 * Keeps the entries of a searchable list, shows them through a list model and paints them with a
 * custom delegate inside a widget that pairs a search box with a list view. Entries live in the
 * model's m_items; m_visible holds, in ascending order, the positions of the entries the search
 * keeps, and each view row maps to one of those positions. Adding an entry publishes it at once,
 * or, between BeginUpdate and EndUpdate, waits until the last EndUpdate or until a selection or
 * geometry call flushes it. The widget filters the viewport's mouse events and the view's key
 * events to emit itemClick and buttonClick with entry positions, never with view rows.
 */
#include "shell/ListViewZel.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

// ---------------------------------------------------------------------------
// Entries

TListItemZel &TListItemZel::reuse(QVector<TListItemZel> &items, qsizetype n)
{
    // Only one entry is appended, so the returned entry sits at position n only when n equals the
    // size; callers fill positions in order from 0.
    if (n >= items.size()) {
        items.emplaceBack();
        return items.last();
    }
    TListItemZel &item = items[n];
    // Text and TagString are left alone so their storage can be refilled through setText.
    if (!item.Detail.isNull())
        item.Detail = QString();
    if (!item.ButtonText.isNull())
        item.ButtonText = QString();
    item.Tag = 0;
    item.Heading = false;
    return item;
}

void TListItemZel::setText(QString &text, const QChar *p, qsizetype n)
{
    // Reuses the buffer only when no other QString shares it and it already holds n characters,
    // e.g. capacity 32 and n 10; otherwise a new string is built, since writing into shared
    // storage would copy it anyway.
    if (text.isDetached() && text.capacity() >= n) {
        text.resize(0);
        text.append(p, n);
    } else {
        text = QString(p, n);
    }
}

// ---------------------------------------------------------------------------
// Model

TListModelZel::TListModelZel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Rejects indexes from another model, child or other-column indexes, and rows past the shown ones,
// such as indexes kept from before a reset.
bool TListModelZel::isShownRow(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.column() == 0
        && index.row() < m_visible.size();
}

int TListModelZel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : m_visible.size();
}

QVariant TListModelZel::data(const QModelIndex &index, int role) const
{
    if (!isShownRow(index))
        return {};
    // Row to position through m_visible; PositionRole hands that position back so the widget can
    // reach the full entry.
    const int position = m_visible.at(index.row());
    const TListItemZel &item = m_items.at(position);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.Text;
    case DetailRole:
        return item.Detail;
    case ButtonTextRole:
        return item.ButtonText;
    case TagRole:
        return item.Tag;
    case TagStringRole:
        return item.TagString;
    case HeadingRole:
        return item.Heading;
    case PositionRole:
        return position;
    default:
        return {};
    }
}

Qt::ItemFlags TListModelZel::flags(const QModelIndex &index) const
{
    if (!isShownRow(index))
        return Qt::NoItemFlags;
    // Headings are neither selectable nor enabled, so neither mouse nor keyboard lands on them.
    if (m_items.at(m_visible.at(index.row())).Heading)
        return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TListModelZel::clear()
{
    // Nothing is left to publish, so m_published goes back to 0 with the entries.
    beginResetModel();
    m_items.clear();
    m_visible.clear();
    m_published = 0;
    m_hasHeadings = false;
    endResetModel();
}

void TListModelZel::add(const TListItemZel &item)
{
    // m_hasHeadings only ever turns on here; only clear() or setItems() turns it off again.
    m_items.append(item);
    m_hasHeadings = m_hasHeadings || item.Heading;
    if (!m_deferred)
        publish();
}

void TListModelZel::setItems(QVector<TListItemZel> items, QVector<TListItemZel> *replaced)
{
    beginResetModel();
    // The old vector goes to the caller whole, keeping its entries' string storage for
    // TListItemZel::reuse.
    if (replaced)
        *replaced = std::exchange(m_items, std::move(items));
    else
        m_items = std::move(items);
    m_visible.clear();
    m_published = 0;
    m_hasHeadings = std::any_of(m_items.cbegin(), m_items.cend(), [](const TListItemZel &item) { return item.Heading; });
    // While deferred, no rows are shown and m_published stays 0, so the next publish sees every
    // entry as new and inserts them all as rows.
    if (!m_deferred) {
        m_visible = computeVisible();
        m_published = m_items.size();
    }
    endResetModel();
}

void TListModelZel::setFilter(const QString &text)
{
    // The same text leaves the model and its selection untouched. Otherwise the rows are rebuilt
    // over every entry, including any still waiting while deferred.
    if (text == m_filter)
        return;
    beginResetModel();
    m_filter = text;
    m_visible = computeVisible();
    endResetModel();
}

void TListModelZel::setDeferred(bool deferred)
{
    // Turning deferral on only stops add() from publishing; turning it off publishes whatever is
    // waiting at once.
    m_deferred = deferred;
    if (!deferred)
        publish();
}

void TListModelZel::flush() { publish(); }

int TListModelZel::rowOfPosition(int position) const
{
    // m_visible is ascending, so a binary search finds the row. With m_visible {0, 2, 5}: position
    // 2 gives row 1; position 3 stops at 5, which differs, so -1.
    const auto it = std::lower_bound(m_visible.cbegin(), m_visible.cend(), position);
    return (it != m_visible.cend() && *it == position) ? int(it - m_visible.cbegin()) : -1;
}

int TListModelZel::positionOfRow(int row) const
{
    // Gives -1 for the row -1 of an invalid index as well.
    return (row >= 0 && row < m_visible.size()) ? m_visible.at(row) : -1;
}

bool TListModelZel::isHeadingRow(int row) const
{
    return row >= 0 && row < m_visible.size() && m_items.at(m_visible.at(row)).Heading;
}

bool TListModelZel::matches(const TListItemZel &item) const
{
    // Case-insensitive substring search of Text and Detail only; ButtonText and TagString are not
    // searched.
    return item.Text.contains(m_filter, Qt::CaseInsensitive) || item.Detail.contains(m_filter, Qt::CaseInsensitive);
}

QVector<int> TListModelZel::computeVisible() const
{
    const int count = m_items.size();
    QVector<int> visible;
    visible.reserve(count);
    // With no search text, every entry is shown, headings with nothing under them included.
    if (m_filter.isEmpty()) {
        for (int i = 0; i < count; ++i)
            visible.append(i);
        return visible;
    }
    // pendingHeading holds the latest heading not yet shown; it is appended just before the first
    // kept entry under it, and a later heading replaces one whose entries were all dropped. With
    // H0, a1, H2, b3 and a search matching only b3, the result is {2, 3}.
    int pendingHeading = -1;
    for (int i = 0; i < count; ++i) {
        const TListItemZel &item = m_items.at(i);
        if (item.Heading) {
            pendingHeading = i;
        } else if (matches(item)) {
            if (pendingHeading >= 0) {
                visible.append(pendingHeading);
                pendingHeading = -1;
            }
            visible.append(i);
        }
    }
    return visible;
}

void TListModelZel::publish()
{
    // Nothing was added since the last publish, which keeps repeated flush calls cheap.
    if (m_published == m_items.size())
        return;
    m_published = m_items.size();
    QVector<int> visible = computeVisible();
    // New entries only ever extend the shown rows at the end (a heading that becomes
    // shown is the last one, below every shown row).
    const bool extends = visible.size() >= m_visible.size()
        && std::equal(m_visible.cbegin(), m_visible.cend(), visible.cbegin());
    // Any other change is shown through a full reset.
    if (!extends) {
        beginResetModel();
        m_visible = std::move(visible);
        endResetModel();
        return;
    }
    // Every new entry is hidden by the search, so no row changes.
    if (visible.size() == m_visible.size())
        return;
    // Example: 3 rows before and 5 after inserts rows 3 to 4.
    beginInsertRows(QModelIndex(), m_visible.size(), visible.size() - 1);
    m_visible = std::move(visible);
    endInsertRows();
}

// ---------------------------------------------------------------------------
// Painting

namespace {
const QColor kHeadingBackground(0xD9, 0xC8, 0xA9);
const QColor kHeadingText(0x4A, 0x38, 0x20);
const QColor kSeparator(0xE2, 0xDA, 0xCC);
const QColor kButtonFill(0xF4, 0xF1, 0xEA);
const QColor kButtonBorder(0x9C, 0x8F, 0x7A);
// Gap kept on the left and right of the text.
const int kTextMargin = 10;
// Strip at the right edge for the ">" mark; buttonRectIn keeps the button clear of it.
const int kAccessoryWidth = 18;
} // namespace

class TListViewZel::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TListViewZel *owner)
        : QStyledItemDelegate(owner)
        , m_owner(owner)
    {
    }

    // Headings are shorter than entries, which is why uniform row sizes are turned off when
    // headings exist. With a line height of 16: heading 28, DetailBelow max(52, 50) = 52,
    // otherwise max(44, 36) = 44.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int line = option.fontMetrics.height();
        // isHeadingRow returns false for a row out of range, so a stray index sizes as an entry.
        if (m_owner->model()->isHeadingRow(index.row()))
            return { 100, line + 12 };
        if (m_owner->detailMode() == DetailBelow)
            return { 100, std::max(52, 2 * line + 18) };
        return { 100, std::max(44, line + 20) };
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect rect = option.rect;
        const QPalette &pal = option.palette;
        const QString text = index.data(Qt::DisplayRole).toString();
        // Saved and clipped so the fonts, pens and render hints set below do not leak into the
        // next row; both return paths restore.
        painter->save();
        painter->setClipRect(rect);

        // Headings get no alternate colour, highlight or separator; they can never be selected.
        if (index.data(TListModelZel::HeadingRole).toBool()) {
            painter->fillRect(rect, kHeadingBackground);
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(kHeadingText);
            const QRect textRect = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(bold).elidedText(text, Qt::ElideRight, textRect.width()));
            painter->restore();
            return;
        }

        const bool selected = option.state & QStyle::State_Selected;
        // The Alternate feature comes from the view's alternating row colours; the highlight
        // colour takes precedence when the row is selected.
        QColor background = (option.features & QStyleOptionViewItem::Alternate) ? pal.color(QPalette::AlternateBase)
                                                                                 : pal.color(QPalette::Base);
        if (selected)
            background = pal.color(QPalette::Highlight);
        painter->fillRect(rect, background);
        painter->setPen(kSeparator);
        // Separator along the bottom edge of each entry row.
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());

        const QColor textColour = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor detailColour = textColour;
        // The detail uses the text colour at 70 % opacity, so it follows the highlighted-text
        // colour too.
        detailColour.setAlphaF(0.7f);

        const int position = index.data(TListModelZel::PositionRole).toInt();
        const TListItemZel &item = m_owner->Item(position);
        // The text area's right edge moves left for the accessory (its 18 pixels plus 4) and then
        // for the button (to 8 pixels before it). With rect.right() 399, an accessory and a
        // 77-pixel button: the button starts at 301, so the text ends at 293.
        int right = rect.right() - kTextMargin;
        if (m_owner->accessoryVisible()) {
            paintAccessory(painter, QRect(rect.right() - kAccessoryWidth, rect.top(), kAccessoryWidth, rect.height()),
                           textColour);
            right = rect.right() - kAccessoryWidth - 4;
        }
        if (m_owner->entryHasButton(item)) {
            const QRect button = m_owner->buttonRectIn(rect);
            paintButton(painter, button, item.ButtonText, option);
            right = button.left() - 8;
        }
        const QRect area(QPoint(rect.left() + kTextMargin, rect.top()), QPoint(right, rect.bottom()));
        const QFontMetrics fm(option.font);
        painter->setFont(option.font);

        switch (m_owner->detailMode()) {
        case DetailBelow: {
            // The area is split into halves: with a height of 52, the text goes at top+4 with
            // height 22 and the detail at top+26 with height 22.
            const int half = area.height() / 2;
            const QRect top(area.left(), area.top() + 4, area.width(), half - 4);
            const QRect bottom(area.left(), area.top() + half, area.width(), area.height() - half - 4);
            painter->setPen(textColour);
            painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, top.width()));
            painter->setPen(detailColour);
            painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(item.Detail, Qt::ElideRight, bottom.width()));
            break;
        }
        case DetailRight: {
            // A little slack: text measured to the pixel may still be elided when drawn.
            const int detailWidth = std::min(fm.horizontalAdvance(item.Detail) + 4, area.width() / 2);
            const QRect detailRect(area.right() - detailWidth + 1, area.top(), detailWidth, area.height());
            const QRect textRect(area.left(), area.top(), std::max(0, area.width() - detailWidth - 8), area.height());
            painter->setPen(textColour);
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(text, Qt::ElideRight, textRect.width()));
            painter->drawText(detailRect, Qt::AlignRight | Qt::AlignVCenter,
                              fm.elidedText(item.Detail, Qt::ElideLeft, detailRect.width()));
            break;
        }
        case DetailNone:
            painter->setPen(textColour);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, area.width()));
            break;
        }
        painter->restore();
    }

private:
    static void paintButton(QPainter *painter, const QRect &r, const QString &caption, const QStyleOptionViewItem &option)
    {
        painter->setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // Inset by half a pixel so the one-pixel antialiased border lands on pixel centres;
        // antialiasing is turned off again before the caption.
        path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter->fillPath(path, kButtonFill);
        painter->setPen(kButtonBorder);
        painter->drawPath(path);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        const QFontMetrics fm(option.font);
        // The caption is elided to the width less 6, matching the 3-pixel padding on each side.
        painter->drawText(r.adjusted(3, 0, -3, 0), Qt::AlignCenter, fm.elidedText(caption, Qt::ElideRight, r.width() - 6));
    }

    static void paintAccessory(QPainter *painter, const QRect &r, const QColor &colour)
    {
        painter->setRenderHint(QPainter::Antialiasing, true);
        QPen pen(colour);
        pen.setWidthF(1.8);
        painter->setPen(pen);
        const QPointF c = QRectF(r).center();
        // A chevron 6 pixels wide and 12 tall, centred in the strip.
        painter->drawLine(QPointF(c.x() - 3, c.y() - 6), QPointF(c.x() + 3, c.y()));
        painter->drawLine(QPointF(c.x() + 3, c.y()), QPointF(c.x() - 3, c.y() + 6));
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    TListViewZel *m_owner;
};

// ---------------------------------------------------------------------------
// Widget

TListViewZel::TListViewZel(QWidget *parent)
    : QWidget(parent)
    , m_search(new QLineEdit(this))
    , m_view(new QListView(this))
    , m_model(new TListModelZel(this))
{
    // Parented to the widget, so it is deleted with it.
    m_delegate = new Delegate(this);

    m_search->setObjectName(QStringLiteral("SearchBox"));
    m_search->setPlaceholderText(QStringLiteral("Pesquisar"));
    m_search->setClearButtonEnabled(true);

    m_view->setObjectName(QStringLiteral("Entries"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    // With single selection, ItemIndex can take the first selected index as the only one.
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setResizeMode(QListView::Adjust);
    // updateUniformSizes turns this off again once any heading is added.
    m_view->setUniformItemSizes(true); // an empty list has no headings
    // Base and AlternateBase are the row backgrounds that the delegate reads from the palette.
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    pal.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF0, 0xE4));
    m_view->setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_search);
    layout->addWidget(m_view, 1);

    // Mouse events reach the viewport, key events the view itself, so both are filtered.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The reset clears the selection, so the selected position is saved first and reselected
        // only if the new search still shows it.
        const int selected = ItemIndex();
        m_model->setFilter(text);
        if (selected >= 0 && m_model->rowOfPosition(selected) >= 0)
            setItemIndex(selected);
    });
}

TListViewZel::~TListViewZel() = default;

void TListViewZel::BeginUpdate()
{
    // Only the outermost BeginUpdate stops repainting and defers publishing; nested calls only
    // count.
    if (m_updateDepth++ == 0) {
        m_view->setUpdatesEnabled(false);
        m_model->setDeferred(true);
    }
}

void TListViewZel::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored; only the last one of a nest goes on.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    m_model->setDeferred(false);
    m_view->setUpdatesEnabled(true);
    // Repaint explicitly, since nothing was drawn while updates were off.
    m_view->viewport()->update();
}

void TListViewZel::Clear()
{
    m_model->clear();
    // After each change, because a heading turns uniform row sizes off.
    updateUniformSizes();
}

int TListViewZel::Add(const TListItemZel &item)
{
    m_model->add(item);
    updateUniformSizes();
    // The position among all entries, even when the entry is waiting or hidden by the search.
    return m_model->items().size() - 1;
}

void TListViewZel::SetItems(QVector<TListItemZel> items, QVector<TListItemZel> *replaced)
{
    m_model->setItems(std::move(items), replaced);
    updateUniformSizes();
}

void TListViewZel::updateUniformSizes()
{
    // The view lays its rows out later (or when asked where a row is), after this.
    const bool uniform = !m_model->hasHeadings();
    if (m_view->uniformItemSizes() != uniform)
        m_view->setUniformItemSizes(uniform);
}

const QVector<TListItemZel> &TListViewZel::Items() const { return m_model->items(); }

// index must be between 0 and Count() - 1.
const TListItemZel &TListViewZel::Item(int index) const { return m_model->items().at(index); }

int TListViewZel::Count() const { return m_model->items().size(); }

int TListViewZel::ItemIndex() const
{
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return -1;
    // PositionRole, not the row, so the answer counts hidden entries as well.
    return selected.first().data(TListModelZel::PositionRole).toInt();
}

void TListViewZel::setItemIndex(int index)
{
    QItemSelectionModel *selection = m_view->selectionModel();
    if (index >= 0 && index < Count() && Item(index).Heading)
        return;
    // Entries waiting while deferred have no row until flushed, so rowOfPosition would not find
    // them.
    m_model->flush();
    const int row = (index >= 0 && index < Count()) ? m_model->rowOfPosition(index) : -1;
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex mi = m_model->index(row);
    selection->setCurrentIndex(mi, QItemSelectionModel::ClearAndSelect);
    // While updating, the view is not scrolled to the entry.
    if (!IsUpdating())
        m_view->scrollTo(mi);
}

const TListItemZel *TListViewZel::Selected() const
{
    const int index = ItemIndex();
    // A pointer into the model's vector; any change to the entries can make it dangle.
    return index >= 0 ? &Item(index) : nullptr;
}

void TListViewZel::setDetailMode(DetailMode mode)
{
    m_detailMode = mode;
    // Row heights and text areas depend on the mode, so rows are laid out and redrawn.
    relayout();
}

void TListViewZel::setButtonVisible(bool visible)
{
    m_buttonVisible = visible;
    relayout();
}

void TListViewZel::setButtonWidth(int width)
{
    // Negative widths become 0, which hides every button, because entryHasButton needs a width
    // above 0.
    m_buttonWidth = std::max(0, width);
    relayout();
}

// Only click handling changes, so nothing is relaid out.
void TListViewZel::setButtonClickable(bool clickable) { m_buttonClickable = clickable; }

void TListViewZel::setAccessoryVisible(bool visible)
{
    m_accessoryVisible = visible;
    relayout();
}

// isHidden reflects the box's own setting even while this widget is not yet shown.
bool TListViewZel::searchVisible() const { return !m_search->isHidden(); }

void TListViewZel::setSearchVisible(bool visible) { m_search->setVisible(visible); }

QWidget *TListViewZel::entriesViewport() const { return m_view->viewport(); }

QRect TListViewZel::itemRect(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    // Like setItemIndex, flushes first; even though the method is const, it scrolls the view.
    m_model->flush();
    const int row = m_model->rowOfPosition(index);
    if (row < 0)
        return {};
    const QModelIndex mi = m_model->index(row);
    m_view->scrollTo(mi);
    return m_view->visualRect(mi);
}

QRect TListViewZel::buttonRect(int index) const
{
    if (index < 0 || index >= Count() || !entryHasButton(Item(index)))
        return {};
    // Goes through itemRect, so it scrolls the entry into view as well.
    const QRect r = itemRect(index);
    return r.isEmpty() ? QRect() : buttonRectIn(r);
}

QRect TListViewZel::buttonRectIn(const QRect &entryRect) const
{
    // Example for a rect 400 wide and 44 high, right edge 399, with an accessory: inset 22, width
    // min(77, 200) = 77, vertical margin min(6, 11) = 6, giving x 301, width 77, height 32.
    const int rightInset = m_accessoryVisible ? kAccessoryWidth + 4 : 6;
    const int width = std::min(m_buttonWidth, entryRect.width() / 2);
    const int vMargin = std::min(6, entryRect.height() / 4);
    return { entryRect.right() - rightInset - width + 1, entryRect.top() + vMargin, width,
             entryRect.height() - 2 * vMargin };
}

bool TListViewZel::entryHasButton(const TListItemZel &item) const
{
    // A heading, an empty caption, a zero width or hidden buttons each give no button.
    return m_buttonVisible && m_buttonWidth > 0 && !item.Heading && !item.ButtonText.isEmpty();
}

void TListViewZel::relayout()
{
    // Asks the delegate again for every row's size hint.
    m_view->doItemsLayout();
    m_view->viewport()->update();
}

bool TListViewZel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(event);
            // Each press starts afresh, so a right-button press or a press off an entry cancels an
            // earlier one. A double click counts as a press, so its release picks the entry again.
            m_pressedRow = -1;
            m_pressedOnButton = false;
            if (me->button() != Qt::LeftButton)
                break;
            const QModelIndex mi = m_view->indexAt(me->position().toPoint());
            const int position = m_model->positionOfRow(mi.row());
            // An invalid index has row -1, so position is also -1; presses on headings are not
            // tracked.
            if (!mi.isValid() || position < 0 || Item(position).Heading)
                break;
            m_pressedRow = mi.row();
            m_pressedOnButton = m_buttonClickable && entryHasButton(Item(position))
                && buttonRectIn(m_view->visualRect(mi)).contains(me->position().toPoint());
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(event);
            // Read and reset first so that every release ends the press, whatever happens next.
            const int pressedRow = m_pressedRow;
            const bool onButton = m_pressedOnButton;
            m_pressedRow = -1;
            m_pressedOnButton = false;
            if (me->button() != Qt::LeftButton || pressedRow < 0)
                break;
            const QModelIndex mi = m_view->indexAt(me->position().toPoint());
            // Releasing on another row cancels the click.
            if (!mi.isValid() || mi.row() != pressedRow)
                break;
            const int position = m_model->positionOfRow(mi.row());
            const bool stillOnButton
                = onButton && buttonRectIn(m_view->visualRect(mi)).contains(me->position().toPoint());
            // Selected before emitting, so handlers find the entry in ItemIndex. A press on the
            // button that is released beside it selects the entry but emits neither signal.
            setItemIndex(position);
            if (stillOnButton)
                emit buttonClick(position);
            else if (!onButton)
                emit itemClick(position);
            break;
        }
        default:
            break;
        }
    } else if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Backspace || ke->key() == Qt::Key_Back) {
            // The back key belongs to the window, not to the list's type-ahead search.
            ke->ignore();
            // Returning true keeps the key from the view; because it was ignored, Qt passes it on
            // to the parent widgets.
            return true;
        }
        // Without a selection, Enter goes on to the view.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            const int position = ItemIndex();
            if (position >= 0) {
                emit itemClick(position);
                return true;
            }
        }
    }
    // Mouse events are never consumed, so the view still handles its own selection and scrolling.
    return QWidget::eventFilter(watched, event);
}
