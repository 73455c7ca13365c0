#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

// Every message the system shows goes through here, so that code below the GUI can show boxes
// without knowing the toolkit. The GUI installs the real boxes; tests install a recorder.

// Style bits in the platform's message-box convention.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconInformation = 0x40;

// Results.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
// Set in the result when the count-down pressed the default button.
inline constexpr uint32_t kCountdownResultBit = 0x80000000u;

// The product title shown in captions.
inline constexpr const char16_t* kProductTitle = u"Morvane保险箱 V1.2";

// An owning window, opaque below the GUI (a QWidget* there).
using MessageBoxOwner = void*;

struct XMessageBoxParams {
    uint32_t countdownSeconds = 0;  // 0: never; above 999 becomes 10
};

enum class MessageBoxKind {
    Extended,  // the system's own box
    Plain,     // the platform's plain message box
};

struct MessageBoxRequest {
    MessageBoxKind kind = MessageBoxKind::Extended;
    MessageBoxOwner owner = nullptr;
    std::u16string text;
    std::u16string caption;
    uint32_t style = 0;
    uint32_t countdownSeconds = 0;
};

// Gets the pressed button's result once a box shown without waiting has closed; kIdCancel when
// it went away unanswered.
using MessageBoxDone = std::function<void(int result)>;

class IMessageBoxHandler {
public:
    virtual ~IMessageBoxHandler() = default;
    // Blocks until the box has closed; returns the pressed button's result.
    virtual int Show(const MessageBoxRequest& request) = 0;
    // Shows the box with no owner and returns without waiting for it: it blocks no window.
    // `done` runs exactly once, on any thread; a stop request closes the box at once,
    // unanswered. By default the box is shown as Show shows it, before this returns.
    virtual void ShowWithoutWaiting(const MessageBoxRequest& request, std::stop_token stop,
                                    MessageBoxDone done) {
        done(stop.stop_requested() ? kIdCancel : Show(request));
    }
};

// Installs the handler (nullptr: none) and returns the previous one. Without a handler a box is
// written to the debugger output and answered with kIdCancel at once, so nothing blocks.
IMessageBoxHandler* SetMessageBoxHandler(IMessageBoxHandler* handler);

int XMessageBox(MessageBoxOwner owner, std::u16string_view text, std::u16string_view caption,
                uint32_t style, const XMessageBoxParams* params = nullptr);
int PlainMessageBox(MessageBoxOwner owner, std::u16string_view text, std::u16string_view caption,
                    uint32_t style);
// The extended box for a caller that must not wait for it (the notice after a box was opened):
// no owner, and the answer comes through `done` as IMessageBoxHandler::ShowWithoutWaiting says.
void XMessageBoxWithoutWaiting(std::u16string_view text, std::u16string_view caption,
                               uint32_t style, const XMessageBoxParams* params,
                               std::stop_token stop, MessageBoxDone done);
