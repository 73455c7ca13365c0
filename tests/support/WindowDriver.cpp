/*
 * Drives Qt widgets for tests: it finds controls by their object names and feeds them synthetic
 * mouse, key and context-menu events. Work meant for a modal window or popup menu is queued
 * through WhenUp. WhenUp is a polling timer that fires inside whatever event loop is running, so
 * it can act within a dialog's exec(). Helpers that miss their target record a failure through
 * RecordFailure, and several also close the window so the test does not stay stuck in a modal
 * loop.
 */
#include "WindowDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <optional>

#include "skin/ImageMenu.h"
#include "skin/LinkLabel.h"

namespace {

// Fails the running test function; outside a QtTest run (the screenshots) the warning says it.
void RecordFailure(const QString& message) {
    qWarning("%s", qPrintable(message));
    // qFail takes a C string, so the message goes as UTF-8; the file and line it reports are this
    // helper's.
    QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
}

// Press and release go straight to the widget through sendEvent, so delivery does not depend on
// which window the system treats as active.
void SendKey(QWidget* field, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

}  // namespace

QWidget* ActiveModal() {
    return QApplication::activeModalWidget();
}

// findChildren searches recursively, so a dialog owned by this window shows up among its children.
// Comparing top-level windows keeps only controls whose window is this one: FindControl(outer,
// 1076) misses the inner dialog's label, whose window() is the inner dialog.
QWidget* FindControl(QWidget* window, int id) {
    if (!window) return nullptr;
    // A message box owned by the window is its child too, with ids of its own
    // (CXMessageBox::kIdIcon and kIdText).
    for (QWidget* control : window->findChildren<QWidget*>(QString::number(id))) {
        if (control->window() == window->window()) return control;
    }
    return nullptr;
}

namespace {

// Runs `action` on the first widget `find` gives, from the event loop running at that moment;
// records a failure naming `what` when none comes within timeoutMs.
void WhenUp(std::function<QWidget*()> find, std::function<void(QWidget*)> action,
            const QString& what, int timeoutMs) {
    // The timer is parented to qApp so it outlives the dialogs that come and go. It polls every 10
    // ms until the deadline passes.
    auto* poll = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(poll, &QTimer::timeout, poll, [=]() {
        if (QWidget* widget = find()) {
            poll->deleteLater();
            // Stopping before action runs keeps the timer from firing again while action, which
            // may open a window and run its loop, is still going.
            poll->stop();
            action(widget);
        } else if (deadline.hasExpired()) {
            poll->deleteLater();
            poll->stop();
            RecordFailure(QStringLiteral("no %1 came up").arg(what));
        }
    });
    poll->start(10);
}

}  // namespace

void WhenModal(std::function<void(QWidget* modal)> action, int timeoutMs) {
    // The widget on top now is remembered and skipped, so the outer dialog is not mistaken for the
    // awaited inner one. QPointer makes a widget that closes in the meantime read as null.
    const QPointer<QWidget> before = ActiveModal();
    WhenUp(
        [before]() -> QWidget* {
            QWidget* modal = ActiveModal();
            return modal && modal != before && modal->isVisible() ? modal : nullptr;
        },
        std::move(action), QStringLiteral("modal window"), timeoutMs);
}

bool PressButton(QWidget* window, int id) {
    auto* button = FindControl<QAbstractButton>(window, id);
    if (!button || !button->isVisible() || !button->isEnabled()) {
        RecordFailure(QStringLiteral("button %1 is missing, hidden or disabled").arg(id));
        CloseModal(window);
        return false;
    }
    // QTest sends a real press and release at the centre, so the clicked signal and any slot that
    // ends the dialog run as they would for a user.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    return true;
}

bool TypeInto(QWidget* window, int id, const QString& text) {
    QWidget* field = FindControl(window, id);
    // An editable combo box takes typing in its line edit. A non-editable one has none, so field
    // becomes null and fails the check below.
    if (auto* combo = qobject_cast<QComboBox*>(field)) field = combo->lineEdit();
    if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QTextEdit*>(field) &&
        !qobject_cast<QPlainTextEdit*>(field)) {
        RecordFailure(QStringLiteral("no field %1").arg(id));
        return false;
    }
    field->setFocus(Qt::OtherFocusReason);
    // All three edit types have a selectAll slot. The Backspace that follows clears the selection,
    // so the typed text replaces the old one.
    QMetaObject::invokeMethod(field, "selectAll");
    SendKey(field, Qt::Key_Backspace, {});
    // QTest::keyClicks narrows every character to Latin-1; Chinese text needs the text events.
    for (const uint codePoint : text.toUcs4()) {
        // Each UCS-4 code point becomes its own QString, so a character outside the BMP goes as
        // one event carrying its surrogate pair.
        const QString character =
            QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1);
        if (character == u"\n") {
            // A line break goes as Return, which a text edit turns into a new paragraph. Other
            // characters go with key 0, so only their text is inserted.
            SendKey(field, Qt::Key_Return, character);
        } else {
            SendKey(field, 0, character);
        }
    }
    return true;
}

