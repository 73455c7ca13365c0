/*
 * Runs one box's password change on its own thread. Start launches Run, which calls the catalogue
 * once and emits Finished with the result and both flags. The destructor joins before wiping, so
 * Run never reads a wiped password.
 */
#include "dialogs/PasswordChangeWorker.h"

#include <utility>

#include "engine/SafeBoxCatalogue.h"
#include "platform/SecureWipe.h"

CPasswordChangeWorker::CPasswordChangeWorker(std::u16string name, std::u16string oldPassword,
                                             std::u16string newPassword)
    : m_name(std::move(name)),
      m_oldPassword(std::move(oldPassword)),
      m_newPassword(std::move(newPassword)) {}

CPasswordChangeWorker::~CPasswordChangeWorker() {
    // Waits for Run to finish; wiping first would overwrite the passwords while the catalogue may
    // still be reading them.
    Join();
    SecureWipe(m_oldPassword);
    SecureWipe(m_newPassword);
}

void CPasswordChangeWorker::Start() {
    m_thread.Start([this] { Run(); });
}

void CPasswordChangeWorker::Run() {
    bool passwordWrong = false;
    bool boxOpen = false;
    const bool changed =
        g_catalogue.ChangePassword(m_name, m_oldPassword, m_newPassword, passwordWrong, boxOpen);
    emit Finished(changed, passwordWrong, boxOpen);
}
