#pragma once

#include "engine/SafeBox.h"
#include "skin/SkinDialog.h"

class QLineEdit;

// Asks for the password of one safe box before it is opened. Checks only that the password is
// present and at most 32 characters long; the caller opens the box with it.
class CDlgOpen final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 147;

    // Control ids.
    static constexpr int kIdOkButton = 1008;
    static constexpr int kIdPassword = 1010;
    static constexpr int kIdCancelButton = 1041;
    static constexpr int kIdNameCaption = 1071;
    static constexpr int kIdPasswordCaption = 1072;
    static constexpr int kIdName = 1073;

    CDlgOpen(const SafeBox& box, QWidget* owner);

    // The box as given, with `password` holding the accepted password exactly as typed.
    const SafeBox& Box() const { return m_box; }

protected:
    // OK and Enter (which runs OnOK) end the dialog only with an accepted password.
    void OnOK() override;

private:
    // Reads the password into the record; false, with the refusal shown and the focus back in
    // the field, when it is empty or too long.
    bool CheckPassword();

    SafeBox m_box;
    QLineEdit* m_password;
};
