#pragma once

#include <QMenu>
#include <QString>

// A context or tray menu whose entries carry a command id, may show a 16 x 16 image beside
// their text, and one of which may be the default entry, drawn in bold.
class CImageMenu final : public QMenu {
    Q_OBJECT
public:
    static constexpr int kImageSize = 16;

    explicit CImageMenu(QWidget* parent = nullptr);

    // The entry's object name is its command id, so tests find it.
    QAction* AddEntry(int command, const QString& text, const QString& image = QString());
    // Inserts before the entry at position (separators count), or appends past the end.
    QAction* InsertEntry(int position, int command, const QString& text,
                         const QString& image = QString());
    void SetImage(QAction* entry, const QString& image);
    void SetDefaultEntry(QAction* entry);

    QAction* EntryAt(int position) const;
    QAction* Entry(int command) const;
    static int CommandOf(const QAction* entry);

    // Shows the menu at a global position and gives the chosen command, 0 when none.
    int Track(const QPoint& globalPosition);
};
