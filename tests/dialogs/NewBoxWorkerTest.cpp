// The creation worker behind the new-box dialog, on a fake driver device: its statuses and
// progress, its endings, and the dialog refusing to close while it runs.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "HostPath.h"
#include "WindowTest.h"
#include "dialogs/BoxDialogs.h"
#include "dialogs/DlgNew.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/DeviceControl.h"
#include "platform/FileSystem.h"
#include "platform/VdiskInterface.h"
#include "platform/WindowsPath.h"
#include "skin/FadeLabel.h"
#include "skin/XMessageBox.h"
#include "skin/XMessageBoxHandler.h"

namespace {

// The label texts that the observer and WaitForStatus compare against: the idle prefix alone, the
// text shown while the container file is made, and the text shown while the disk is formatted.
const QString kStatusIdle = "创建信息: ";
const QString kStatusCreating = "创建信息: 开始创建保险箱文件,请稍候......";
const QString kStatusFormatting = "创建信息: 开始格式化磁盘,请稍候......";

// Watches a running dialog: every status text it showed (read whenever a queued call reaches
// the dialog, so none is missed however short) and every value its progress bar took.
class CCreationObserver : public QObject {
public:
    // Notes the status already showing at construction, so the first entry of statuses is the text
    // the dialog had before any press; every test here expects that to be kStatusIdle. From then
    // on, the event filter and the valueChanged connection feed both lists for as long as the
    // dialog lives.
    explicit CCreationObserver(QWidget* dialog)
        : m_status(FindControl<CFadeLabel>(dialog, CDlgNew::kIdStatus)) {
        dialog->installEventFilter(this);
        connect(FindControl<QProgressBar>(dialog, CDlgNew::kIdProgress),
                &QProgressBar::valueChanged, this,
                [this](int value) { progress.push_back(value); });
        Note();
    }

    // Adds the label's text only when it differs from the last entry, so the many queued calls of
    // one step collapse into a single entry.
    void Note() {
        if (m_status && (statuses.isEmpty() || statuses.last() != m_status->Text()))
            statuses << m_status->Text();
    }

    QStringList statuses;
    std::vector<int> progress;

protected:
    // Queued calls reach the dialog as QEvent::MetaCall events, and the filter runs before the
    // call itself. The text it reads is therefore the one the previous call left, and the last
    // change is seen only by a later queued call or by an explicit Note(). Returning false lets
    // every event through unchanged.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) Note();
        return false;
    }

private:
    // Becomes null when the label is destroyed, which Note() checks before reading it.
    QPointer<CFadeLabel> m_status;
};

// Holds the worker inside the message box with the given text until released (or 10 s passed,
// so that a failed test cannot hang on it), then lets the recorder answer.
class CHeldMessage : public IMessageBoxHandler {
public:
    // Takes over the process-wide message-box handler and keeps the previous one, both to answer
    // after holding and to restore on destruction.
    explicit CHeldMessage(std::u16string text) : m_text(std::move(text)) {
        m_previous = SetMessageBoxHandler(this);
    }
    // Releases before restoring, so a worker still waiting in Show() wakes up instead of waiting
    // out its 10 s on a handler that is being destroyed.
    ~CHeldMessage() override {
        Release();
        SetMessageBoxHandler(m_previous);
    }
    // Runs on the thread that asks for the box. Only a request whose text equals m_text blocks,
    // under m_lock, until Release() or the 10 s timeout. m_release is never reset, so after one
    // release every later matching request goes straight to the previous handler, which records it
    // and answers.
    int Show(const MessageBoxRequest& request) override {
        if (request.text == m_text) {
            std::unique_lock lock(m_lock);
            m_holding = true;
            m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_release; });
            m_holding = false;
        }
        return m_previous->Show(request);
    }
    // Polled from the GUI thread to learn that the worker has reached the message; it is true only
    // between entering and leaving the wait.
    bool Holding() {
        std::lock_guard guard(m_lock);
        return m_holding;
    }
    // The flag is set under the lock before notifying, and the wait uses it as its predicate, so a
    // release that comes before the worker starts waiting is not lost.
    void Release() {
        std::lock_guard guard(m_lock);
        m_release = true;
        m_released.notify_all();
    }

private:
    std::u16string m_text;
    IMessageBoxHandler* m_previous = nullptr;
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_holding = false;
    bool m_release = false;
};

