#pragma once

#include "skin/SkinDialog.h"

class CHoverButton;
class QLineEdit;
class QModelIndex;
class QTreeWidget;

// Sets the folder that the new-box dialog proposes for container files. It lists the drives
// with a verdict on each, proposes a folder on the drive the user picks, checks the path in a
// fixed order and stores it in the catalogue. While no folder has been stored yet it cannot be
// cancelled: the program would be left without one.
class CDlgSetPath final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 378;

    // Control ids, the controls' object names.
    static constexpr int kIdPath = 1034;
    static constexpr int kIdBrowse = 1008;
    static constexpr int kIdDrives = 1077;
    static constexpr int kIdOkButton = 1079;
    static constexpr int kIdCancelButton = 1041;

    // The drive table's columns.
    static constexpr int kColumnLetter = 0;
    static constexpr int kColumnType = 1;
    static constexpr int kColumnFileSystem = 2;
    static constexpr int kColumnVerdict = 3;

    explicit CDlgSetPath(QWidget* owner = nullptr);

protected:
    // The OK button and Enter: the checks, then the path is stored.
    void OnOK() override;
    // The cancel and close buttons, Escape and every other close request.
    void OnCancel() override;

private:
    void FillDriveTable();
    void OnDriveDoubleClicked(const QModelIndex& index);
    void OnBrowse();
    // The checks in their order; true when the dialog may end with OK.
    bool AcceptPath();

    QLineEdit* m_path = nullptr;
    CHoverButton* m_browse = nullptr;
    QTreeWidget* m_drives = nullptr;
    CHoverButton* m_ok = nullptr;
    CHoverButton* m_cancel = nullptr;
};
