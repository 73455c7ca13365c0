#pragma once

#include "skin/SkinDialog.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// Takes an existing container file into the catalogue: the user picks the file, names the box
// and chooses a drive letter and a description. The file must exist and hold 8 to 4096 MB; its
// contents and password are not looked at until the box is opened.
class CDlgAppend final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 278;

    // Control ids, the controls' object names.
    static constexpr int kIdName = 1010;
    static constexpr int kIdPath = 1034;
    static constexpr int kIdBrowse = 1008;
    static constexpr int kIdDrive = 1035;
    static constexpr int kIdDescription = 1036;
    static constexpr int kIdAppendButton = 1012;
    static constexpr int kIdCancelButton = 1041;

    explicit CDlgAppend(QWidget* owner = nullptr);

private:
    void OnBrowse();
    void OnAppend();

    QLineEdit* m_name = nullptr;
    QLineEdit* m_path = nullptr;
    QComboBox* m_drive = nullptr;
    QPlainTextEdit* m_description = nullptr;
};