// Fills every field the Create button reads. unit picks the size's scale, so size "9" with unit
// "G" is recorded as 9 × 1024 = 9216 MB.
void FillIn(QWidget* dialog, const QString& name, const QString& size, const QString& unit = "M") {
    TypeInto(dialog, CDlgNew::kIdName, name);
    TypeInto(dialog, CDlgNew::kIdSize, size);
    FindControl<QComboBox>(dialog, CDlgNew::kIdUnit)->setCurrentText(unit);
    TypeInto(dialog, CDlgNew::kIdDescription, "描述");
    TypeInto(dialog, CDlgNew::kIdPassword, "pw");
    TypeInto(dialog, CDlgNew::kIdConfirm, "pw");
}

bool Enabled(QWidget* dialog, int id) {
    return FindControl(dialog, id)->isEnabled();
}

// The dialog counts as idle only when Create, Cancel and the skin's close button are all enabled;
// the tests expect at least one of them to be disabled while the worker runs.
bool Idle(QWidget* dialog) {
    return Enabled(dialog, CDlgNew::kIdCreateButton) && Enabled(dialog, CDlgNew::kIdCancelButton) &&
           Enabled(dialog, CSkinDialog::kIdCloseButton);
}

std::vector<std::u16string> Texts(CMessageBoxRecorder& messages) {
    return messages.Texts();
}

// Looks the label up again on every poll and compares its whole text, prefix included; it returns
// false if WaitUntil gives up first.
bool WaitForStatus(QWidget* dialog, const QString& text) {
    return WaitUntil(
        [&] { return FindControl<CFadeLabel>(dialog, CDlgNew::kIdStatus)->Text() == text; });
}

// A check inside a running dialog: a failure ends the dialog, so the test does not hang in it.
#define VERIFY_IN(modal, condition)                                                              \
    do {                                                                                         \
        if (!QTest::qVerify(static_cast<bool>(condition), #condition, "", __FILE__, __LINE__)) { \
            CloseModal(modal);                                                                   \
            return;                                                                              \
        }                                                                                        \
    } while (false)

}  // namespace

// Each slot runs the new-box dialog modally through RunNewDialog, with the steps inside the dialog
// queued beforehand by WhenModal. The recorder answers and records every message box unless a test
// installs another handler.
class NewBoxWorkerTest : public CWindowTest {
    Q_OBJECT
private:
    // The fake device formats for real: its sector pass reports progress, mkntfs writes a file
    // standing in for the decrypted disk, and mounting succeeds.
    void FormatsOnFakeDevice(char16_t letter, uint32_t sizeMB) {
        // The raw disk file is made empty and then sized to the box's bytes (9 << 20 = 9437184 for
        // the 9 MB box), so mkntfs has a disk of the right size to write. The format handler
        // answers 0, no data and six progress reports from 0 to 100; the mount handler answers an
        // empty answer.
        CFakeTessdrv& device = FakeDevice(letter);
        const std::string raw =
            DeviceFolderHost(device.DeviceNumber()) + "/" + kRawDiskRelativePath;
        std::filesystem::create_directories(std::filesystem::path(raw).parent_path());
        std::ofstream(raw).close();
        std::filesystem::resize_file(raw, uint64_t(sizeMB) << 20);
        device.SetHandler(kIoctlTessPrepareFormat, [](const FakeTessdrvRequest&) {
            return FakeTessdrvAnswer{0, {}, {0, 20, 40, 60, 80, 100}};
        });
        device.SetHandler(kIoctlTessMountVolume,
                          [](const FakeTessdrvRequest&) { return FakeTessdrvAnswer{}; });
    }

