/*
 * Builds menu entries as actions whose data holds a command id, and maps the chosen action back to
 * that id. Entries are placed by position through EntryAt, which gives null past the end so that
 * insertAction appends. Track runs the menu modally.
 */
#include "skin/ImageMenu.h"

#include "skin/SkinImages.h"

CImageMenu::CImageMenu(QWidget* parent) : QMenu(parent) {}

QAction* CImageMenu::AddEntry(int command, const QString& text, const QString& image) {
    // The current count is one past the last position, so EntryAt returns null and the entry is
    // appended.
    return InsertEntry(static_cast<int>(actions().size()), command, text, image);
}

QAction* CImageMenu::InsertEntry(int position, int command, const QString& text,
                                 const QString& image) {
    auto* entry = new QAction(text, this);
    entry->setData(command);
    entry->setObjectName(QString::number(command));
    if (!image.isEmpty()) SetImage(entry, image);
    insertAction(EntryAt(position), entry);
    return entry;
}

void CImageMenu::SetImage(QAction* entry, const QString& image) {
    entry->setIcon(SkinIcon(image));
    entry->setIconVisibleInMenu(true);
}

void CImageMenu::SetDefaultEntry(QAction* entry) {
    setDefaultAction(entry);
    // Not every style draws the default action bold; the entry's own font does.
    QFont bold = entry->font();
    bold.setBold(true);
    entry->setFont(bold);
}

QAction* CImageMenu::EntryAt(int position) const {
    const QList<QAction*> entries = actions();
    return position >= 0 && position < entries.size() ? entries[position] : nullptr;
}

QAction* CImageMenu::Entry(int command) const {
    for (QAction* entry : actions()) {
        if (!entry->isSeparator() && CommandOf(entry) == command) return entry;
    }
    return nullptr;
}

// A null action, as from a dismissed menu, gives 0, so a command id of 0 cannot be told apart from
// no choice.
int CImageMenu::CommandOf(const QAction* entry) {
    return entry ? entry->data().toInt() : 0;
}

int CImageMenu::Track(const QPoint& globalPosition) {
    return CommandOf(exec(globalPosition));
}
