#include "shell/WidgetDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace zel {

namespace {
QWidget *dialogParent() { return QApplication::activeWindow(); }
} // namespace

void WidgetDialogs::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zel"), text, QMessageBox::Ok, dialogParent());
    box.exec();
}

void WidgetDialogs::showWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Zel"), text, QMessageBox::Ok, dialogParent());
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void WidgetDialogs::askYesNo(const QString &text, const std::function<void(int)> &answer)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Zel"), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent());
    box.setDefaultButton(QMessageBox::No);
    const int r = box.exec();
    if (answer)
        answer(r == QMessageBox::Yes ? mrYes : r == QMessageBox::No ? mrNo : mrCancel);
}

} // namespace zel
