#pragma once

#include <QApplication>
#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeTessdrv.h"
#include "MessageBoxRecorder.h"
#include "WindowDriver.h"
#include "engine/SafeBox.h"
#include "skin/FileChoosers.h"

class SafeBoxCatalogue;

// The base of the manager's window suites (QtTest). Before each test: the process's catalogue,
// whose file lies in the test's own home, is emptied and saved, and "C:\boxes" is an empty
// folder; the message recorder answers
// every message box (kIdOk, or kIdYes for questions, unless a test scripts other answers) and
// keeps what was shown; the folder and file choosers answer from a queue (empty: cancelled).
// After each test: fake devices stop, drive letters other than C: are removed, modal windows left
// open are closed. A suite with its own init() or cleanup() calls the base's first.
class CWindowTest : public QObject {
    Q_OBJECT
protected:
    SafeBoxCatalogue& Catalogue();

    // A window shown (offscreen) and settled, as the user first sees it.
    template <class Window, class... Args>
    static std::unique_ptr<Window> Shown(Args&&... args) {
        auto window = std::make_unique<Window>(std::forward<Args>(args)...);
        window->show();
        QApplication::processEvents();
        return window;
    }
    CMessageBoxRecorder& Messages() { return *m_messages; }

    // A box in the catalogue with a fresh container "C:\boxes\<name>.kva", made by AddNew.
    SafeBox AddBox(const std::u16string& name, uint32_t sizeMB = 8,
                   const std::u16string& password = u"secret");

    // The fake driver device of a drive letter, listening from the first call to the test's end.
    CFakeTessdrv& FakeDevice(char16_t letter);

    // The next folder or file chooser answers with this Windows path; an empty one cancels.
    void AnswerChooser(const QString& windowsPath);
    const std::vector<ChooserRequest>& ChooserRequests() const { return m_chooserRequests; }

protected slots:
    void init();
    void cleanup();

private:
    std::optional<CMessageBoxRecorder> m_messages;
    std::map<char16_t, std::unique_ptr<CFakeTessdrv>> m_devices;
    std::deque<QString> m_chooserAnswers;
    std::vector<ChooserRequest> m_chooserRequests;
    ChooserAnswerer m_previousAnswerer;
};
