/*
 * Builds the rows of the entry screens' list boxes. setupListBox styles a QListWidget as a plain,
 * unselectable column, and addRow places any row widget in it at a fixed height. captionRow,
 * fieldRow and buttonRow make the widgets that go into rows, and addShowPasswordButton adds a
 * hold-to-show button inside a password edit. fieldRow and buttonRow create their row without a
 * parent; setItemWidget in addRow hands it to the list.
 */
#include "screens/EntryRows.h"
#include "shell/FormPadrao.h"

#include <QHBoxLayout>
#include <QIcon>

namespace zel::rows {

void setupListBox(QListWidget *list)
{
    // No selection and no focus: the rows only host their own widgets, which take the clicks and
    // keys.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows span the list's whole width, also after the list was resized.
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; }"
                                       "QListWidget::item { border-bottom: 1px solid #d9c9a8; }"
                                       "QLabel { color: #1e3440; font-size: 14px; }")
                            .arg(QLatin1String(zel::kBlanchedAlmond)));
}

QListWidgetItem *addRow(QListWidget *list, QWidget *row, int height)
{
    auto *item = new QListWidgetItem(list);
    // Only the height counts here; the width follows the list.
    item->setSizeHint(QSize(0, height));
    // Enabled but not selectable, so tapping a row does not highlight it.
    item->setFlags(Qt::ItemIsEnabled);
    list->setItemWidget(item, row);
    return item;
}

QLabel *captionRow(const QString &name, const QString &text, QWidget *parent)
{
    auto *caption = new QLabel(text, parent);
    caption->setObjectName(name);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caption->setStyleSheet(QStringLiteral("QLabel { background: #e9dcc2; color: #1e3440; font-weight: bold;"
                                          "  font-size: 15px; padding-left: 8px; }"));
    return caption;
}

QWidget *fieldRow(const QString &rowName, QLabel *label, QLineEdit *edit, int leftMargin)
{
    auto *row = new QWidget();
    row->setObjectName(rowName);
    auto *rowBox = new QHBoxLayout(row);
    rowBox->setContentsMargins(5, 0, 5, 0);
    label->setParent(row);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rowBox->addWidget(label);
    // The edit sits inside the label, starting leftMargin pixels from its left edge, so the
    // label's own text shows in that margin as the field's caption.
    auto *inner = new QHBoxLayout(label);
    inner->setContentsMargins(leftMargin, 0, 5, 0);
    edit->setParent(label);
    edit->setFixedHeight(32);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid #b9a98a;"
                                       "  border-radius: 4px; padding-left: 4px; }"));
    // Stretch 1 lets the edit fill the rest of the label's width after the margin.
    inner->addWidget(edit, 1, Qt::AlignVCenter);
    return row;
}

QWidget *buttonRow(const QString &rowName, QPushButton *button)
{
    auto *row = new QWidget();
    row->setObjectName(rowName);
    auto *box = new QHBoxLayout(row);
    box->setContentsMargins(5, 5, 5, 5);
    button->setParent(row);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setStyleSheet(QStringLiteral("QPushButton { background: #2f5d73; color: white; font-weight: bold;"
                                         "  font-size: 15px; border: 1px solid #24495a; border-radius: 5px; }"
                                         "QPushButton:pressed { background: #24495a; }"
                                         "QPushButton:focus { border: 2px solid #f0c060; }"));
    box->addWidget(button);
    return row;
}

QToolButton *addShowPasswordButton(QLineEdit *edit, const QString &buttonName)
{
    edit->setEchoMode(QLineEdit::Password);
    auto *button = new QToolButton(edit);
    button->setObjectName(buttonName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setIcon(zel::svgIcon(QStringLiteral(":/zel/eye.svg")));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    auto *box = new QHBoxLayout(edit);
    box->setContentsMargins(0, 0, 2, 0);
    box->addStretch(1);
    box->addWidget(button, 0, Qt::AlignVCenter);
    // The text margin keeps typed text from running under the 28-pixel button, which the stretch
    // before it pushes to the edit's right end.
    edit->setTextMargins(0, 0, 28, 0);
    // The text shows only while the button is held down; releasing it hides the text again.
    QObject::connect(button, &QToolButton::pressed, edit, [edit] { edit->setEchoMode(QLineEdit::Normal); });
    QObject::connect(button, &QToolButton::released, edit, [edit] { edit->setEchoMode(QLineEdit::Password); });
    return button;
}

} // namespace zel::rows
