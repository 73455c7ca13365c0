#include "CipherDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "HeaderCopies.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"

namespace {

struct FreeAligned {
    void operator()(uint8_t* p) const { std::free(p); }
};

constexpr size_t kZeroChunk = 8 * 1024 * 1024;
constexpr uint64_t kDataEdge = 1024 * 1024;

// A worker's buffer for whole sectors, aligned for direct I/O. It only grows and is never
// cleared: requests alternate between ntfs-3g's 4 KiB metadata and 1 MiB of data, and clearing
// a fresh megabyte at every change cost a quarter of the cipher's time.
class CSectorBuffer {
public:
    // nullptr when memory runs out.
    uint8_t* Reserve(size_t length) {
        if (m_size < length) {
            m_bytes.reset(
                static_cast<uint8_t*>(std::aligned_alloc(CCipherDisk::kSectorSize, length)));
            m_size = m_bytes ? length : 0;
        }
        return m_bytes.get();
    }

private:
    std::unique_ptr<uint8_t, FreeAligned> m_bytes;
    size_t m_size = 0;
};

int PreadAll(int fd, uint8_t* p, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) {
            std::memset(p, 0, length);  // a container cut short reads as zeros
            return 0;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int PwriteAll(int fd, const uint8_t* p, size_t length, uint64_t offset) {
    while (length > 0) {
        const ssize_t n = pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// Whether the first and the last MiB of the data area read as zeros (holes do). Every file
// system writes there, so a header of zeros in front of anything else was damaged, and
// keying it afresh would make the volume behind it unreadable for good.
int ReadDataEdges(int fd, uint64_t containerSize, bool& blank) {
    const uint64_t dataSize = containerSize - CCipherDisk::kDataOffset;
    const size_t edge = static_cast<size_t>(std::min<uint64_t>(kDataEdge, dataSize));
    std::vector<uint8_t> bytes(edge);
    blank = true;
    for (const uint64_t at : {CCipherDisk::kDataOffset, containerSize - edge}) {
        if (const int rc = PreadAll(fd, bytes.data(), bytes.size(), at)) return rc;
        if (std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; })) {
            blank = false;
            return 0;
        }
    }
    return 0;
}

}  // namespace

CCipherDisk::~CCipherDisk() {
    Close();
}

uint32_t CCipherDisk::Open(CUniqueFd container, const std::string& name, uint64_t containerSize,
                           const KeyField& keyTag, const KeyField& password, const Admit& admit) {
    Close();
    if (containerSize <= kDataOffset || containerSize % kSectorSize != 0)
        return kErrorInvalidParameter;
    struct stat st;
    CUniqueFd fd = std::move(container);
    if (const uint32_t rc = CheckContainerDescriptor(fd.Get(), containerSize, st)) return rc;
    if (const uint32_t refused = admit ? admit(st.st_dev, st.st_ino) : 0) return refused;

    HeaderCopies copies;
    HeaderBytes header;
    VolumeKey volumeKey;
    bool blankData = false;
    uint32_t result = 0;
    const ContainerIdentity identity{fd.Get(), name};
    if (ReadHeaderCopies(fd.Get(), copies) != 0) {
        result = kErrorIoDevice;
    } else if (!IsBlankHeader(HeaderPart(copies.primary)) ||
               !IsBlankHeader(HeaderPart(copies.backup))) {
        HeaderSource source = HeaderSource::Primary;
        result = UnsealEitherCopy(copies, keyTag, password, volumeKey, source);
        // The volume key is known either way: a primary that cannot be mended still opens.
        if (result == 0 && source == HeaderSource::Backup) MendPrimaryCopy(identity, copies.backup);
    } else if (ReadDataEdges(fd.Get(), containerSize, blankData) != 0) {
        result = kErrorIoDevice;
    } else if (!blankData) {
        result = kErrorFileCorrupt;
    } else if (!MakeFreshHeader(header, volumeKey)) {
        result = kErrorNotEnoughMemory;
    } else {
        // A fresh container: its first open made the volume key. The disk works with it at
        // once; deriving the wrapping key (the dearest step of creating a box) runs beside the
        // format's sector pass, and every flush waits for the header, so it is in the
        // container before anything counts as written.
        // Both copies carry the manager's check block as it stands.
        m_headerWritten = std::async(
            std::launch::async, [fresh = header, tag = keyTag, secret = password, key = volumeKey,
                                 identity, checkBlock = CheckBlockPart(copies.primary)]() mutable {
                int rc = -ENOMEM;
                if (SealHeader(fresh, tag, secret, key))
                    rc = WriteHeaderCopies(identity, ComposeCopy(fresh, checkBlock)) ? -EIO : 0;
                OPENSSL_cleanse(key.data(), key.size());
                OPENSSL_cleanse(tag.data(), tag.size());
                OPENSSL_cleanse(secret.data(), secret.size());
                return rc;
            });
        m_headerResult = 0;
    }
    if (result == 0) m_cipher.SetKey(volumeKey);
    OPENSSL_cleanse(volumeKey.data(), volumeKey.size());
    if (result != 0) return result;
    // The kernel caches the decrypted disk above the daemon; going to the container past the
    // host's cache keeps the same bytes from being cached a second time, and a write costs no
    // copy into cached pages that a flush must then write out again. Refused (a file system
    // without direct I/O): everything goes through the cache.
    m_directFd.Reset(
        open(("/proc/self/fd/" + std::to_string(fd.Get())).c_str(), O_RDWR | O_DIRECT | O_CLOEXEC));
    posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = std::move(fd);
    m_diskSize = containerSize - kDataOffset;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_readAhead.Start(m_diskSize / kSectorSize, [this](uint64_t first, size_t count, uint8_t* out) {
        return ReadSectors(first, count, out);
    });
    return 0;
}

int CCipherDisk::ReadSectors(uint64_t first, size_t count, uint8_t* out) {
    const uint64_t at = kDataOffset + first * kSectorSize;
    const size_t length = count * kSectorSize;
    if (m_directFd.IsOpen()) {
        // Only ciphertext lands in this buffer: it needs no wiping.
        thread_local CSectorBuffer staging;
        if (uint8_t* cipherText = staging.Reserve(length)) {
            const int rc = PreadAll(m_directFd.Get(), cipherText, length, at);
            if (rc == 0) return m_cipher.Crypt(cipherText, out, first, count, false);
            if (rc != -EINVAL) return rc;
            // The file system refuses direct reads after all: the cached path below.
        }
    }
    const int rc = PreadAll(m_fd.Get(), out, length, at);
    return rc != 0 ? rc : m_cipher.Crypt(out, out, first, count, false);
}

int CCipherDisk::WriteSectors(uint64_t first, const uint8_t* cipherText, size_t count) {
    const uint64_t at = kDataOffset + first * kSectorSize;
    const size_t length = count * kSectorSize;
    if (m_directFd.IsOpen()) {
        const int rc = PwriteAll(m_directFd.Get(), cipherText, length, at);
        if (rc != -EINVAL) return rc;
        // The file system refuses direct writes after all: through the cache.
    }
    return PwriteAll(m_fd.Get(), cipherText, length, at);
}

std::mutex& CCipherDisk::SectorLock(uint64_t sector) {
    return m_sectorLocks[sector % m_sectorLocks.size()];
}

int CCipherDisk::Read(uint64_t offset, void* buffer, size_t length) {
    if (!m_fd.IsOpen()) return -EIO;
    if (offset >= m_diskSize) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, m_diskSize - offset));
    if (length == 0) return 0;
    const uint64_t first = offset / kSectorSize;
    const uint64_t last = (offset + length - 1) / kSectorSize;
    const size_t count = static_cast<size_t>(last - first + 1);
    if (offset % kSectorSize == 0 && length % kSectorSize == 0) {
        // Whole sectors (ntfs-3g's data reads): decrypted where they land.
        auto* out = static_cast<uint8_t*>(buffer);
        if (m_readAhead.Read(first, last, out)) return 0;
        return ReadSectors(first, count, out);
    }
    thread_local CSectorBuffer sectors;
    uint8_t* span = sectors.Reserve(count * kSectorSize);
    if (!span) return -ENOMEM;
    const int rc = ReadSectors(first, count, span);
    if (rc == 0) std::memcpy(buffer, span + (offset - first * kSectorSize), length);
    return rc;
}

