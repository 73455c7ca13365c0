#include "engine/ContainerFile.h"

#include <algorithm>
#include <array>

#include "engine/CheckBlock.h"
#include "log/ICLog.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/WinError.h"

namespace {

constexpr const char16_t* kSourceName = u"ContainerFile.cpp";
constexpr uint32_t kContainerMode = 0600;

static_assert(kDriverHeaderSize == kCheckBlockOffset,
              "the check block follows the driver's header");

enum class BlankHeader { Accepted, Refused };

// The driver's header at `offset`, sealed, or still blank where that is accepted.
bool HasDriverHeaderAt(CFileHandle& file, uint64_t offset, BlankHeader blank) {
    std::array<uint8_t, kDriverHeaderSize> header{};
    size_t done = 0;
    return file.ReadAt(offset, header.data(), header.size(), done) == 0 && done == header.size() &&
           (IsDriverHeader(header.data()) ||
            (blank == BlankHeader::Accepted && IsBlankDriverHeader(header.data())));
}

bool HasCheckBlockAt(CFileHandle& file, uint64_t offset) {
    CheckBlock block{};
    size_t done = 0;
    return file.ReadAt(offset, block.data(), block.size(), done) == 0 && done == block.size() &&
           std::all_of(block.begin(), block.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The first 512 bytes, or the driver's backup copy of them, which only ever holds a sealed
// header: a container whose first sector is damaged still opens from it.
bool LooksLikeContainer(CFileHandle& file) {
    return (HasDriverHeaderAt(file, kPrimaryHeaderOffset, BlankHeader::Accepted) &&
            HasCheckBlockAt(file, kPrimaryHeaderOffset + kCheckBlockOffset)) ||
           (HasDriverHeaderAt(file, kBackupHeaderOffset, BlankHeader::Refused) &&
            HasCheckBlockAt(file, kBackupHeaderOffset + kCheckBlockOffset));
}

// The whole length on the disk now: a sparse container on a host that fills up later loses the
// box's writes while the box is open. Where the file system cannot reserve, the box works sparse.
bool ReserveContainer(CFileHandle& file, const SafeBox& box) {
    const uint32_t error = file.Reserve(uint64_t(box.sizeMB) * kBytesPerMB);
    if (error == kErrorNotSupported) {
        g_log.Log(kSourceName, __LINE__, kLogLevelWarning,
                  u"The file system of %s cannot reserve space: the container stays sparse",
                  box.path.c_str());
        return true;
    }
    if (error != 0) {
        g_log.Log(kSourceName, __LINE__, kLogLevelError,
                  u"No room for the container %s of %u MB: %u", box.path.c_str(), box.sizeMB,
                  error);
    }
    return error == 0;
}

bool WriteNewContainer(CFileHandle& file, const SafeBox& box) {
    if (file.SetLength(uint64_t(box.sizeMB) * kBytesPerMB) != 0 || !ReserveContainer(file, box))
        return false;
    const CheckBlock block = ComputeCheckBlock(ToAnsi(box.keyTag), ToAnsi(box.password));
    size_t written = 0;
    const uint32_t error = file.WriteAt(kCheckBlockOffset, block.data(), block.size(), written);
    return error == 0 && written == block.size();
}

}  // namespace

bool CreateContainerFile(const SafeBox& box) {
    // Never over what is there: an existing file may be another box's container, open or not,
    // and replacing it would lose every file in that box.
    CFileHandle file;
    if (file.Open(box.path, FileAccess::ReadWrite, FileDisposition::CreateNew, kContainerMode) != 0)
        return false;
    if (WriteNewContainer(file, box)) return true;
    // This call made the file: a half-made container must not hold the name or the space.
    file.Close();
    (void)RemoveFile(box.path);  // the creation's failure is the one to report
    return false;
}

uint32_t GetContainerSizeMB(std::u16string_view path) {
    CFileHandle file;
    if (file.OpenRegular(path, FileAccess::Read) != 0) return 0;
    uint64_t length = 0;
    if (file.GetLength(length) != 0) return 0;
    return static_cast<uint32_t>(length / kBytesPerMB);
}

// Judged through its folder exactly as a delete finds it, so that what append accepts a delete
// would also remove.
bool IsKestrovaContainer(std::u16string_view path) {
    CFolderEntry entry;
    return entry.Open(path, FileAccess::Read) == 0 && LooksLikeContainer(entry.File());
}

bool DeleteContainerFile(std::u16string_view path) {
    CFolderEntry entry;
    return entry.Open(path, FileAccess::Read) == 0 && LooksLikeContainer(entry.File()) &&
           entry.Remove() == 0;
}
