/*
 * Drives the change-password dialog through Qt Test, using the fake driver device and recorded
 * message boxes that the CWindowTest fixture supplies. Each slot adds a box with AddBox, builds
 * the dialog on it, registers a WhenModal callback and then calls exec(). Inside exec() the
 * callback types the passwords, reads visibility and focus, and closes the window itself when it
 * stays open. Afterwards the slot reads the outcome from Messages() and from the fake device's
 * Requests(). Data-driven slots pair a _data method that declares columns and rows with a test
 * method that fetches them.
 */
#include "dialogs/DlgChangePassword.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "HostPath.h"
#include "LogText.h"
#include "WindowTest.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/VdiskInterface.h"
#include "skin/FadeLabel.h"
#include "skin/HoverButton.h"

namespace {

using Dlg = CDlgChangePassword;

// The device that takes the change: the highest free letter.
constexpr char16_t kFreeLetter = u'Z';

}  // namespace

// The fixture base supplies FakeDevice, AddBox, Messages, WhenModal, TypeInto, PressButton,
// FindControl and WaitUntil, which every slot below relies on.
class DlgChangePasswordTest : public CWindowTest {
    Q_OBJECT
private:
    // Types the three passwords and ends the input with Enter, or with OK when `enter` is false.
    static void Enter(QWidget* modal, const QString& oldPassword, const QString& newPassword,
                      const QString& confirm, bool enter = true) {
        // The fields are filled in the dialog's own order, old, new, then confirmation, so the
        // last one typed is the confirmation.
        TypeInto(modal, Dlg::kIdOldPassword, oldPassword);
        TypeInto(modal, Dlg::kIdNewPassword, newPassword);
        TypeInto(modal, Dlg::kIdConfirm, confirm);
        if (enter) {
            // Return goes to whichever widget holds the focus, so the dialog's own Enter handling
            // decides whether the input is submitted.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            PressButton(modal, Dlg::kIdOkButton);
        }
    }
    // Gives only the texts of the message boxes shown so far, for comparing against a plain list.
    std::vector<std::u16string> Texts() { return Messages().Texts(); }

private slots:
    // Checks the fixed layout: the dialog's size, each control's geometry and text, the masked
    // fields, and the starting focus.
    void controlsSitAtTheirPlacesWithTheOldPasswordFocused() {
        const SafeBox box = AddBox(u"工作资料");
        Dlg dialog(box);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(dialog.size(), QSize(450, 298));
        const struct {
            int id;
            QRect geometry;
            QString text;
        } controls[] = {
            {Dlg::kIdName, {112, 100, 300, 20}, QStringLiteral("工作资料")},
            {Dlg::kIdOldPassword, {112, 125, 244, 21}, QString()},
            {Dlg::kIdNewPassword, {112, 168, 244, 21}, QString()},
            {Dlg::kIdConfirm, {112, 193, 244, 21}, QString()},
            {Dlg::kIdStatus, {20, 224, 410, 15}, QString()},
            {Dlg::kIdOkButton, {122, 257, 75, 25}, QStringLiteral("确定")},
            {Dlg::kIdCancelButton, {250, 257, 75, 25}, QStringLiteral("取消")},
            {CSkinDialog::kIdCloseButton, {426, 2, 22, 14}, QStringLiteral("Close")},
        };
        // QVERIFY2 prints the id of a missing control, so a failure names the row that caused it.
        for (const auto& control : controls) {
            QWidget* widget = FindControl(&dialog, control.id);
            QVERIFY2(widget, qPrintable(QString::number(control.id)));
            QCOMPARE(widget->geometry(), control.geometry);
            QCOMPARE(ControlText(widget), control.text);
        }
        // All three password fields must hide what is typed.
        for (const int id : {Dlg::kIdOldPassword, Dlg::kIdNewPassword, Dlg::kIdConfirm})
            QCOMPARE(FindControl<QLineEdit>(&dialog, id)->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), FindControl(&dialog, Dlg::kIdOldPassword));
    }

    // The old password as the open dialog checks it, the new one as creation checks it; each
    // refusal leaves the window open with the focus on the field to mend, and sends nothing.
    void theInputIsCheckedInOrderOnEnterAndOk_data() {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("focus");
        // One string sits at the 32-character limit and the other one character over it.
        const QString x32(32, 'x');
        const QString x33(33, 'x');
        // The old password is checked first, so an empty one is refused even though the new
        // passwords match.
        QTest::newRow("old empty")
            << ""
            << "new"
            << "new" << true << QStringLiteral("保险箱访问密码不能为空!") << Dlg::kIdOldPassword;
        // This row ends with OK instead of Enter, so both ways of submitting go through the same
        // checks.
        QTest::newRow("old of 33")
            << x33 << "new"
            << "new" << false << QStringLiteral("保险箱访问密码不能超过32位!")
            << Dlg::kIdOldPassword;
        QTest::newRow("new empty")
            << "old"
            << ""
            << "" << true << QStringLiteral("文件保险箱的密码不能为空!") << Dlg::kIdNewPassword;
        QTest::newRow("confirmation differs")
            << "old"
            << "new"
            << "New" << false << QStringLiteral("文件保险箱的二次密码输入不匹配,请重新输入!")
            << Dlg::kIdNewPassword;
        // A 33-character new password with a 32-character confirmation gets the mismatch message,
        // not the length message, because the comparison runs before the length check.
        QTest::newRow("33 and a different confirmation: the mismatch first")
            << "old" << x33 << x32 << true
            << QStringLiteral("文件保险箱的二次密码输入不匹配,请重新输入!") << Dlg::kIdNewPassword;
        QTest::newRow("new of 33") << "old" << x33 << x33 << false
                                   << QStringLiteral("文件保险箱的密码长度不能超过32位,请重新输入!")
                                   << Dlg::kIdNewPassword;
        // The old password is counted in characters, the new one in the driver's bytes.
        const QString chinese11(11, QChar(0x5BC6));
        // Eleven Chinese characters pass the old-password check, since 11 ≤ 32. The same count as
        // a new password is 11 × 3 = 33 UTF-8 bytes, which is one over the limit.
        QTest::newRow("old of 11 Chinese, new of 11 Chinese (33 bytes)")
            << chinese11 << QString(11, QChar(0x94A5)) << QString(11, QChar(0x94A5)) << true
            << QStringLiteral("文件保险箱的密码长度不能超过32位,请重新输入!")
            << Dlg::kIdNewPassword;
        // The check that the new password differs from the old runs last, after both lengths have
        // passed.
        QTest::newRow("new the same as the old")
            << "same"
            << "same"
            << "same" << false << QStringLiteral("新密码与原密码相同,请输入一个不同的新密码!")
            << Dlg::kIdNewPassword;
    }
    void theInputIsCheckedInOrderOnEnterAndOk() {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(bool, enter);
        QFETCH(QString, refusal);
        QFETCH(int, focus);
        // The device is created only so that the test can prove at the end that no request reached
        // it.
        CFakeTessdrv& device = FakeDevice(kFreeLetter);
        Dlg dialog(AddBox(u"box"));
        bool stayedOpen = false;
        bool focused = false;
        WhenModal([&](QWidget* modal) {
            Enter(modal, oldPassword, newPassword, confirm, enter);
            // Visibility and focus are read before CloseModal, because afterwards the window is
            // hidden either way.
            stayedOpen = modal->isVisible();
            focused = QApplication::focusWidget() == FindControl(modal, focus);
            CloseModal(modal);
        });
        // The callback closed the window, so exec() ends as cancelled whatever refusal came first.
        QCOMPARE(dialog.exec(), int(CSkinDialog::kCancel));
        QVERIFY(stayedOpen);
        QVERIFY(focused);
        const auto shown = Messages().Shown();
        // Checking stops at the first refusal, so exactly one message box is shown.
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(QString::fromStdU16String(shown[0].text), refusal);
        QCOMPARE(shown[0].style, kMbIconError | kMbOk);
        // The message box must be owned by the dialog itself.
        QCOMPARE(shown[0].owner, static_cast<void*>(&dialog));
        QVERIFY(device.Requests().empty());
    }

    // What the driver answers decides the message and whether the window stays for another try.
    // A window that stays has the focus on the old password, as after every other refusal.
    void theOutcomeIsNamedAndOnlySuccessOrAnOpenBoxEndTheWindow_data() {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<int>("driver");  // -1: no driver runs; else its answer to the change
        QTest::addColumn<bool>("containerGone");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("result");  // 0: the window stays
        // Three rows share this generic failure text: a missing container, a refusing driver, and
        // no driver at all.
        const QString failed = QStringLiteral("文件保险箱密码修改失败!");
        QTest::newRow("changed") << "secret" << 0 << false
                                 << QStringLiteral("文件保险箱密码修改成功!")
                                 << int(kMbIconInformation) << int(CSkinDialog::kOk);
        // The old password differs only in case from "secret", which the "changed" row shows the
        // box accepts, so the comparison is case-sensitive.
        QTest::newRow("wrong old password")
            << "Secret" << 0 << false << QStringLiteral("保险箱访问密码错误!") << int(kMbIconError)
            << 0;
        QTest::newRow("container gone")
            << "secret" << 0 << true << failed << int(kMbIconError) << 0;
        QTest::newRow("driver refuses")
            << "secret" << 5 << false << failed << int(kMbIconError) << 0;
        QTest::newRow("no driver") << "secret" << -1 << false << failed << int(kMbIconError) << 0;
        // Only this non-zero driver answer ends the window, and it ends as cancelled rather than
        // OK.
        QTest::newRow("attached elsewhere")
            << "secret" << 32 << false << QStringLiteral("请先关闭保险箱!") << int(kMbIconError)
            << int(CSkinDialog::kCancel);
    }
    void theOutcomeIsNamedAndOnlySuccessOrAnOpenBoxEndTheWindow() {
        QFETCH(QString, oldPassword);
        QFETCH(int, driver);
        QFETCH(bool, containerGone);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(int, result);
        // With -1 no fake device is registered, so the change has no driver to reach. Otherwise
        // Fail sets the device's answer to the change ioctl.
        if (driver >= 0) FakeDevice(kFreeLetter).Fail(kIoctlTessChangePassword, uint32_t(driver));
        const SafeBox box = AddBox(u"box");
        // Removing the container's host file before the dialog opens makes the change fail on
        // reading it. QVERIFY also confirms that the file existed.
        if (containerGone) QVERIFY(std::filesystem::remove(HostOf(box.path)));
        Dlg dialog(box);
        bool stayed = false;
        bool oldFocused = false;
        WhenModal([&](QWidget* modal) {
            Enter(modal, oldPassword, QStringLiteral("新密码"), QStringLiteral("新密码"));
            // The change runs on a worker, so the callback waits for the message box that reports
            // the driver's answer before inspecting the window.
            if (!WaitUntil([&] { return !Messages().Shown().empty(); })) return;
            // Lets queued events such as the focus change and the window closing take effect
            // before they are read.
            QApplication::processEvents();
            stayed = modal->isVisible();
            oldFocused = QApplication::focusWidget() == FindControl(modal, Dlg::kIdOldPassword);
            if (stayed) {
                // A window that stays open must have OK enabled again for another try.
                QVERIFY(FindControl(modal, Dlg::kIdOkButton)->isEnabled());
                CloseModal(modal);
            }
        });
        const int ended = dialog.exec();
        // A result of 0 means the window stayed and the callback closed it, so exec() returns
        // kCancel.
        QCOMPARE(ended, result != 0 ? result : int(CSkinDialog::kCancel));
        QCOMPARE(stayed, result == 0);
        if (result == 0) QVERIFY(oldFocused);
        const auto shown = Messages().Shown();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(QString::fromStdU16String(shown[0].text), message);
        QCOMPARE(shown[0].style, uint32_t(icon) | kMbOk);
        // A missing container must also leave a log line saying that it cannot be read.
        if (containerGone) QVERIFY(LogText().contains("cannot be read"));
    }

    // The key derivations run on the worker: the window keeps painting and answering, and
    // cannot be closed or run twice until the driver has answered.
    void theWindowStaysAliveAndClosedWhileTheDriverWorks() {
        CFakeTessdrv& device = FakeDevice(kFreeLetter);
        // Atomic because the handler polls it on the worker thread while the callback sets it on
        // the GUI thread.
        std::atomic<bool> release{false};
        // The handler blocks the worker until release is set. It then returns a default answer,
        // which the final checks show counts as success.
        device.SetHandler(kIoctlTessChangePassword, [&](const FakeTessdrvRequest&) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return FakeTessdrvAnswer{};
        });
        Dlg dialog(AddBox(u"box"));
        bool wasBusy = false;
        WhenModal([&](QWidget* modal) {
            Enter(modal, QStringLiteral("secret"), QStringLiteral("new"), QStringLiteral("new"));
            // Waiting for the request proves that the worker has reached the driver. The status
            // label must then show the busy text.
            wasBusy = WaitUntil([&] { return !device.Requests().empty(); }) &&
                      FindControl<CFadeLabel>(modal, Dlg::kIdStatus)->Text() ==
                          QStringLiteral("正在修改密码,请稍候......");
            // OK, Cancel and the skin's close button must all be disabled while the driver works.
            for (const int id :
                 {Dlg::kIdOkButton, Dlg::kIdCancelButton, int(CSkinDialog::kIdCloseButton)})
                wasBusy = wasBusy && !FindControl(modal, id)->isEnabled();
            // Escape, a second Return and close() are each tried while busy. None of them may end
            // the window, show a message or send a second request.
            QTest::keyClick(modal, Qt::Key_Escape);
            QTest::keyClick(FindControl(modal, Dlg::kIdConfirm), Qt::Key_Return);
            modal->close();
            QApplication::processEvents();
            wasBusy = wasBusy && modal->isVisible() && Messages().Shown().empty();
            // Releasing the handler lets the worker finish, and the dialog then ends by itself
            // with OK.
            release = true;
        });
        QCOMPARE(dialog.exec(), int(CSkinDialog::kOk));
        QVERIFY(wasBusy);
        // Exactly one request proves that the second Return did not start another change.
        QCOMPARE(device.Requests().size(), size_t(1));
        QCOMPARE(Texts(), std::vector<std::u16string>{u"文件保险箱密码修改成功!"});
    }
};

// QTEST_MAIN creates the QApplication that the dialogs need and runs every private slot.
QTEST_MAIN(DlgChangePasswordTest)
#include "DlgChangePasswordTest.moc"
