#include "app/KestrovaApp.h"

#include <vector>

#include "log/ICLog.h"
#include "platform/AccessToken.h"
#include "platform/MessageBoxSeam.h"
#include "platform/NamedMutex.h"

#define KESTROVA_SOURCE u"" __FILE__

namespace {

// The token lists the Administrators group; a group that cannot be written as text ends the walk.
bool IsAdministrator() {
    std::vector<Sid> groups;
    if (!QueryTokenGroups(groups)) return false;
    for (const Sid& sid : groups) {
        std::u16string text;
        if (!SidToText(sid, text)) return false;
        if (text == kAdministratorsSidText) return true;
    }
    return false;
}

}  // namespace

int CKestrovaApp::Run() {
    g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelInfo, u">>>> 程序启动");

    CNamedMutex mutex;
    switch (mutex.Create(u"QelKestrova_Mutex")) {
        case CNamedMutex::Result::Failed:
            g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelInfo, u"创建唯一标识Mutex失败");
            return 0;
        case CNamedMutex::Result::AlreadyExists:
            g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelInfo,
                      u"已经有一个实例在运行了,无法运行第二个实例");
            XMessageBox(nullptr, u"文件保险箱已经有一个实例启动了\n无法运行第二个实例",
                        kProductTitle, kMbIconError);
            return 0;
        case CNamedMutex::Result::Created:
            break;
    }

    if (!IsAdministrator()) {
        g_log.Log(
            KESTROVA_SOURCE, __LINE__, kLogLevelInfo,
            u"Morvane文件保险箱的运行要求当前用户要具有管理员权限,请切换到管理员之后再尝试运行");
        XMessageBox(
            nullptr,
            u"Morvane文件保险箱的运行要求当前用户要具有管理员权限\n请切换到管理员之后再尝试运行",
            kProductTitle, kMbIconError);
        return 0;
    }

    mutex.Close();
    g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelInfo, u"<<<< 程序退出");
    return 0;
}