int CCipherDisk::Write(uint64_t offset, const void* data, size_t length) {
    if (!m_fd.IsOpen()) return -EIO;
    if (offset > m_diskSize || length > m_diskSize - offset) return -ENOSPC;
    if (length == 0) return 0;
    const uint64_t first = offset / kSectorSize;
    const uint64_t last = (offset + length - 1) / kSectorSize;
    const size_t count = static_cast<size_t>(last - first + 1);
    const size_t head = static_cast<size_t>(offset - first * kSectorSize);
    const size_t tail = static_cast<size_t>((last + 1) * kSectorSize - (offset + length));
    thread_local CSectorBuffer sectors;
    uint8_t* span = sectors.Reserve(count * kSectorSize);
    if (!span) return -ENOMEM;

    // Partial sectors are read, patched and written back under their sector's lock, so that
    // two small writes into one sector (ntfs-3g makes many) never lose each other.
    std::unique_lock<std::mutex> firstLock, lastLock;
    if (head != 0 || tail != 0) {
        std::mutex* a = &SectorLock(first);
        std::mutex* b = &SectorLock(last);
        if (b < a) std::swap(a, b);
        firstLock = std::unique_lock<std::mutex>(*a);
        if (b != a) lastLock = std::unique_lock<std::mutex>(*b);
    }
    int rc = 0;
    if (head != 0) rc = ReadSectors(first, 1, span);
    if (rc == 0 && tail != 0 && (last != first || head == 0))
        rc = ReadSectors(last, 1, span + (count - 1) * kSectorSize);
    if (rc != 0) return rc;
    // Whole sectors are encrypted straight from the caller's data; only the partial edge
    // sectors go through their patched plaintext.
    const auto* in = static_cast<const uint8_t*>(data);
    if (head != 0 || (count == 1 && tail != 0)) {
        std::memcpy(span + head, in, std::min(length, kSectorSize - head));
        rc = m_cipher.Crypt(span, span, first, 1, true);
    } else {
        rc = m_cipher.Crypt(in, span, first, 1, true);
    }
    if (rc == 0 && count > 2) {
        const size_t inner = kSectorSize - head;  // the caller's bytes before the second sector
        rc = m_cipher.Crypt(in + inner, span + kSectorSize, first + 1, count - 2, true);
    }
    if (rc == 0 && count > 1) {
        uint8_t* lastSector = span + (count - 1) * kSectorSize;
        const size_t lastBytes = kSectorSize - tail;  // the caller's bytes in the last sector
        if (tail != 0) {
            std::memcpy(lastSector, in + length - lastBytes, lastBytes);
            rc = m_cipher.Crypt(lastSector, lastSector, last, 1, true);
        } else {
            rc = m_cipher.Crypt(in + length - kSectorSize, lastSector, last, 1, true);
        }
    }
    if (rc == 0) rc = Latch(WriteSectors(first, span, count));
    // After the container has the new sectors: a window filled from now on reads them.
    m_readAhead.Drop(first, last);
    return rc;
}

