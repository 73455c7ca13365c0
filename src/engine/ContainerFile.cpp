#include "engine/ContainerFile.h"

#include "engine/CheckBlock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

constexpr uint32_t kContainerMode = 0600;

}  // namespace

bool CreateContainerFile(const SafeBox& box) {
    // Never over what is there: an existing file may be another box's container, open or not,
    // and replacing it would lose every file in that box.
    CFileHandle file;
    if (file.Open(box.path, FileAccess::ReadWrite, FileDisposition::CreateNew, kContainerMode) != 0)
        return false;
    // Setting the length leaves a hole: the file is sparse without asking.
    if (file.SetLength(uint64_t(box.sizeMB) * kBytesPerMB) != 0) return false;
    const CheckBlock block = ComputeCheckBlock(ToAnsi(box.keyTag), ToAnsi(box.password));
    size_t written = 0;
    const uint32_t error = file.WriteAt(kCheckBlockOffset, block.data(), block.size(), written);
    return error == 0 && written == block.size();
}

uint32_t GetContainerSizeMB(std::u16string_view path) {
    CFileHandle file;
    if (file.OpenRegular(path, FileAccess::Read) != 0) return 0;
    uint64_t length = 0;
    if (file.GetLength(length) != 0) return 0;
    return static_cast<uint32_t>(length / kBytesPerMB);
}