    // Maps the letter to device number letter - 'A', so 'Z' is 25. It names the file
    // FormatsOnFakeDevice made only where that number equals the fake device's DeviceNumber().
    std::string RawDisk(char16_t letter) {
        return DeviceFolderHost(unsigned(letter - u'A')) + "/" + kRawDiskRelativePath;
    }

private slots:
    void createsOpensFormatsAndClosesTheBox() {
        // Makes the box's default path C:\boxes\新箱.kva, which is checked below.
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        FormatsOnFakeDevice(u'Z', 9);
        std::unique_ptr<CCreationObserver> observer;
        WhenModal([&](QWidget* modal) {
            observer = std::make_unique<CCreationObserver>(modal);
            FillIn(modal, "新箱", "9");
            PressButton(modal, CDlgNew::kIdCreateButton);
            // Checked right after the press: by then the worker must already have disabled a
            // button.
            VERIFY_IN(modal, !Idle(modal));
        });
        QVERIFY(RunNewDialog(nullptr));

        // The observer collapses repeats, so this is the full order of distinct texts: idle,
        // creating, formatting, then done.
        QCOMPARE(observer->statuses, QStringList({kStatusIdle, kStatusCreating, kStatusFormatting,
                                                  "创建信息: 新建文件保险箱顺利完成"}));
        const auto& progress = observer->progress;
        // Progress only rises and reaches 50 exactly once. At least three of the fake format's
        // intermediate reports must land strictly between 50 and 100 before it ends at 100.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(std::count(progress.begin(), progress.end(), 50) == 1);
        QVERIFY(std::count_if(progress.begin(), progress.end(),
                              [](int v) { return v > 50 && v < 100; }) >= 3);
        QCOMPARE(progress.back(), 100);

        // Exactly one message, the success box, shown as information with OK and with an owner
        // window.
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(QString::fromStdU16String(shown[0].text), QString("新建文件保险箱成功!"));
        QCOMPARE(shown[0].style, kMbIconInformation | kMbOk);
        QVERIFY(shown[0].owner != nullptr);

        SafeBox box;
        QVERIFY(Catalogue().Find(u"新箱", box));
        QCOMPARE(box.sizeMB, 9u);
        QVERIFY(box.path == u"C:\\boxes\\新箱.kva");
        QVERIFY(box.description == u"描述");
        QCOMPARE(box.mounted, 0);
        QVERIFY(FileExists(u"C:\\boxes\\新箱.kva"));

        // Opened on the automatic letter, fully formatted with the name as label, closed.
        std::vector<uint32_t> codes = FakeDevice(u'Z').Codes();
        // Gives the index of the first request with the code, or codes.size() when none was sent.
        // The chain of comparisons thus orders the four steps, and the last comparison proves the
        // close was sent at all.
        const auto at = [&](uint32_t code) {
            return std::find(codes.begin(), codes.end(), code) - codes.begin();
        };
        QVERIFY(at(IOCTL_VDISK_OPEN_FILE) < at(kIoctlTessPrepareFormat));
        QVERIFY(at(kIoctlTessPrepareFormat) < at(kIoctlTessMountVolume));
        QVERIFY(at(kIoctlTessMountVolume) < at(IOCTL_VDISK_CLOSE_FILE));
        QVERIFY(at(IOCTL_VDISK_CLOSE_FILE) < std::ptrdiff_t(codes.size()));
        for (const auto& request : FakeDevice(u'Z').Requests()) {
            // Every format request must ask for the full sector pass.
            if (request.code == kIoctlTessPrepareFormat)
                QCOMPARE(request.input, std::vector<uint8_t>{1});  // the sector pass: full
        }
        QVERIFY(!FakeDevice(u'Z').Attached());
        // Reads the volume label from the raw disk file that mkntfs wrote; it must be the box's
        // name.
        QProcess label;
        label.start("ntfslabel", {"--force", QString::fromStdString(RawDisk(u'Z'))});
        QVERIFY(label.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(label.readAllStandardOutput()).trimmed(), QString("新箱"));
    }

