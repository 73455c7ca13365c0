#pragma once

#include <QString>

#include <memory>

#include "engine/SafeBox.h"
#include "skin/SkinDialog.h"

class CFadeLabel;
class CHoverButton;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class CNewBoxWorker;

// The new-box dialog: name, size, container path, drive letter, description and password. It
// proposes defaults, keeps the path in step with the name, checks the input in a fixed order and
// hands the creation to the worker (NewBoxWorker.h), during which it cannot be closed. The
// caller reads Created() once the dialog has closed.
class CDlgNew final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 396;

    // Control ids, the controls' object names.
    static constexpr int kIdName = 1010;
    static constexpr int kIdSize = 1031;
    static constexpr int kIdUnit = 1033;
    static constexpr int kIdPath = 1034;
    static constexpr int kIdBrowse = 1008;
    static constexpr int kIdDrive = 1035;
    static constexpr int kIdDescription = 1036;
    static constexpr int kIdPassword = 1037;
    static constexpr int kIdConfirm = 1038;
    static constexpr int kIdProgress = 1039;
    static constexpr int kIdStatus = 1076;
    static constexpr int kIdCreateButton = 1040;
    static constexpr int kIdCancelButton = 1041;

    // The creep timer's period while the container file is written.
    static constexpr int kCreepPeriodMs = 500;

    explicit CDlgNew(QWidget* owner = nullptr);
    ~CDlgNew() override;

    // True once the worker has added, opened and formatted (successfully or not) a box.
    bool Created() const { return m_created; }
    bool WorkerRunning() const;

protected:
    void OnEnter() override;
    void OnEscape() override;
    void OnCloseRequest() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnNameChanged();
    void OnBrowse();
    void OnCreate();
    // The input checks in their order; false after a refusal.
    bool Validate();
    void SetStatus(const QString& text);
    void SetRunning(bool running);
    // The worker's two endings: closed with the created flag set, or given back to the user.
    void EndCreation(bool created);
    void StartCreepTimer();
    void StopCreepTimer();
    // The path with everything after its last backslash cut off.
    QString PathFolder() const;
    void SetPathForName(const QString& folder);

    QLineEdit* m_name = nullptr;
    QLineEdit* m_size = nullptr;
    QComboBox* m_unit = nullptr;
    QLineEdit* m_path = nullptr;
    CHoverButton* m_browse = nullptr;
    QComboBox* m_drive = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QProgressBar* m_progress = nullptr;
    CFadeLabel* m_status = nullptr;
    CHoverButton* m_create = nullptr;
    CHoverButton* m_cancel = nullptr;

    SafeBox m_pending;
    std::unique_ptr<CNewBoxWorker> m_worker;
    int m_creepTimerId = 0;
    bool m_created = false;
};