bool ChooseInFileDialog(QWidget* dialog, const QString& hostPath) {
    auto* field = qobject_cast<QFileDialog*>(dialog)
                      ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                      : nullptr;
    if (!field) {
        RecordFailure(QStringLiteral("no file dialog with a file name field"));
        CloseModal(dialog);
        return false;
    }
    field->setText(hostPath);
    // accept runs as the dialog's slot, so its own handling of the typed path runs.
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

QString ControlText(QWidget* control) {
    // Known widget types are tried in turn. Anything else falls back to a text property, and a
    // null control gives an empty string, which a wait reads as not matching yet.
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* edit = qobject_cast<QTextEdit*>(control)) return edit->toPlainText();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    return control ? control->property("text").toString() : QString();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

bool WaitForText(QWidget* window, int id, const QString& text, int timeoutMs) {
    // The lambda captures by reference, which holds because qWaitFor returns before this frame
    // ends. The guard turns a window destroyed during the wait into a false condition.
    const QPointer<QWidget> guard = window;
    return WaitUntil([&] { return guard && ControlText(FindControl(guard, id)) == text; },
                     timeoutMs);
}

bool WaitForProgress(QWidget* window, int id, int atLeast, int timeoutMs) {
    const QPointer<QWidget> guard = window;
    return WaitUntil(
        [&] {
            auto* bar = guard ? FindControl<QProgressBar>(guard, id) : nullptr;
            return bar && bar->value() >= atLeast;
        },
        timeoutMs);
}

void CloseModal(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->done(2);
    } else if (window) {
        window->close();
    }
}

namespace {

// The centre of a list's row in its viewport; nullopt with a failure recorded for a missing row.
std::optional<QPoint> ItemCentre(QListWidget* list, int row) {
    if (!list || !list->item(row)) {
        RecordFailure(QStringLiteral("no list item in row %1").arg(row));
        return std::nullopt;
    }
    // The rectangle is in viewport coordinates, which is why callers send their events to
    // list->viewport().
    return list->visualItemRect(list->item(row)).center();
}

}  // namespace

bool DoubleClickItem(QListWidget* list, int row) {
    const std::optional<QPoint> onItem = ItemCentre(list, row);
    if (!onItem) return false;
    QWidget* viewport = list->viewport();
    // The single click selects the row and makes it current first. The hand-built double-click
    // event, with its global point mapped from the viewport, then reaches the list's double-click
    // handling.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, *onItem);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, *onItem, viewport->mapToGlobal(*onItem),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &doubleClick);
    return true;
}

void RightClick(QWidget* widget, const QPoint& position) {
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, position, widget->mapToGlobal(position));
    QApplication::sendEvent(widget, &rightClick);
}

bool RightClickItem(QListWidget* list, int row) {
    const std::optional<QPoint> onItem = ItemCentre(list, row);
    if (!onItem) return false;
    // The press selects the item, as a user's right click does; the menu comes with the event.
    QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, *onItem);
    RightClick(list->viewport(), *onItem);
    return true;
}

bool ChooseInMenu(QMenu* menu, int command) {
    QAction* entry = nullptr;
    for (QAction* action : menu->actions()) {
        // The loop keeps the last match, so when commands repeat, the lowest entry wins.
        // Separators are skipped before asking CImageMenu for a command.
        if (!action->isSeparator() && CImageMenu::CommandOf(action) == command) entry = action;
    }
    if (!entry || !entry->isVisible() || !entry->isEnabled()) {
        RecordFailure(QStringLiteral("menu entry %1 is missing, hidden or disabled").arg(command));
        menu->close();
        return false;
    }
    // Making the entry current and pressing Return triggers it through the menu itself, so the
    // menu closes and its signals fire as for a keyboard user.
    menu->setActiveAction(entry);
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
}

void WhenPopupMenu(int command, int timeoutMs) {
    WhenUp(
        []() -> QWidget* {
            // A popup is reached through activePopupWidget, not activeModalWidget, so WhenModal
            // would not see it.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible() ? menu : nullptr;
        },
        [command](QWidget* menu) { ChooseInMenu(static_cast<QMenu*>(menu), command); },
        QStringLiteral("popup menu"), timeoutMs);
}

bool ClickLink(QWidget* window, int id) {
    auto* link = FindControl<CLinkLabel>(window, id);
    if (!link || link->isHidden()) {
        RecordFailure(QStringLiteral("link %1 is missing or hidden").arg(id));
        return false;
    }
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
    return true;
}