    // The duplicate's message holds the worker inside AddNew, so the creep and the refused
    // closing requests are seen while it runs.
    void addNewFailingGivesTheDialogBack() {
        // This folder does not exist, so the first recorded message is the question about creating
        // it; texts[1] and texts[2] below come after it.
        Catalogue().SetDefaultDataPath(u"C:\\boxes\\other");
        // An existing box with the same name makes AddNew refuse with the duplicate message.
        AddBox(u"dup");
        const std::u16string duplicate = u"已经有同名的保险箱存在\n请更换一个新的保险箱名字!";
        // Holds the worker at the duplicate message until Release(), for at most 10 s.
        CHeldMessage held(duplicate);
        std::unique_ptr<CCreationObserver> observer;
        WhenModal([&](QWidget* modal) {
            observer = std::make_unique<CCreationObserver>(modal);
            FillIn(modal, "dup", "200");
            PressButton(modal, CDlgNew::kIdCreateButton);  // after Yes to the missing folder
            // The checks below run only once the worker sits inside the duplicate message, so they
            // are made while it still runs.
            VERIFY_IN(modal, WaitUntil([&] { return held.Holding(); }));
            // The bar must keep creeping while the worker is held.
            VERIFY_IN(modal, WaitForProgress(modal, CDlgNew::kIdProgress, 2, 5000));
            VERIFY_IN(modal, !Idle(modal));
            // Escape, Return and a close request must all be refused while the worker runs,
            // leaving the dialog visible.
            QTest::keyClick(FindControl(modal, CDlgNew::kIdName), Qt::Key_Escape);
            QTest::keyClick(FindControl(modal, CDlgNew::kIdName), Qt::Key_Return);
            modal->close();
            VERIFY_IN(modal, modal->isVisible());
            // Lets the recorder answer the duplicate message; the worker then shows the failure
            // message and hands the dialog back.
            held.Release();
            VERIFY_IN(modal, WaitUntil([&] { return Idle(modal); }));
            VERIFY_IN(modal, WaitForStatus(modal, kStatusIdle));
            // The filter sees a change only when another queued call follows it, so the final
            // return to idle is noted here by hand.
            observer->Note();
            // The bar is reset to 0 once the worker gives up.
            VERIFY_IN(modal, FindControl<QProgressBar>(modal, CDlgNew::kIdProgress)->value() == 0);
            VERIFY_IN(modal, !static_cast<CDlgNew*>(modal)->WorkerRunning());
            // Usable again: the input is still there.
            VERIFY_IN(modal, ControlText(FindControl(modal, CDlgNew::kIdName)) == QString("dup"));
            // Cancel ends the dialog, so RunNewDialog returns false.
            PressButton(modal, CDlgNew::kIdCancelButton);
        });
        QVERIFY(!RunNewDialog(nullptr));

        // There is no formatting stage: creating is the only status between the two idles.
        QCOMPARE(observer->statuses, QStringList({kStatusIdle, kStatusCreating, kStatusIdle}));
        // The bar first moved to 1 and ended at 0.
        QVERIFY(observer->progress.front() == 1 && observer->progress.back() == 0);
        const auto texts = Texts(Messages());
        QCOMPARE(texts.size(), size_t(3));
        QVERIFY(texts[1] == duplicate);
        QVERIFY(texts[2] == u"新建文件保险箱失败!");
        QCOMPARE(Messages().Shown()[2].style, kMbIconError | kMbOk);
        // Only the existing dup box is listed; nothing was added.
        QCOMPARE(Catalogue().Count(), size_t(1));
    }

