#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>

#include "platform/DebugOutput.h"
#include "platform/MessageBoxSeam.h"
#include "skin/XMessageBox.h"
#include "skin/XMessageBoxHandler.h"

namespace {

// Without a GUI application the box cannot be made: every entry answers kIdCancel at once,
// from the installed handler (the seam's own fallback would write to the debugger output).
void ExpectCancelWithoutShowing() {
    InstallXMessageBox();
    std::u16string fallbackOutput;
    SetDebugOutputSink([&fallbackOutput](std::u16string_view text) { fallbackOutput += text; });
    const XMessageBoxParams params{3};
    EXPECT_EQ(XMessageBox(nullptr, u"出错了", kProductTitle, kMbIconError), kIdCancel);
    EXPECT_EQ(XMessageBox(nullptr, u"升级?", kProductTitle, kMbYesNo, &params), kIdCancel);
    EXPECT_EQ(XMessageBoxA(nullptr, "下载失败", "升级", kMbIconError), kIdCancel);
    EXPECT_EQ(PlainMessageBox(nullptr, u"该文件已在列表中", u"", 0), kIdCancel);
    SetDebugOutputSink({});
    EXPECT_TRUE(fallbackOutput.empty());
    SetMessageBoxHandler(nullptr);
}

}  // namespace

TEST(XMessageBoxWithoutGui, NoApplicationAnswersCancel) {
    ExpectCancelWithoutShowing();
}

TEST(XMessageBoxWithoutGui, CoreApplicationOnlyAnswersCancel) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ExpectCancelWithoutShowing();
}
