#pragma once
#include "routines/Seams.h"

namespace zel {
// Message boxes and questions with QMessageBox.
class WidgetDialogs : public DialogHandler {
public:
    void showMessage(const QString &text) override;
    void showWarning(const QString &text) override;
    void askYesNo(const QString &text, const std::function<void(int)> &answer) override;
};
} // namespace zel
