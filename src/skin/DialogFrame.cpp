/*
 * Writes the _MOTIF_WM_HINTS property on a dialog's X11 window, asking the window manager to offer
 * moving and, optionally, closing, and to draw a border, title and menu. Nothing happens when the
 * application is not on X11, the window is null, or the atom cannot be interned.
 */
#include "skin/DialogFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The Motif hints' layout and bits, as window managers read _MOTIF_WM_HINTS.
constexpr uint32_t kHintsFunctions = 1u << 0;
constexpr uint32_t kHintsDecorations = 1u << 1;
constexpr uint32_t kFunctionMove = 1u << 2;
constexpr uint32_t kFunctionClose = 1u << 5;
constexpr uint32_t kDecorationBorder = 1u << 1;
constexpr uint32_t kDecorationTitle = 1u << 3;
constexpr uint32_t kDecorationMenu = 1u << 4;

// Passing 0 for only-if-exists creates the atom if the server lacks it. A failed request yields a
// null reply and thus XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);  // xcb hands out its replies from malloc
    return atom;
}

}  // namespace

void OfferDialogFunctions(QWidget* window, bool closable) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE) return;
    // Five 32-bit fields: the flags word marks which of the next two fields the window manager
    // must honour, followed by functions, decorations, input mode and status.
    const std::array<uint32_t, 5> value{
        kHintsFunctions | kHintsDecorations,
        kFunctionMove | (closable ? kFunctionClose : 0u),
        kDecorationBorder | kDecorationTitle | kDecorationMenu,
        0,  // input mode: the dialog's modality is Qt's
        0,  // status
    };
    // REPLACE overwrites whatever hints Qt set. The property's type is the hints atom itself, in
    // 32-bit format, as window managers expect.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), hints, hints, 32,
                        static_cast<uint32_t>(value.size()), value.data());
    // Flushing sends the request at once rather than waiting for the next flush.
    xcb_flush(connection);
}
