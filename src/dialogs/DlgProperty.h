#pragma once

#include "engine/SafeBox.h"
#include "skin/SkinDialog.h"

class QComboBox;
class QPlainTextEdit;

// Shows one closed box's name, size and container path and lets the user change its preferred
// drive letter and its description, which are saved through the catalogue's Update.
class CDlgProperty final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 278;

    // Control ids, the controls' object names.
    static constexpr int kIdName = 1071;
    static constexpr int kIdSize = 1075;
    static constexpr int kIdPath = 1074;
    static constexpr int kIdDrive = 1035;
    static constexpr int kIdDescription = 1036;
    static constexpr int kIdSaveButton = 1008;
    static constexpr int kIdCancelButton = 1041;

    CDlgProperty(const SafeBox& box, QWidget* owner = nullptr);

private:
    void OnSave();

    SafeBox m_box;
    QComboBox* m_drive = nullptr;
    QPlainTextEdit* m_description = nullptr;
};
