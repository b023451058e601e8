#include "shell/WidgetDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace zel {

namespace {

QWidget *dialogParent() { return QApplication::activeWindow(); }

// A box carries its own style: one of its own is preferred over whatever style sheet
// the window it belongs to cascades (light text for its pages, for instance).
constexpr const char *kBoxStyle =
    "QMessageBox { background: #ffffff; }"
    "QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }"
    "QMessageBox QLabel { color: #1e3440; background: transparent; font-size: 14px; }"
    "QMessageBox QPushButton { background: #2f5d73; color: #ffffff; font-weight: bold;"
    "  border: 1px solid #24495a; border-radius: 5px; padding: 6px 18px; min-width: 64px; }"
    "QMessageBox QPushButton:default { border: 2px solid #0f2a36; }"
    "QMessageBox QPushButton:pressed { background: #24495a; }";

void prepare(QMessageBox &box)
{
    box.setObjectName(QStringLiteral("zelMessageBox"));
    box.setStyleSheet(QLatin1String(kBoxStyle));
    box.setTextFormat(Qt::PlainText);   // server and database texts are never markup
}

} // namespace

void WidgetDialogs::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zel"), text, QMessageBox::Ok, dialogParent());
    prepare(box);
    box.exec();
}

void WidgetDialogs::showWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Zel"), text, QMessageBox::Ok, dialogParent());
    prepare(box);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void WidgetDialogs::askYesNo(const QString &text, const std::function<void(int)> &answer)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zel"), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent());
    prepare(box);
    box.setDefaultButton(QMessageBox::No);
    const int r = box.exec();
    if (answer)
        answer(r == QMessageBox::Yes ? mrYes : r == QMessageBox::No ? mrNo : mrCancel);
}

} // namespace zel
