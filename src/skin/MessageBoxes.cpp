#include "skin/MessageBoxes.h"

#include <QWidget>

MessageBoxOwner SeamOwner(QWidget* window) {
    // The seam's handler casts the owner back to a QWidget*: it must be that pointer exactly,
    // not the address of a derived window.
    return window;
}

int ShowMessage(QWidget* owner, std::u16string_view text, uint32_t style,
                const XMessageBoxParams* params, std::u16string_view caption) {
    return XMessageBox(SeamOwner(owner), text, caption, style, params);
}

void ShowError(QWidget* owner, std::u16string_view text, std::u16string_view caption) {
    ShowMessage(owner, text, kMbIconError | kMbOk, nullptr, caption);
}

void ShowInformation(QWidget* owner, std::u16string_view text, std::u16string_view caption) {
    ShowMessage(owner, text, kMbIconInformation | kMbOk, nullptr, caption);
}

int Ask(QWidget* owner, std::u16string_view question, std::u16string_view caption) {
    return ShowMessage(owner, question, kMbIconQuestion | kMbYesNo, nullptr, caption);
}