int CCipherDisk::ZeroAll(const std::function<void(uint32_t)>& progress) {
    if (!m_fd.IsOpen()) return -EIO;
    struct DropWhenDone {
        CCipherDisk* disk;
        ~DropWhenDone() { disk->m_readAhead.Drop(0, UINT64_MAX - 1); }
    } drop{this};
    const uint64_t sectors = m_diskSize / kSectorSize;
    const size_t perChunk = kZeroChunk / kSectorSize;
    auto chunkAt = [&](uint64_t sector) {
        return static_cast<size_t>(std::min<uint64_t>(perChunk, sectors - sector));
    };
    auto encryptZeros = [this](uint8_t* buffer, uint64_t sector, size_t count) {
        std::memset(buffer, 0, count * kSectorSize);
        return m_cipher.Crypt(buffer, buffer, sector, count, true);
    };
    // The pass goes past the host's page cache where the file system allows it: the CPU a
    // copy into cached pages would take is left to the cipher.
    int out = m_directFd.IsOpen() ? m_directFd.Get() : m_fd.Get();
    // The next chunk is encrypted while this one is written, so the cipher's time hides
    // behind the disk's. Direct writes need aligned memory.
    std::unique_ptr<uint8_t, FreeAligned> buffers[2] = {
        std::unique_ptr<uint8_t, FreeAligned>(
            static_cast<uint8_t*>(std::aligned_alloc(kSectorSize, kZeroChunk))),
        std::unique_ptr<uint8_t, FreeAligned>(
            static_cast<uint8_t*>(std::aligned_alloc(kSectorSize, kZeroChunk)))};
    if (!buffers[0] || !buffers[1]) return -ENOMEM;
    int current = 0;
    uint64_t sector = 0;
    size_t count = sectors > 0 ? chunkAt(0) : 0;
    int rc = count > 0 ? encryptZeros(buffers[0].get(), 0, count) : 0;
    uint32_t reported = 0;
    while (rc == 0 && sector < sectors) {
        const uint64_t nextSector = sector + count;
        const size_t nextCount = nextSector < sectors ? chunkAt(nextSector) : 0;
        std::future<int> next;
        if (nextCount > 0) {
            next = std::async(std::launch::async, encryptZeros, buffers[current ^ 1].get(),
                              nextSector, nextCount);
        }
        const uint64_t at = kDataOffset + sector * kSectorSize;
        rc = PwriteAll(out, buffers[current].get(), count * kSectorSize, at);
        if (rc == -EINVAL && out != m_fd.Get()) {
            out = m_fd.Get();  // the file system refuses direct writes after all
            rc = PwriteAll(out, buffers[current].get(), count * kSectorSize, at);
        }
        Latch(rc);
        const int nextRc = next.valid() ? next.get() : 0;
        if (rc == 0) rc = nextRc;
        sector = nextSector;
        count = nextCount;
        current ^= 1;
        const auto percent = static_cast<uint32_t>(sector * 100 / sectors);
        if (rc == 0 && percent != reported && progress) progress(percent);
        reported = percent;
    }
    return rc;
}

bool CCipherDisk::HoldsNtfs() {
    uint8_t boot[512];
    return Read(0, boot, sizeof boot) == 0 && std::memcmp(boot + 3, "NTFS    ", 8) == 0;
}

int CCipherDisk::WaitForHeader() {
    std::lock_guard<std::mutex> lock(m_headerMutex);
    if (m_headerWritten.valid()) m_headerResult = m_headerWritten.get();
    return m_headerResult;
}

int CCipherDisk::Latch(int rc) {
    int none = 0;
    if (rc < 0) m_failure.compare_exchange_strong(none, rc);
    return rc;
}

int CCipherDisk::Flush() {
    if (!m_fd.IsOpen()) return 0;
    Latch(WaitForHeader());
    if (fsync(m_fd.Get()) != 0) Latch(-errno);
    return m_failure.load();
}

int CCipherDisk::Close() {
    int rc = 0;
    if (m_fd.IsOpen()) {
        m_readAhead.Stop();
        rc = Flush();
        m_directFd.Reset();
        m_fd.Reset();
    }
    m_headerResult = 0;
    m_failure = 0;
    m_cipher.Wipe();
    m_diskSize = 0;
    return rc;
}
