// The pane with the driver daemon for real (root and /dev/fuse, as the driver's integration tests
// have): a box opened from the pane shows its files at its drive, and closing it while a file on
// it is held open asks about forcing. A machine without them fails here: it never passes silently.
#include <signal.h>
#include <unistd.h>

#include <QListWidget>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "HostPath.h"
#include "ModalScript.h"
#include "OpenerRecorder.h"
#include "WindowTest.h"
#include "app/PaneKestrova.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/ChildProcess.h"
#include "platform/DeviceControl.h"
#include "platform/Formatter.h"
#include "platform/Library.h"
#include "platform/Prefix.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"
#include "skin/FadeLabel.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint8_t IgnoreProgress(uint32_t, uint32_t, void*) {
    return 1;
}

// The daemon of the test's machine, noted in the leftovers folder so that the clean-up fixture
// finds what a failed run left behind.
class CDriverDaemon {
public:
    CDriverDaemon() {
        const std::string root = std::getenv("KESTROVA_TEST_ROOT");
        fs::create_directories(KESTROVA_TEST_LEFTOVERS_DIR);
        m_note = fs::path(KESTROVA_TEST_LEFTOVERS_DIR) / std::to_string(getpid());
        std::ofstream(m_note) << root;
        m_pid = SpawnProgram({KESTROVA_DRIVER_PATH});
    }
    ~CDriverDaemon() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (!WaitProgram(m_pid, 30000)) {
                kill(m_pid, SIGKILL);
                WaitProgram(m_pid);
            }
        }
        fs::remove(m_note);
    }
    // Up when the last device answers.
    bool WaitUntilUp() {
        return m_pid > 0 && WaitUntil(
                                [] {
                                    CVolumeHandle probe;
                                    (void)DefineDrive(
                                        u'Z', DeviceFolderHost(kDeviceCount - 1));  // the open says
                                    const bool up = probe.Open(u'Z', VolumeAccess::ReadWrite) == 0;
                                    (void)RemoveDrive(u'Z');
                                    return up;
                                },
                                10000);
    }

private:
    pid_t m_pid = -1;
    fs::path m_note;
};

}  // namespace

class PaneDriverTest : public CWindowTest {
    Q_OBJECT
private slots:
    void aBoxOpensFromThePaneAndClosingItWithAFileHeldAsksAboutForcing() {
        QVERIFY2(geteuid() == 0, "the driver tests need root");
        QVERIFY2(access("/dev/fuse", R_OK | W_OK) == 0, "the driver tests need /dev/fuse");
        CDriverDaemon daemon;
        QVERIFY2(daemon.WaitUntilUp(), "the daemon did not come up");

        // A formatted box with one file in it, closed again.
        SafeBox box = AddBox(u"真实", 64, u"口令 pw");
        box.driveLetter = u'K';
        QVERIFY(Catalogue().Update(box));
        bool letterBusy = false;
        bool inUse = false;
        QVERIFY(Catalogue().OpenBox(box.name, u"口令 pw", false, letterBusy));
        auto formatEx =
            reinterpret_cast<PFORMATEX>(GetProcAddress(LoadLibraryW(u"fmifs.dll"), "FormatEx"));
        QVERIFY(formatEx);
        formatEx(u"K:\\", 12, u"NTFS", box.name.c_str(), 1, 0, IgnoreProgress);
        std::ofstream(HostOf(u"K:\\资料.txt")) << "inside the box";
        QVERIFY(Catalogue().CloseBox(box.name, false, inUse));
        QVERIFY(!fs::exists(HostOf(u"K:\\资料.txt")));

        const COpenerRecorder opener;
        CPaneKestrova pane;
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        auto* list = FindControl<QListWidget>(&pane, CPaneKestrova::kIdList);
        CModalScript modals;
        modals.ThenPassword(QStringLiteral("口令 pw"));
        QVERIFY(DoubleClickItem(list, 0));
        QCOMPARE(modals.Seen(), 1);
        QCOMPARE(ReadFile(HostOf(u"K:\\资料.txt")), std::string("inside the box"));
        QCOMPARE(FindControl<CFadeLabel>(&pane, CPaneKestrova::kIdStateValue)->Text(),
                 QStringLiteral("打开  盘符: K:\\"));
        QVERIFY(opener.WaitForOpened(1));  // the notice is done before the box closes

        {
            std::ifstream held(HostOf(u"K:\\资料.txt"));
            QVERIFY(held.is_open());
            Messages().Answer(kIdNo);
            WhenPopupMenu(CPaneKestrova::kCommandClose);
            QVERIFY(RightClickItem(list, 0));
            QCOMPARE(Messages().Texts().back(), std::u16string(u"保险箱关闭失败!"));
            SafeBox stored;
            QVERIFY(Catalogue().Find(box.name, stored));
            QCOMPARE(stored.mounted, 1);

            Messages().Answer(kIdYes);
            WhenPopupMenu(CPaneKestrova::kCommandClose);
            QVERIFY(RightClickItem(list, 0));
            QVERIFY(Catalogue().Find(box.name, stored));
            QCOMPARE(stored.mounted, 0);
        }
        const auto texts = Messages().Texts();
        const std::u16string question =
            u"当前保险箱正处于使用中,是否强行关闭?\n注意: 强行关闭可能导致部分数据损失。";
        QCOMPARE(std::count(texts.begin(), texts.end(), question), 2);
        QCOMPARE(FindControl<CFadeLabel>(&pane, CPaneKestrova::kIdStateValue)->Text(),
                 QStringLiteral("关闭"));
        QCOMPARE(list->currentRow(), 0);
    }
};

QTEST_MAIN(PaneDriverTest)
#include "PaneDriverTest.moc"
