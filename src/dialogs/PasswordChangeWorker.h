#pragma once

#include <QObject>

#include <string>

// The password change of one box, off the GUI thread: the driver derives a key from each of the
// two passwords, which takes a noticeable moment. Lives on a thread of its own (moveToThread);
// Run reports once through Finished, which the dialog takes on the GUI thread.
class CPasswordChangeWorker final : public QObject {
    Q_OBJECT
public:
    CPasswordChangeWorker(std::u16string name, std::u16string oldPassword,
                          std::u16string newPassword);
    ~CPasswordChangeWorker() override;  // wipes the passwords

    void Run();

signals:
    // The catalogue's result with its two flags (SafeBoxCatalogue::ChangePassword).
    void Finished(bool changed, bool passwordMatched, bool boxOpen);

private:
    std::u16string m_name;
    std::u16string m_oldPassword;
    std::u16string m_newPassword;
};
