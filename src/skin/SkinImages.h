#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The kit's images live in the resource file under ":/skin/". A name is the file name without
// its folder, e.g. "box-closed.svg"; SVG files are rendered at the size asked for. A name of the
// form "file.svg#id" is one element of a sheet: the group with that id, drawn into the target
// rectangle (the button sheets keep every state of a button in one file).
QPixmap SkinPixmap(const QString& name, QSize size = QSize());
QIcon SkinIcon(const QString& name);
// Draws the image stretched over target; an unknown name draws nothing.
void PaintSkinImage(QPainter& painter, const QString& name, const QRectF& target);
bool SkinImageExists(const QString& name);

// The images by name, so that windows never spell a file name themselves.
namespace skin {
// Main window: 680 x 488, title strip 19 high, body below it.
inline constexpr const char* kMainTitle = "main-title.svg";
inline constexpr const char* kMainBody = "main-body.svg";
// Panes of the main window, 664 x 346.
inline constexpr const char* kPaneKestrova = "pane-kestrova.svg";
inline constexpr const char* kPaneNetBox = "pane-netbox.svg";
inline constexpr const char* kPaneAbout = "pane-about.svg";
// Dialogs: title strips for 450 and 320 wide windows, bodies for each dialog below its strip.
// The About box's strip carries its own caption.
inline constexpr const char* kDialogTitle = "dialog-title.svg";
inline constexpr const char* kOpenTitle = "open-title.svg";
inline constexpr const char* kAboutTitle = "about-title.svg";
inline constexpr const char* kNewBody = "new-body.svg";            // 450 x 396
inline constexpr const char* kOpenBody = "open-body.svg";          // 320 x 147
inline constexpr const char* kAppendBody = "append-body.svg";      // 450 x 278
inline constexpr const char* kPropertyBody = "property-body.svg";  // 450 x 278
inline constexpr const char* kSetPathBody = "setpath-body.svg";    // 450 x 378
inline constexpr const char* kPasswordBody = "password-body.svg";  // 450 x 298
// Box icons: 40 x 40 for the list, 16 x 16 for menus; the menu's properties entry.
inline constexpr const char* kBoxClosed = "box-closed.svg";
inline constexpr const char* kBoxOpen = "box-open.svg";
inline constexpr const char* kMenuBoxClosed = "menu-box-closed.svg";
inline constexpr const char* kMenuBoxOpen = "menu-box-open.svg";
inline constexpr const char* kMenuProperties = "menu-properties.svg";
// The program's icon: window, task bar and notification area.
inline constexpr const char* kProgramIcon = "program-icon.svg";

// Button sheets: "<sheet>#<button>-<state>" with the states normal, pressed, focused, disabled
// (page and tab buttons also "-chosen"). CHoverButton::Images::FromSheet spells them out.
inline constexpr const char* kButtonOk = "buttons.svg#ok";
inline constexpr const char* kButtonCancel = "buttons.svg#cancel";
inline constexpr const char* kButtonBrowse = "buttons.svg#browse";
inline constexpr const char* kButtonNew = "buttons.svg#new";
inline constexpr const char* kButtonAppend = "buttons.svg#append";
inline constexpr const char* kButtonClose = "buttons.svg#close";
inline constexpr const char* kButtonMin = "buttons.svg#min";
inline constexpr const char* kButtonLogo = "main-buttons.svg#logo";
inline constexpr const char* kPageGeneral = "main-buttons.svg#general";
inline constexpr const char* kPageAbout = "main-buttons.svg#about";
inline constexpr const char* kTabKestrova = "main-buttons.svg#kestrova";
inline constexpr const char* kTabNetBox = "main-buttons.svg#netbox";
inline constexpr const char* kTabAbout = "main-buttons.svg#qelabout";
}  // namespace skin
