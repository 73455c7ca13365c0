/*
 * Supplies the system message text for a Windows error code from a fixed table, and maps host
 * errno values onto Windows error codes.
 */
#include "platform/WinError.h"

#include <cerrno>
#include <map>

#include "platform/Text.h"

// The map is built once, on the first call; a code missing from it yields an empty text, not a
// generic message.
std::u16string SystemErrorText(uint32_t code) {
    // Held as the system holds them, with their line ends, which callers never show.
    static const std::map<uint32_t, const char16_t*> kTexts = {
        {0, u"操作成功完成。\r\n"},
        {1, u"函数不正确。\r\n"},
        {2, u"系统找不到指定的文件。\r\n"},
        {3, u"系统找不到指定的路径。\r\n"},
        {5, u"拒绝访问。\r\n"},
        {6, u"句柄无效。\r\n"},
        {8, u"存储空间不足，无法处理此命令。\r\n"},
        {19, u"介质受写入保护。\r\n"},
        {21, u"设备未就绪。\r\n"},
        {32, u"另一个程序正在使用此文件，进程无法访问。\r\n"},
        {38, u"已到文件结尾。\r\n"},
        {50, u"不支持该请求。\r\n"},
        {53, u"找不到网络路径。\r\n"},
        {80, u"文件存在。\r\n"},
        {87, u"参数错误。\r\n"},
        {112, u"磁盘空间不足。\r\n"},
        {122, u"传递给系统调用的数据区域太小。\r\n"},
        {145, u"目录不是空的。\r\n"},
        {170, u"请求的资源在使用中。\r\n"},
        {183, u"当文件已存在时，无法创建该文件。\r\n"},
        {206, u"文件名或扩展名太长。\r\n"},
        {234, u"更多数据可用。\r\n"},
        {267, u"目录名称无效。\r\n"},
        {1004, u"无效标志。\r\n"},
        {1053, u"服务没有及时响应启动或控制请求。\r\n"},
        {1056, u"服务的实例已在运行中。\r\n"},
        {1058, u"无法启动服务，原因可能是已被禁用或与其相关联的设备没有启动。\r\n"},
        {1060, u"指定的服务未安装。\r\n"},
        {1062, u"服务未启动。\r\n"},
        {1073, u"指定的服务已存在。\r\n"},
        {1117, u"由于 I/O 设备错误，无法运行此项请求。\r\n"},
        {1392, u"文件或目录损坏且无法读取。\r\n"},
        {1460, u"这个操作返回因为超时期限已过。\r\n"},
        {1722, u"RPC 服务器不可用。\r\n"},
    };
    const auto it = kTexts.find(code);
    // Every entry ends in "\r\n", which TrimLineEnds removes before the text is returned.
    return it == kTexts.end() ? std::u16string() : TrimLineEnds(it->second);
}

// Several errno values share one code: EACCES, EPERM and EISDIR all become access denied, and
// ENOSPC and EDQUOT both become disk full.
uint32_t WinErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrorAccessDenied;
        case EEXIST:
            return kErrorAlreadyExists;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EROFS:
            return kErrorWriteProtect;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case EBUSY:
            return kErrorBusy;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case EINVAL:
            return kErrorInvalidParameter;
        case ETIMEDOUT:
            return kErrorTimeout;
        // A call that would have to wait counts as a sharing violation; on Linux EAGAIN has the
        // same value, so it lands here too.
        case EWOULDBLOCK:
            return kErrorSharingViolation;
        case EBADF:
            return kErrorInvalidHandle;
        case ENXIO:
        case ENODEV:
            return kErrorNotReady;
        case EOPNOTSUPP:
            return kErrorNotSupported;
        // Every errno not listed, EIO among them, becomes an I/O device error.
        default:
            return kErrorIoDevice;
    }
}
