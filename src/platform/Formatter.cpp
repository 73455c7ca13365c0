/*
 * Implements FormatEx for a drive letter bound to one of the driver's devices. After checking the
 * root, file-system name, label length and binding, it opens the volume, confirms through a query
 * that the device answers with more than the empty reply, has the driver prepare the volume (with
 * a sector pass unless quick), runs mkntfs on the device's raw disk and has the driver mount the
 * result. Each return path ends with one done call carrying the success flag.
 */
#include "platform/Formatter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/ChildProcess.h"
#include "platform/DebugOutput.h"
#include "platform/DeviceControl.h"
#include "platform/Format.h"
#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

namespace fs = std::filesystem;

namespace {

// The sector pass fills the bar to here; mkntfs and the mount take the rest.
constexpr uint32_t kSectorPassShare = 90;
// The sector count given to mkntfs is the raw disk's size divided by this: a 1 GiB file gives
// 2097152 sectors.
constexpr uint32_t kMkntfsSectorSize = 512;

// The device a letter is bound to, when it is one of the driver's.
bool DeviceOfLetter(char16_t letter, unsigned& number) {
    const auto target = DriveTarget(letter);
    if (!target || !IsDevicePath(*target)) return false;
    const std::string name = target->filename().string();
    // The target must be a device node named tessdrv plus one or two digits in the driver's
    // folder: tessdrv3 yields 3, while tessdrv alone or tessdrv123 is refused.
    if (target->parent_path() != DeviceRootFolder() / "tessdrv" || !name.starts_with("tessdrv"))
        return false;
    const std::string digits = name.substr(7);
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    number = static_cast<unsigned>(std::stoul(digits));
    // The number must be below the device count and its own device path must equal the target, so
    // a name that only looks right is refused.
    return number < kDeviceCount && DeviceFolderHost(number) == target->string();
}

bool IsDriveRoot(std::u16string_view root) {
    // Exactly a letter, a colon and a slash of either kind; C: without the slash fails.
    return root.size() == 3 && UpperChar(root[0]) >= u'A' && UpperChar(root[0]) <= u'Z' &&
           root[1] == u':' && (root[2] == u'\\' || root[2] == u'/');
}

bool RunMkntfs(const std::string& rawDisk, const std::u16string& label, uint32_t clusterSize) {
    struct stat st;
    if (stat(rawDisk.c_str(), &st) != 0 || st.st_size <= 0) return false;
    const std::string program = FindProgram("mkntfs");
    if (program.empty()) return false;
    std::vector<std::string> argv = {program, "-Q",
                                     "-F",    "-q",
                                     "-s",    std::to_string(kMkntfsSectorSize),
                                     "-p",    "0",
                                     "-H",    "0",
                                     "-S",    "0",
                                     "-L",    Utf8FromText(label)};
    // A cluster size of 0 passes no -c, leaving the choice to mkntfs.
    if (clusterSize != 0) {
        argv.push_back("-c");
        argv.push_back(std::to_string(clusterSize));
    }
    argv.push_back(rawDisk);
    argv.push_back(std::to_string(static_cast<uint64_t>(st.st_size) / kMkntfsSectorSize));
    // Its chatter (a file is not a block device) is shown only when it fails.
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) return false;
    CUniqueFd outputReader(output[0]), outputWriter(output[1]);
    // mkntfs converts the label through the locale: a UTF-8 one keeps Chinese labels.
    const pid_t pid = SpawnProgram(argv, {.stdoutFd = outputWriter.Get(),
                                          .stderrFd = outputWriter.Get(),
                                          .dieWithParent = false,
                                          .environment = {"LC_ALL=C.UTF-8"}});
    // The parent's copy of the write end is closed so that read sees end of file once the child
    // exits; holding it would block the loop forever.
    outputWriter.Reset();
    std::string text;
    char buffer[4096];
    // Reads are retried on EINTR and stop at end of file or any other error; a failed spawn skips
    // the loop.
    for (ssize_t n; pid > 0 && ((n = read(outputReader.Get(), buffer, sizeof buffer)) > 0 ||
                                (n < 0 && errno == EINTR));)
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
    outputReader.Reset();
    if (pid < 0) return false;
    const auto status = WaitProgram(pid);
    // Only an exit status of 0 counts; otherwise the gathered output is logged.
    if (status && *status == 0) return true;
    OutputDebugNarrow("fmifs: " + text);
    return false;
}

}  // namespace

bool FormatterAvailable() {
    return !FindProgram("mkntfs").empty();
}

void FormatEx(const char16_t* driveRoot, uint32_t /*mediaType*/, const char16_t* fileSystemName,
              const char16_t* label, int32_t quickFormat, uint32_t clusterSize,
              PFMIFSCALLBACK callback) {
    bool go = true;
    auto progress = [&](uint32_t percent) {
        // A callback that returns 0 silences later progress reports, and the format then fails
        // once the driver's prepare call returns.
        if (callback && go) go = callback(kFmifsProgress, 0, &percent) != 0;
    };
    auto finish = [&](bool success) {
        uint8_t flag = success ? 1 : 0;
        if (callback) callback(kFmifsDone, 0, &flag);
    };

    const std::u16string root = driveRoot ? std::u16string(driveRoot) : std::u16string();
    const std::u16string labelText = label ? std::u16string(label) : std::u16string();
    unsigned device = 0;
    // Checked before anything is written: a label mkntfs refuses would leave a broken volume.
    if (!IsDriveRoot(root) || !fileSystemName || !EqualsNoCase(fileSystemName, u"NTFS") ||
        labelText.size() > kMaxNtfsLabelLength || !DeviceOfLetter(root[0], device))
        return finish(false);

    CVolumeHandle volume;
    if (volume.Open(root[0], VolumeAccess::ReadWrite) != 0 || !volume.IsDevice())
        return finish(false);
    uint8_t reply[kQueryReplySize] = {};
    uint32_t returned = 0;
    // A reply of kQueryNothingAttached bytes or fewer ends the format before anything is written.
    if (volume.Control(IOCTL_VDISK_QUERY_FILE, nullptr, 0, reply, sizeof reply, &returned) != 0 ||
        returned <= kQueryNothingAttached)
        return finish(false);

    const uint8_t sectorPass = quickFormat ? 0 : 1;
    progress(0);
    const uint32_t prepared =
        volume.Control(kIoctlTessPrepareFormat, &sectorPass, 1, nullptr, 0, nullptr,
                       [&](uint32_t percent) { progress(percent * kSectorPassShare / 100); });
    if (prepared != 0) {
        // The driver's reason: a full host disk, a volume in use, a broken container.
        OutputDebugText(
            FormatText(u"fmifs: the driver could not prepare the volume: "
                       u"ErrCode=0x%08X(%s)\n",
                       prepared, SystemErrorText(prepared).c_str()));
        return finish(false);
    }
    // A cancel seen during the sector pass takes effect here, before mkntfs runs.
    if (!go) return finish(false);
    progress(kSectorPassShare);
    if (!RunMkntfs(DeviceFolderHost(device) + "/" + kRawDiskRelativePath, labelText, clusterSize)) {
        OutputDebugNarrow("fmifs: mkntfs failed\n");
        return finish(false);
    }
    // Halfway through the remaining share: 90 + 10 / 2 gives 95.
    progress(kSectorPassShare + (100 - kSectorPassShare) / 2);
    if (volume.Control(kIoctlTessMountVolume, nullptr, 0, nullptr, 0) != 0) {
        OutputDebugNarrow("fmifs: the driver could not mount the new file system\n");
        return finish(false);
    }
    progress(100);
    finish(true);
}
