/*
 * Reads, splits, joins and writes the two 512-byte copies of a container's opening bytes, opens
 * the volume key from either copy, and changes a container's password. Every write to the copies
 * takes one process-wide lock, so two devices never interleave their writes. Each write goes to
 * the backup first and then the primary, and each is synced before the next.
 * ChangeContainerPassword holds that lock from reading the copies to writing the new ones;
 * MendPrimaryCopy holds it only for its one write.
 */
#include "HeaderCopies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"

namespace {

// A copy is exactly header plus check block, and the backup ends before the first data byte, so
// writing it never touches sector data.
static_assert(kHeaderSize + kChangeCheckBlockSize == kHeaderCopySize);
static_assert(kBackupHeaderOffset + kHeaderCopySize <= CCipherDisk::kDataOffset);

// statfs's f_type of every FUSE file system.
constexpr long kFuseSuperMagic = 0x65735546;

void Log(const std::string& text) {
    OutputDebugNarrow("tessdrv: " + text + "\n");
}

// Copies of one container written from two devices at once (a seal, a mend, a change) would
// interleave their backup and primary writes.
std::mutex& HeaderWriteLock() {
    static std::mutex lock;
    return lock;
}

// Zero-filled first and read in a loop over short reads, so a file that ends inside the copy
// leaves the rest zero. For example, 300 bytes present leaves bytes 300 to 511 zero, and a file
// ending before the offset gives all zeros and 0.
uint32_t ReadCopyAt(int fd, HeaderCopy& copy, uint64_t offset) {
    copy.fill(0);
    size_t done = 0;
    while (done < copy.size()) {
        const ssize_t n =
            pread(fd, copy.data() + done, copy.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        if (n == 0) break;  // past the end: zeros
        done += static_cast<size_t>(n);
    }
    return 0;
}

// One pwrite, retried only on EINTR; a short write is not resumed but reported as disk full. The
// fdatasync makes this copy durable before the caller writes the other one.
uint32_t WriteCopyAt(const ContainerIdentity& container, const HeaderCopy& copy, uint64_t offset) {
    ssize_t n;
    do {
        n = pwrite(container.fd, copy.data(), copy.size(), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return WinErrorFromErrno(errno);
    if (static_cast<size_t>(n) != copy.size()) return kErrorDiskFull;
    if (fdatasync(container.fd) != 0) return WinErrorFromErrno(errno);
    return 0;
}

// For tests: KESTROVA_TEST_HEADER_PAUSE names a file that is created once the backup is on the
// disk, and the primary waits while it exists; a test kills the daemon there, or removes it.
void PauseBetweenCopiesForTests() {
    const char* marker = std::getenv("KESTROVA_TEST_HEADER_PAUSE");
    if (!marker || !*marker) return;
    // O_NOFOLLOW keeps a symlink at the marker path from being followed; when the marker cannot be
    // created there is no pause.
    const CUniqueFd created(open(marker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created.IsOpen()) return;
    while (access(marker, F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// With `previous`, a primary that cannot be written gets the previous copy back in the backup's
// place, so that a failed change leaves the old password as it was.
uint32_t WriteCopiesLocked(const ContainerIdentity& container, const HeaderCopy& copy,
                           const HeaderCopy* previous = nullptr) {
    // The backup is written first, so a failure here leaves the primary, and the container's old
    // key fields, untouched.
    if (const uint32_t rc = WriteCopyAt(container, copy, kBackupHeaderOffset)) return rc;
    PauseBetweenCopiesForTests();
    const uint32_t rc = WriteCopyAt(container, copy, kPrimaryHeaderOffset);
    // A failed restore of the backup is only logged; the caller gets the primary's error either
    // way.
    if (rc != 0 && previous && WriteCopyAt(container, *previous, kBackupHeaderOffset) != 0)
        Log("a changed header is left in the backup only: " + container.name);
    return rc;
}

}  // namespace

// A read error on the primary returns at once, without reading the backup.
uint32_t ReadHeaderCopies(int fd, HeaderCopies& copies) {
    if (const uint32_t rc = ReadCopyAt(fd, copies.primary, kPrimaryHeaderOffset)) return rc;
    return ReadCopyAt(fd, copies.backup, kBackupHeaderOffset);
}

HeaderBytes HeaderPart(const HeaderCopy& copy) {
    HeaderBytes header;
    std::memcpy(header.data(), copy.data(), header.size());
    return header;
}

CheckBlockBytes CheckBlockPart(const HeaderCopy& copy) {
    CheckBlockBytes checkBlock;
    std::memcpy(checkBlock.data(), copy.data() + kHeaderSize, checkBlock.size());
    return checkBlock;
}

HeaderCopy ComposeCopy(const HeaderBytes& header, const CheckBlockBytes& checkBlock) {
    HeaderCopy copy;
    std::memcpy(copy.data(), header.data(), header.size());
    std::memcpy(copy.data() + kHeaderSize, checkBlock.data(), checkBlock.size());
    return copy;
}

// Worked cases: both blank gives 87 from the initial primaryRc. Primary refusing with 5 and backup
// with 1392 gives 5. Primary 87 and backup 5 gives 5. Primary blank and backup 1392 gives 1392.
uint32_t UnsealEitherCopy(const HeaderCopies& copies, const KeyField& keyTag,
                          const KeyField& password, VolumeKey& volumeKey, HeaderSource& source) {
    const HeaderBytes primary = HeaderPart(copies.primary);
    const HeaderBytes backup = HeaderPart(copies.backup);
    const bool primaryBlank = IsBlankHeader(primary);
    uint32_t primaryRc = kErrorInvalidParameter;
    if (!primaryBlank) {
        primaryRc = UnsealHeader(primary, keyTag, password, volumeKey);
        if (primaryRc == 0) {
            source = HeaderSource::Primary;
            return 0;
        }
    }
    if (IsBlankHeader(backup)) return primaryRc;
    const uint32_t backupRc = UnsealHeader(backup, keyTag, password, volumeKey);
    if (backupRc == 0) {
        source = HeaderSource::Backup;
        return 0;
    }
    // A refusal of the key fields by either copy outranks any format error, so wrong key fields
    // are reported as such even when the other copy is damaged.
    if (primaryRc == kErrorAccessDenied || backupRc == kErrorAccessDenied)
        return kErrorAccessDenied;
    return primaryBlank ? backupRc : primaryRc;
}

uint32_t WriteHeaderCopies(const ContainerIdentity& container, const HeaderCopy& copy) {
    std::lock_guard guard(HeaderWriteLock());
    return WriteCopiesLocked(container, copy);
}

// The lock covers only the write; logging happens after it is released.
uint32_t MendPrimaryCopy(const ContainerIdentity& container, const HeaderCopy& backup) {
    uint32_t rc;
    {
        std::lock_guard guard(HeaderWriteLock());
        rc = WriteCopyAt(container, backup, kPrimaryHeaderOffset);
    }
    if (rc == 0) {
        Log("opened from the backup header; the primary header was rewritten: " + container.name);
    } else {
        Log("opened from the backup header; rewriting the primary header failed (" +
            std::to_string(rc) + "): " + container.name);
    }
    return rc;
}

uint32_t CheckContainerDescriptor(int fd, uint64_t containerSize, struct stat& st) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) != O_RDWR ||
        (flags & O_APPEND) != 0)
        return kErrorInvalidParameter;
    // A file larger than containerSize is accepted; only a shorter one is refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < containerSize)
        return kErrorInvalidParameter;
    struct statfs fileSystem;
    if (fstatfs(fd, &fileSystem) != 0 || fileSystem.f_type == kFuseSuperMagic)
        return kErrorInvalidParameter;
    return 0;
}

uint32_t ChangeContainerPassword(const ContainerIdentity& container, uint64_t containerSize,
                                 const KeyField& keyTag, const KeyField& oldPassword,
                                 const KeyField& newPassword, const CheckBlockBytes& newCheckBlock,
                                 const CCipherDisk::Admit& admit) {
    // A size that leaves no room past the header area is refused before the descriptor is even
    // examined.
    if (containerSize <= CCipherDisk::kDataOffset) return kErrorInvalidParameter;
    struct stat st;
    if (const uint32_t rc = CheckContainerDescriptor(container.fd, containerSize, st)) return rc;
    // An attached container keeps its key in a disk that is writing to it right now.
    if (const uint32_t refused = admit ? admit(st.st_dev, st.st_ino) : 0) return refused;

    // Taken after admit and held through reading, unsealing and both writes, so the copies that
    // are replaced are the ones just read.
    std::lock_guard guard(HeaderWriteLock());
    HeaderCopies copies;
    if (const uint32_t rc = ReadHeaderCopies(container.fd, copies)) return rc;
    VolumeKey volumeKey;
    HeaderSource source = HeaderSource::Primary;
    if (const uint32_t rc = UnsealEitherCopy(copies, keyTag, oldPassword, volumeKey, source))
        return rc;
    HeaderBytes header;
    // If LayOutHeader fails, SealHeader is never called; either failure is reported as 8, after
    // the volume key has been wiped.
    const bool sealed = LayOutHeader(header) && SealHeader(header, keyTag, newPassword, volumeKey);
    OPENSSL_cleanse(volumeKey.data(), volumeKey.size());
    if (!sealed) return kErrorNotEnoughMemory;
    // The previous copy is the one that opened with the old key fields, so a failed primary write
    // puts that copy back in the backup's place.
    return WriteCopiesLocked(container, ComposeCopy(header, newCheckBlock),
                             source == HeaderSource::Primary ? &copies.primary : &copies.backup);
}
