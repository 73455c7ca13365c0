// The new-box dialog on the real driver daemon (root and /dev/fuse), in the test's own prefix:
// a box typed into the dialog's widgets is created, fully formatted and closed, then holds files.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QComboBox>
#include <QtTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "HostPath.h"
#include "WindowTest.h"
#include "dialogs/BoxDialogs.h"
#include "dialogs/DlgNew.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/ChildProcess.h"
#include "platform/DeviceControl.h"
#include "platform/DriveInfo.h"
#include "platform/Prefix.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"

namespace {

// The daemon for the length of one test; a failed or killed test leaves a note for the driver
// tests' clean-up fixture, which kills what still runs in this machine.
class CDaemon {
public:
    CDaemon() {
        const std::string root = qEnvironmentVariable("KESTROVA_TEST_ROOT").toStdString();
        std::filesystem::create_directories(KESTROVA_TEST_LEFTOVERS_DIR);
        m_note = std::string(KESTROVA_TEST_LEFTOVERS_DIR) + "/" + std::to_string(getpid());
        std::ofstream(m_note) << root;
        m_pid = SpawnProgram({KESTROVA_DRIVER_PATH}, {.stdoutFd = -1, .stderrFd = -1});
    }
    ~CDaemon() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (!WaitProgram(m_pid, 30000)) {
                kill(m_pid, SIGKILL);
                WaitProgram(m_pid);
            }
        }
        std::filesystem::remove(m_note);
    }

    // Up when the last device answers.
    bool WaitUntilUp() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, DeviceControlSocketHost(kDeviceCount - 1).c_str());
        for (int i = 0; m_pid > 0 && i < 1000; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up) return true;
            if (WaitProgram(m_pid, 0)) return false;
            QTest::qWait(10);
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    std::string m_note;
};

}  // namespace

class NewBoxDriverTest : public CWindowTest {
    Q_OBJECT
private slots:
    void createdBoxOpensOnAnotherLetterAndKeepsItsFiles() {
        QCOMPARE(geteuid(), 0u);
        QCOMPARE(access("/dev/fuse", R_OK | W_OK), 0);
        CDaemon daemon;
        QVERIFY2(daemon.WaitUntilUp(), "the daemon did not come up");
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        std::filesystem::create_directories(HostOf(u"C:\\busy"));

        WhenModal([](QWidget* modal) {
            TypeInto(modal, CDlgNew::kIdName, "中文箱");
            TypeInto(modal, CDlgNew::kIdSize, "16");
            FindControl<QComboBox>(modal, CDlgNew::kIdDrive)->setCurrentText("H");
            TypeInto(modal, CDlgNew::kIdPassword, "口令pw");
            TypeInto(modal, CDlgNew::kIdConfirm, "口令pw");
            // The preferred letter is taken once the dialog has listed it.
            // A failure shows: the box would then get H and the test's letter check fails.
            (void)DefineDrive(u'H', HostOf(u"C:\\busy"));
            PressButton(modal, CDlgNew::kIdCreateButton);
        });
        QVERIFY(RunNewDialog(nullptr));
        QCOMPARE(Messages().Texts(), std::vector<std::u16string>{u"新建文件保险箱成功!"});

        SafeBox box;
        QVERIFY(Catalogue().Find(u"中文箱", box));
        QCOMPARE(box.mounted, 0);
        QVERIFY(box.driveLetter == u'H');
        QCOMPARE(box.sizeMB, 16u);
        for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
            const auto target = DriveTarget(letter);
            QVERIFY(!target || !IsDevicePath(*target));  // closed again
        }

        bool letterBusy = false;
        QVERIFY(Catalogue().OpenBox(u"中文箱", u"口令pw", true, letterBusy));
        QVERIFY(Catalogue().Find(u"中文箱", box));
        QVERIFY(box.mountedLetter != u'H' && box.mountedLetter != 0);
        std::u16string root = u"?:\\";
        root[0] = box.mountedLetter;
        std::u16string fileSystem;
        QVERIFY(GetVolumeFileSystemName(root, fileSystem));
        QVERIFY(fileSystem == u"NTFS");
        const std::string content = "保险箱里的文件 with some bytes\n";
        {
            std::ofstream file(HostOf(root + u"文件夹里的中文文件名.txt"), std::ios::binary);
            file << content;
            QVERIFY(file.good());
        }
        bool inUse = true;
        QVERIFY(Catalogue().CloseBox(u"中文箱", false, inUse));
        QVERIFY(!DriveTarget(box.mountedLetter));

        QVERIFY(Catalogue().OpenBox(u"中文箱", u"口令pw", true, letterBusy));
        QVERIFY(Catalogue().Find(u"中文箱", box));
        root[0] = box.mountedLetter;
        std::ifstream file(HostOf(root + u"文件夹里的中文文件名.txt"), std::ios::binary);
        const std::string readBack{std::istreambuf_iterator<char>(file), {}};
        QCOMPARE(readBack, content);
        file.close();
        QVERIFY(Catalogue().CloseBox(u"中文箱", false, inUse));
    }
};

QTEST_MAIN(NewBoxDriverTest)
#include "NewBoxDriverTest.moc"
