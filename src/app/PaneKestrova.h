#pragma once

#include <QWidget>

#include <memory>

class CFadeLabel;
class CImageMenu;
class CSwitchLink;
class QListWidget;
struct SafeBox;

// The safe-box pane of the main window: the list of the catalogue's boxes, the selected box's
// details, the New and Append buttons, the context menu, and the settings area on its right.
// 664 × 346, placed by the main window at (8, 115). The main window and the tray build against
// RefreshList and RestartFades; keep their signatures.
//
// The pane keeps no records: every action looks the first selected item's name up in the
// catalogue and does nothing when there is no selection or the name is gone.
class CPaneKestrova final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 664;
    static constexpr int kHeight = 346;

    // A list item's image in this role: 0 for a closed box, 1 for an open one.
    static constexpr int kImageRole = Qt::UserRole;

    // Control ids.
    static constexpr int kIdNew = 1008;
    static constexpr int kIdList = 1011;
    static constexpr int kIdAppend = 1012;
    static constexpr int kIdNameCaption = 1013;
    static constexpr int kIdNameValue = 1014;
    static constexpr int kIdDescriptionCaption = 1015;
    static constexpr int kIdDescriptionValue = 1016;
    static constexpr int kIdStateCaption = 1017;
    static constexpr int kIdStateValue = 1018;
    static constexpr int kIdVersion = 1019;
    static constexpr int kIdLinkIntroduction = 1020;
    static constexpr int kIdLinkGuide = 1021;
    static constexpr int kIdLinkDefaultPath = 1022;
    static constexpr int kIdLinkForum = 1023;
    static constexpr int kIdLinkMore = 1024;
    static constexpr int kIdUpgradeSwitch = 1025;
    static constexpr int kIdStartModeSwitch = 1027;
    static constexpr int kIdStartModeLabel = 1028;
    static constexpr int kIdUpgradeLabel = 1029;
    static constexpr int kIdDefaultPathLabel = 1081;
    static constexpr int kIdDefaultPathSwitch = 1082;

    // Context menu commands.
    static constexpr int kCommandOpen = 32774;
    static constexpr int kCommandClose = 32776;
    static constexpr int kCommandProperties = 32778;
    static constexpr int kCommandUnload = 32784;
    static constexpr int kCommandDelete = 32780;
    // Ours, after the system's entries and outside their range.
    static constexpr int kCommandChangePassword = 32800;

    explicit CPaneKestrova(QWidget* parent = nullptr);

    // Rebuilds the list from the catalogue; with `keep` the selected row stays selected, else
    // the selection is cleared and the details are emptied.
    void RefreshList(bool keep);

    // Restarts the fade of the pane's labels with their current texts, as each showing does.
    void RestartFades();

    // The context menu for the selected box, entries enabled by its state; null without one.
    std::unique_ptr<CImageMenu> BuildContextMenu();
    // The command entry of the context menu and the tray: runs the action on the selected box
    // even when the menu would not offer it (properties, unload and delete then do nothing for
    // an open box).
    void RunMenuCommand(int command);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Every showing: the main window's own, and a page or tab change back to this pane.
    void showEvent(QShowEvent* event) override;
    // The list's context menu, from a right click or the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The selected box's name, size, state and description in the details labels.
    void ShowDetails();

    // The actions on the selected box; properties, unload, delete and the password change do
    // nothing for an open box.
    void OpenSelected();
    void CloseSelected();
    void ShowProperties();
    void UnloadSelected();
    void DeleteSelected();
    // After a delete: the file at the box's path stayed; says why, and logs it.
    void TellContainerKept(const SafeBox& box);
    void ChangeSelectedPassword();

    // The New and Append buttons.
    void NewBox();
    void AppendBox();

    // The start-mode switch: asks, writes or deletes the autostart value, then shows and saves
    // the new mode; a registry failure keeps the old mode and says so.
    void ToggleAutostart();

    bool SelectedBox(SafeBox& box) const;
    void ShowContextMenu(const QPoint& position);
    void RunSwitch(int controlId);
    void AddSettingsArea();
    // Shows the start mode the catalogue now holds on the switch, with the label's new fade.
    void ShowStartMode();
    void ShowAutostartFailure(const char16_t* format, uint32_t errorCode);

    QListWidget* m_list;
    CFadeLabel* m_captions[3];
    CFadeLabel* m_nameValue;
    CFadeLabel* m_stateValue;
    CFadeLabel* m_descriptionValue;
    CFadeLabel* m_startModeLabel = nullptr;
    CFadeLabel* m_upgradeLabel = nullptr;
    CSwitchLink* m_startModeSwitch = nullptr;
};
