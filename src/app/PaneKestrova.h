#pragma once

#include <QWidget>

// The safe-box pane of the main window: the list of the catalogue's boxes, the selected box's
// details, the New and Append buttons, the context menu, and the settings area on its right.
// 664 × 346, placed by the main window at (8, 115). The main window and the tray build against
// RefreshList and RestartFades; keep their signatures.
class CPaneKestrova : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 664;
    static constexpr int kHeight = 346;

    explicit CPaneKestrova(QWidget* parent = nullptr);

    // Rebuilds the list from the catalogue; with `keep` the selected row stays selected, else
    // the selection is cleared and the details are emptied.
    void RefreshList(bool keep);

    // Restarts the fade of the pane's labels with their current texts, as each showing does.
    void RestartFades();
};
