#pragma once

#include <QString>

#include <memory>

#include "engine/SafeBox.h"
#include "skin/SkinDialog.h"

class CFadeLabel;
class CPasswordChangeWorker;
class CHoverButton;
class QLineEdit;

// Changes the password of one closed box: the old password, checked as the open dialog checks
// it, and the new one with its confirmation, checked as the new-box dialog checks its password
// and refused when it equals the old one. The change runs on a worker (PasswordChangeWorker.h)
// while the window stays alive and cannot be closed; a message then names the outcome, and a
// window that stays puts the focus on the old password.
class CDlgChangePassword final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 298;

    // Control ids, the controls' object names.
    static constexpr int kIdName = 1073;
    static constexpr int kIdOldPassword = 1010;
    static constexpr int kIdNewPassword = 1037;
    static constexpr int kIdConfirm = 1038;
    static constexpr int kIdStatus = 1076;
    static constexpr int kIdOkButton = 1040;
    static constexpr int kIdCancelButton = 1041;

    explicit CDlgChangePassword(const SafeBox& box, QWidget* owner = nullptr);
    ~CDlgChangePassword() override;

    bool WorkerRunning() const { return m_worker != nullptr; }

protected:
    // The OK button and Enter: the checks, then the worker.
    void OnOK() override;
    void OnEscape() override;
    void OnCloseRequest() override;

private:
    // The input checks in their order; false after a refusal.
    bool Validate();
    void StartWorker();
    void OnFinished(bool changed, bool passwordWrong, bool boxOpen);
    void SetRunning(bool running);
    void StopThread();

    SafeBox m_box;
    QLineEdit* m_oldPassword = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_confirm = nullptr;
    CFadeLabel* m_status = nullptr;
    CHoverButton* m_ok = nullptr;
    CHoverButton* m_cancel = nullptr;
    std::unique_ptr<CPasswordChangeWorker> m_worker;
};
