#pragma once

#include <cstdint>
#include <string_view>

#include "platform/MessageBoxSeam.h"

class QWidget;

// The windows' side of the message-box seam: the owner is a window (converted to the seam's
// opaque owner here and nowhere else), the caption the product's unless a window of another
// program (the updater) gives its own. Each blocks until the box has closed.
// The seam's owner for a window; a worker that shows boxes for a window is given this.
MessageBoxOwner SeamOwner(QWidget* window);

int ShowMessage(QWidget* owner, std::u16string_view text, uint32_t style,
                const XMessageBoxParams* params = nullptr,
                std::u16string_view caption = kProductTitle);
void ShowError(QWidget* owner, std::u16string_view text,
               std::u16string_view caption = kProductTitle);
void ShowInformation(QWidget* owner, std::u16string_view text,
                     std::u16string_view caption = kProductTitle);
// A Yes/No question: kIdYes or kIdNo.
int Ask(QWidget* owner, std::u16string_view question, std::u16string_view caption = kProductTitle);
