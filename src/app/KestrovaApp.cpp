#include "app/KestrovaApp.h"

#include "log/ICLog.h"
#include "platform/MessageBoxSeam.h"
#include "platform/NamedMutex.h"

#define KESTROVA_SOURCE u"" __FILE__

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

    mutex.Close();
    g_log.Log(KESTROVA_SOURCE, __LINE__, kLogLevelInfo, u"<<<< 程序退出");
    return 0;
}
