#include "WindowTest.h"

#include <QApplication>
#include <QtTest>

#include <filesystem>
#include <string>

#include "engine/SafeBoxCatalogue.h"
#include "platform/Prefix.h"
#include "platform/WindowsPath.h"

SafeBoxCatalogue& CWindowTest::Catalogue() {
    return g_catalogue;
}

void CWindowTest::init() {
    // Outside a test machine C: is the host's root, whose files a test must never touch.
    QVERIFY2(qEnvironmentVariableIsSet("KESTROVA_TEST_ROOT"), "run through tests/isolate.sh");
    m_messages.emplace();
    // A box that cannot be removed shows in the next test's catalogue.
    for (const SafeBox& box : g_catalogue.Boxes()) (void)g_catalogue.Remove(box.name);
    g_catalogue.SetDefaultDataPath(u"");
    g_catalogue.SetLoadOnStart(0);
    QVERIFY(g_catalogue.Save());
    // Containers of earlier tests go with their records: a new box never lands on an old file.
    std::string boxes;
    QCOMPARE(WindowsToHost(u"C:\\boxes", boxes), 0u);
    std::filesystem::remove_all(boxes);
    std::filesystem::create_directories(boxes);
    m_chooserAnswers.clear();
    m_chooserRequests.clear();
    m_previousAnswerer = SetChooserAnswerer([this](const ChooserRequest& request) {
        m_chooserRequests.push_back(request);
        if (m_chooserAnswers.empty()) return QString();
        const QString answer = m_chooserAnswers.front();
        m_chooserAnswers.pop_front();
        return answer;
    });
}

void CWindowTest::cleanup() {
    // A window a failed test left open would block the next one.
    while (QWidget* modal = ActiveModal()) {
        CloseModal(modal);
        QApplication::processEvents();
        if (modal == ActiveModal()) break;
    }
    SetChooserAnswerer(std::move(m_previousAnswerer));
    m_devices.clear();
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        if (letter != u'C') (void)RemoveDrive(letter);  // cleanup: most were never defined
    }
    m_messages.reset();
}

SafeBox CWindowTest::AddBox(const std::u16string& name, uint32_t sizeMB,
                            const std::u16string& password) {
    SafeBox box;
    box.name = name;
    box.sizeMB = sizeMB;
    box.path = u"C:\\boxes\\" + name + u".kva";
    box.password = password;
    SafeBox stored;
    if (!g_catalogue.AddNew(box) || !g_catalogue.Find(name, stored)) {
        QTest::qFail("the box could not be added", __FILE__, __LINE__);
    }
    return stored;
}

CFakeTessdrv& CWindowTest::FakeDevice(char16_t letter) {
    auto& device = m_devices[letter];
    if (!device) device = std::make_unique<CFakeTessdrv>(unsigned(letter - u'A'));
    return *device;
}

void CWindowTest::AnswerChooser(const QString& windowsPath) {
    m_chooserAnswers.push_back(windowsPath);
}
