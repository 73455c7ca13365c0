/*
 * Routes message boxes to one handler installed for the whole process through an atomic pointer.
 * Plain and extended calls are built into a MessageBoxRequest and passed to the handler; with none
 * installed, the caption and text go to debug output and the box answers kIdCancel at once, so
 * callers get a reply even without any handler.
 */
#include "platform/MessageBoxSeam.h"

#include <atomic>

#include "platform/DebugOutput.h"

namespace {

std::atomic<IMessageBoxHandler*> g_handler{nullptr};

void WriteUnshown(const MessageBoxRequest& request) {
    OutputDebugText(u"[message] " + request.caption + u": " + request.text + u"\r\n");
}

int Dispatch(const MessageBoxRequest& request) {
    if (IMessageBoxHandler* handler = g_handler.load()) return handler->Show(request);
    WriteUnshown(request);
    return kIdCancel;
}

MessageBoxRequest ExtendedRequest(MessageBoxOwner owner, std::u16string_view text,
                                  std::u16string_view caption, uint32_t style,
                                  const XMessageBoxParams* params) {
    MessageBoxRequest request;
    request.kind = MessageBoxKind::Extended;
    request.owner = owner;
    request.text = text;
    request.caption = caption;
    request.style = style;
    if (params) {
        // Countdowns above 999 seconds become 10; without params the request keeps its default
        // countdown.
        request.countdownSeconds = params->countdownSeconds > 999 ? 10 : params->countdownSeconds;
    }
    return request;
}

}  // namespace

IMessageBoxHandler* SetMessageBoxHandler(IMessageBoxHandler* handler) {
    // Returns the previous handler, so a caller can put it back when it is done.
    return g_handler.exchange(handler);
}

int XMessageBox(MessageBoxOwner owner, std::u16string_view text, std::u16string_view caption,
                uint32_t style, const XMessageBoxParams* params) {
    return Dispatch(ExtendedRequest(owner, text, caption, style, params));
}

void XMessageBoxWithoutWaiting(std::u16string_view text, std::u16string_view caption,
                               uint32_t style, const XMessageBoxParams* params,
                               std::stop_token stop, MessageBoxDone done) {
    const MessageBoxRequest request = ExtendedRequest(nullptr, text, caption, style, params);
    if (IMessageBoxHandler* handler = g_handler.load()) {
        handler->ShowWithoutWaiting(request, std::move(stop), std::move(done));
        return;
    }
    WriteUnshown(request);
    // With no handler, done runs before this function returns, on the calling thread.
    done(kIdCancel);
}

int PlainMessageBox(MessageBoxOwner owner, std::u16string_view text, std::u16string_view caption,
                    uint32_t style) {
    MessageBoxRequest request;
    request.kind = MessageBoxKind::Plain;
    request.owner = owner;
    request.text = text;
    request.caption = caption;
    request.style = style;
    return Dispatch(request);
}
