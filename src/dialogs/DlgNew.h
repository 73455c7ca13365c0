#pragma once

#include <QString>

#include <thread>

#include "engine/SafeBox.h"
#include "skin/SkinDialog.h"

class CFadeLabel;
class CHoverButton;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;

// The new-box dialog: name, size, container path, drive letter, description and password. It
// proposes defaults, keeps the path in step with the name, checks the input in a fixed order and
// hands the creation to the worker (NewBoxWorker.h), during which it cannot be closed. The
// caller reads Created() once the dialog has closed.
class CDlgNew : public CSkinDialog {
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
    bool Created() const { return created_; }
    bool WorkerRunning() const { return worker_.joinable(); }

    // For the creation worker, from its own thread. The pending record is written before the
    // worker starts and only read afterwards; every other call is queued to the GUI thread.
    const SafeBox& PendingRecord() const { return pending_; }
    void PostStatus(const QString& text);
    void PostProgress(int value);
    void PostStartCreepTimer();
    void PostStopCreepTimer();
    // The two endings: closed with the created flag set, or given back to the user.
    void PostCreatedEnding();
    void PostFailureEnding();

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
    void JoinWorker();
    // The path with everything after its last backslash cut off.
    QString PathFolder() const;
    void SetPathForName(const QString& folder);

    QLineEdit* name_ = nullptr;
    QLineEdit* size_ = nullptr;
    QComboBox* unit_ = nullptr;
    QLineEdit* path_ = nullptr;
    CHoverButton* browse_ = nullptr;
    QComboBox* drive_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QProgressBar* progress_ = nullptr;
    CFadeLabel* status_ = nullptr;
    CHoverButton* create_ = nullptr;
    CHoverButton* cancel_ = nullptr;

    SafeBox pending_;
    std::thread worker_;
    int creepTimerId_ = 0;
    bool created_ = false;
};