    // The worker's boxes are the real ones: made on the GUI thread, owned by the dialog, while
    // the worker waits for the answer.
    void realMessageBoxesRunOnTheGuiThreadWhileTheWorkerWaits() {
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        AddBox(u"dup");
        // Real boxes replace the recorder. The recorder is restored right after the dialog ends,
        // before any check that could leave the slot early.
        InstallXMessageBox();
        QStringList texts;
        QList<QWidget*> owners;
        // Polls every 20 ms for a visible CXMessageBox as the active modal. It records the box's
        // non-empty label texts joined by | and its parent, then presses OK; while only the dialog
        // is modal it does nothing.
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<CXMessageBox*>(ActiveModal());
            if (!box || !box->isVisible()) return;
            QStringList lines;
            for (auto* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty()) lines << label->text();
            texts << lines.join("|");
            owners << box->parentWidget();
            PressButton(box, kIdOk);
        });
        QWidget* dialog = nullptr;
        WhenModal([&](QWidget* modal) {
            dialog = modal;
            answerer.start(20);
            TypeInto(modal, CDlgNew::kIdName, "dup");
            TypeInto(modal, CDlgNew::kIdPassword, "pw");
            TypeInto(modal, CDlgNew::kIdConfirm, "pw");
            // The typed path's folder is created before the press, so no missing-folder question
            // comes up, and exactly two boxes are expected: the duplicate and the failure.
            TypeInto(modal, CDlgNew::kIdPath, "C:\\boxes\\sub\\dup.kva");
            QDir().mkpath(QString::fromStdString(HostOf(u"C:\\boxes\\sub")));
            PressButton(modal, CDlgNew::kIdCreateButton);
            // Cancel is pressed only after both boxes were answered and the dialog is idle again.
            VERIFY_IN(modal, WaitUntil([&] { return texts.size() == 2 && Idle(modal); }));
            PressButton(modal, CDlgNew::kIdCancelButton);
        });
        const bool created = RunNewDialog(nullptr);
        SetMessageBoxHandler(&Messages());
        QVERIFY(!created);
        QCOMPARE(texts, QStringList({"已经有同名的保险箱存在\n请更换一个新的保险箱名字!",
                                     "新建文件保险箱失败!"}));
        // Both boxes are owned by the dialog, even though the worker asked for them.
        QVERIFY(owners.size() == 2 && owners[0] == dialog && owners[1] == dialog);
    }

    // Each row names the failing step, the first message expected, whether RunNewDialog reports
    // the box as created, and whether it is left opened on its device afterwards.
    void laterFailuresEndAsTheirStepSays_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("created");
        QTest::addColumn<bool>("mounted");
        QTest::newRow("the open refused")
            << "open"
            << "无法加载新建立的文件保险箱，可能是您的计算机需要重新启动才能使用本保险箱。\n"
               "请重新启动您的计算机后再尝试！"
            << false << false;
        QTest::newRow("no formatting library") << "library"
                                               << "无法载入fmifs.dll!" << false << true;
        QTest::newRow("the format reports failure")
            << "format"
            << "新建文件保险箱的格式化失败!" << true << false;
    }
    void laterFailuresEndAsTheirStepSays() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(bool, created);
        QFETCH(bool, mounted);
        Catalogue().SetDefaultDataPath(u"C:\\boxes");
        CFakeTessdrv& device = FakeDevice(u'Z');
        // In the open row the fake device fails the open request; in the format row it fails the
        // prepare-format request.
        if (failure == "open") device.Fail(IOCTL_VDISK_OPEN_FILE, 1);
        if (failure == "format") device.Fail(kIoctlTessPrepareFormat, 5);
        // In the library row, an empty folder as the tool path leaves the formatting library
        // unfound.
        const QString tools = qEnvironmentVariable("KESTROVA_TEST_ROOT") + "/no-tools";
        if (failure == "library") {
            QDir().mkpath(tools);
            qputenv("KESTROVA_TOOL_PATH", tools.toUtf8());
        }
        std::unique_ptr<CCreationObserver> observer;
        WhenModal([&](QWidget* modal) {
            observer = std::make_unique<CCreationObserver>(modal);
            // 9 G, which is recorded below as 9216 MB.
            FillIn(modal, "box", "9", "G");
            PressButton(modal, CDlgNew::kIdCreateButton);
            // Where the box counts as created, the worker closes the dialog itself, so nothing
            // more is done in it.
            if (created) return;  // the worker ends the dialog
            VERIFY_IN(modal, WaitUntil([&] { return Idle(modal); }));
            VERIFY_IN(modal, WaitForStatus(modal, kStatusIdle));
            // The progress keeps what it reached.
            VERIFY_IN(modal, FindControl<QProgressBar>(modal, CDlgNew::kIdProgress)->value() == 50);
            // The box stays: a second try stops at its container.
            PressButton(modal, CDlgNew::kIdCreateButton);
            // Cancel ends the dialog after the second try.
            PressButton(modal, CDlgNew::kIdCancelButton);
        });
        const bool result = RunNewDialog(nullptr);
        // Cleared before the checks, so a failing check does not leave the missing tools in place
        // for the next row.
        qunsetenv("KESTROVA_TOOL_PATH");
        QCOMPARE(result, created);

        const auto shown = Messages().Shown();
        QCOMPARE(QString::fromStdU16String(shown.at(0).text), message);
        // A failed format still counts as created, so its message is informational.
        QCOMPARE(shown[0].style, (created ? kMbIconInformation : kMbIconError) | kMbOk);
        if (created) QCOMPARE(observer->statuses.back(), QString("创建信息: 文件保险箱格式化失败"));
        SafeBox box;
        QVERIFY(Catalogue().Find(u"box", box));
        // 9 × 1024 = 9216 MB, whichever step failed.
        QCOMPARE(box.sizeMB, 9216u);
        // Only the library row leaves the box opened and the device attached.
        QCOMPARE(box.mounted, int(mounted));
        QCOMPARE(device.Attached(), mounted);
    }
};

QTEST_MAIN(NewBoxWorkerTest)
#include "NewBoxWorkerTest.moc"
