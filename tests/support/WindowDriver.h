#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

// Driving the real windows in QtTest suites. Every control carries its control id as its object
// name ("1", "6", "1008"), so a test finds it as a user does: by what it is. Modal windows run
// their own event loop, so a test queues what it will do in a window (WhenModal) before the call
// that runs it.

// The modal widget on top, or nullptr.
QWidget* ActiveModal();

// The control with this id in the window (not in a window it owns), or nullptr.
QWidget* FindControl(QWidget* window, int id);
template <class T>
T* FindControl(QWidget* window, int id) {
    return qobject_cast<T*>(FindControl(window, id));
}

// The bound of the waits below: generous, as a window or a worker may take seconds on a busy
// machine. A wait that holds ends as soon as its condition does.
inline constexpr int kWaitBoundMs = 20000;

// Runs `action` on the next modal widget that comes up (one that was not on top when this was
// called), from inside that window's event loop. Records a failure when none comes up within
// timeoutMs.
void WhenModal(std::function<void(QWidget* modal)> action, int timeoutMs = kWaitBoundMs);

// Clicks the button with this id (a message box's button by its result: 1, 6, 7) with the mouse.
// A button that is missing, hidden or disabled records a failure and closes the window as
// cancelled, so that a test that went astray ends instead of hanging in a modal loop.
bool PressButton(QWidget* window, int id);

// Replaces the text of the field with this id (line, text or plain-text edit, editable combo box)
// by typing it key by key into the field, which gets the focus first.
bool TypeInto(QWidget* window, int id, const QString& text);

// Chooses in one of the toolkit's file dialogs as a user does: the host path typed into its file
// name field, then accepted. (selectFile leaves the field alone once it has the focus, and
// whether it has the focus yet depends on when the window became active.) Anything but a file
// dialog records a failure and is cancelled.
bool ChooseInFileDialog(QWidget* dialog, const QString& hostPath);

// What the control shows: a label's, button's or field's text, a combo box's current text.
QString ControlText(QWidget* control);

// Keeps the event loop running until the condition holds (QTRY-style polling); false when
// timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitBoundMs);

// A count-down or status text reaching a value, a worker's progress reaching at least a value.
bool WaitForText(QWidget* window, int id, const QString& text, int timeoutMs = kWaitBoundMs);
bool WaitForProgress(QWidget* window, int id, int atLeast, int timeoutMs = kWaitBoundMs);

// Ends a modal window as cancelled (2), also one that refuses the close request.
void CloseModal(QWidget* window);

class QListWidget;
class QMenu;

// A list item double clicked with the mouse: the click that selects it, then the double click.
bool DoubleClickItem(QListWidget* list, int row);

// A right click that asks for a context menu: on a widget at a place of its own, or on a list
// item (which the click selects first). A menu that runs its own event loop is answered by a
// WhenPopupMenu queued before.
void RightClick(QWidget* widget, const QPoint& position);
bool RightClickItem(QListWidget* list, int row);

// Chooses the entry with this command (the kit's menus carry it as the entry's object name) in a
// menu that is up, as the tray's menu is once the host has shown it: the entry made current and
// Enter pressed. An entry that is missing, hidden or disabled records a failure and closes the
// menu.
bool ChooseInMenu(QMenu* menu, int command);

// Chooses in the next popup menu that comes up (a context menu), from inside its event loop.
// Records a failure when none comes up within timeoutMs.
void WhenPopupMenu(int command, int timeoutMs = kWaitBoundMs);

// Clicks a link label or switch with the mouse.
bool ClickLink(QWidget* window, int id);
