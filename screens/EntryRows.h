#pragma once
// Rows of the data-entry list boxes: a caption row, a label holding its edit field,
// and a row filled by one button.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace zel::rows {

// A list box with fixed-height rows, no selection and no focus highlight.
void setupListBox(QListWidget *list);
QListWidgetItem *addRow(QListWidget *list, QWidget *row, int height = 60);

// The caption row in the list's footer style.
QLabel *captionRow(const QString &name, const QString &text, QWidget *parent);

// A row named rowName holding a label (margins 5 left and right) whose text sits at
// the left; the edit field lies inside the label, 32 high, vertically centred, with
// the given left margin and a right margin of 5.
QWidget *fieldRow(const QString &rowName, QLabel *label, QLineEdit *edit, int leftMargin);

// A row named rowName filled by the button, with margins 5.
QWidget *buttonRow(const QString &rowName, QPushButton *button);

// A masked edit with a show-password button inside it at the right: the text shows
// while the button is held down. The button never takes the focus.
QToolButton *addShowPasswordButton(QLineEdit *edit, const QString &buttonName);

} // namespace zel::rows
