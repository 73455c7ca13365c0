#include "CipherDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "platform/WinError.h"

namespace {

// The header, in the container's first 448 bytes.
constexpr char kMagic[8] = {'K', 'V', 'A', 'D', 'R', 'V', '0', '1'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kKdfScrypt = 1;
constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 8;
constexpr size_t kKdfOffset = 12;
constexpr size_t kLogNOffset = 16;
constexpr size_t kROffset = 20;
constexpr size_t kPOffset = 24;
constexpr size_t kSaltOffset = 28;
constexpr size_t kSaltSize = 32;
constexpr size_t kNonceOffset = 60;
constexpr size_t kNonceSize = 12;
constexpr size_t kWrappedKeyOffset = 72;  // everything before it is authenticated as well
constexpr size_t kWrappedKeySize = 64;
constexpr size_t kTagOffset = 136;
constexpr size_t kTagSize = 16;

// scrypt with N = 2^14, r = 8: 16 MiB and well under a tenth of a second per open. A dearer
// setting would buy nothing: the manager's check block in the same container already verifies
// a password with one MD5 compression. A header asking for more than kMax... is refused, so that
// a crafted container cannot exhaust the daemon.
constexpr uint32_t kLogN = 14;
constexpr uint32_t kR = 8;
constexpr uint32_t kP = 1;
constexpr uint32_t kMaxLogN = 20;
constexpr uint32_t kMaxR = 16;
constexpr uint32_t kMaxP = 4;

constexpr size_t kZeroChunk = 8 * 1024 * 1024;
// One read-ahead window: large enough that its fill costs few system calls, small enough that
// a random read pattern wastes little work.
constexpr size_t kAheadSectors = 256;
constexpr uint32_t kAheadAfterReads = 2;

uint32_t GetU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void PutU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The wrapping key from the two key fields as they travel, with the header's salt and cost.
bool DeriveWrapKey(const uint8_t* header, const std::array<uint8_t, 32>& keyTag,
                   const std::array<uint8_t, 32>& password, uint8_t (&key)[32]) {
    const uint32_t logN = GetU32(header + kLogNOffset);
    const uint32_t r = GetU32(header + kROffset);
    const uint32_t p = GetU32(header + kPOffset);
    if (logN < 10 || logN > kMaxLogN || r == 0 || r > kMaxR || p == 0 || p > kMaxP) return false;
    uint8_t secret[64];
    std::memcpy(secret, keyTag.data(), 32);
    std::memcpy(secret + 32, password.data(), 32);
    const uint64_t maxMemory = 130ull * r * (1ull << logN) * p + (1u << 20);
    const int ok =
        EVP_PBE_scrypt(reinterpret_cast<const char*>(secret), sizeof secret, header + kSaltOffset,
                       kSaltSize, 1ull << logN, r, p, maxMemory, key, sizeof key);
    OPENSSL_cleanse(secret, sizeof secret);
    return ok == 1;
}

bool WrapKey(uint8_t* header, const uint8_t (&wrapKey)[32], const uint8_t* volumeKey) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    return ctx &&
           EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, wrapKey,
                              header + kNonceOffset) == 1 &&
           EVP_EncryptUpdate(ctx.get(), nullptr, &n, header, kWrappedKeyOffset) == 1 &&
           EVP_EncryptUpdate(ctx.get(), header + kWrappedKeyOffset, &n, volumeKey,
                             kWrappedKeySize) == 1 &&
           EVP_EncryptFinal_ex(ctx.get(), header + kWrappedKeyOffset + n, &n) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, header + kTagOffset) == 1;
}

bool UnwrapKey(const uint8_t* header, const uint8_t (&wrapKey)[32], uint8_t* volumeKey) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    uint8_t tag[kTagSize];
    std::memcpy(tag, header + kTagOffset, kTagSize);
    int n = 0;
    return ctx &&
           EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, wrapKey,
                              header + kNonceOffset) == 1 &&
           EVP_DecryptUpdate(ctx.get(), nullptr, &n, header, kWrappedKeyOffset) == 1 &&
           EVP_DecryptUpdate(ctx.get(), volumeKey, &n, header + kWrappedKeyOffset,
                             kWrappedKeySize) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
           EVP_DecryptFinal_ex(ctx.get(), volumeKey + n, &n) == 1;
}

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

}  // namespace

CCipherDisk::~CCipherDisk() {
    Close();
}

void CCipherDisk::StartAhead() {
    std::lock_guard<std::mutex> lock(aheadMutex_);
    for (Window& w : windows_) {
        w = Window{};
        w.data.resize(kAheadSectors * kSectorSize);
    }
    nextExpected_ = UINT64_MAX;
    sequentialRun_ = 0;
    stopAhead_ = false;
    aheadThread_ = std::thread([this] { AheadWorker(); });
}

void CCipherDisk::StopAhead() {
    {
        std::lock_guard<std::mutex> lock(aheadMutex_);
        stopAhead_ = true;
    }
    aheadQueued_.notify_all();
    if (aheadThread_.joinable()) aheadThread_.join();
    // The windows hold plaintext.
    for (Window& w : windows_) {
        if (!w.data.empty()) OPENSSL_cleanse(w.data.data(), w.data.size());
        w = Window{};
    }
}

void CCipherDisk::AheadWorker() {
    std::unique_lock<std::mutex> lock(aheadMutex_);
    for (;;) {
        Window* next = nullptr;
        aheadQueued_.wait(lock, [&] {
            if (stopAhead_) return true;
            next = nullptr;
            for (Window& w : windows_) {
                if (w.state == WindowState::Queued && (!next || w.first < next->first)) next = &w;
            }
            return next != nullptr;
        });
        if (stopAhead_) return;
        next->state = WindowState::Filling;
        next->stale = false;
        const uint64_t first = next->first;
        const size_t count = next->count;
        uint8_t* data = next->data.data();
        lock.unlock();
        // The window is this thread's alone while it is filling.
        int rc = PreadAll(fd_, data, count * kSectorSize, kDataOffset + first * kSectorSize);
        if (rc == 0) rc = CryptSectors(data, data, first, count, false);
        lock.lock();
        next->state = rc == 0 && !next->stale ? WindowState::Ready : WindowState::Empty;
        aheadDone_.notify_all();
    }
}

bool CCipherDisk::ReadAhead(uint64_t first, uint64_t last, uint8_t* out) {
    std::unique_lock<std::mutex> lock(aheadMutex_);
    bool copied = false;
    for (Window& w : windows_) {
        if (!w.Holds(first, last)) continue;
        aheadDone_.wait(lock, [&] {
            return !w.Holds(first, last) ||
                   (w.state != WindowState::Queued && w.state != WindowState::Filling);
        });
        if (w.Holds(first, last) && w.state == WindowState::Ready) {
            std::memcpy(out, w.data.data() + (first - w.first) * kSectorSize,
                        (last - first + 1) * kSectorSize);
            copied = true;
        }
        break;
    }
    // A few reads in a row before the worker starts: mkntfs and ntfs-3g's metadata reads
    // touch neighbouring sectors now and then, and a window decrypted for nothing costs time.
    sequentialRun_ = first == nextExpected_ ? sequentialRun_ + 1 : 0;
    nextExpected_ = last + 1;
    if (sequentialRun_ >= kAheadAfterReads) ScheduleAhead(last + 1);
    return copied;
}

void CCipherDisk::ScheduleAhead(uint64_t next) {
    const uint64_t sectors = diskSize_ / kSectorSize;
    if (next >= sectors) return;
    // Wanted: the window from next on and the one right after it.
    uint64_t wanted[2] = {next, next + std::min<uint64_t>(kAheadSectors, sectors - next)};
    for (const Window& w : windows_) {
        if (w.Holds(next, next)) wanted[1] = w.first + w.count;
    }
    auto isWanted = [&](const Window& w) {
        return w.Holds(wanted[0], wanted[0]) || w.Holds(wanted[1], wanted[1]);
    };
    bool queued = false;
    for (const uint64_t start : wanted) {
        if (start >= sectors || std::any_of(windows_.begin(), windows_.end(),
                                            [&](const Window& w) { return w.Holds(start, start); }))
            continue;
        for (Window& w : windows_) {
            // A filling window is the worker's until it is done.
            if (w.state == WindowState::Filling || isWanted(w)) continue;
            w.first = start;
            w.count = static_cast<size_t>(std::min<uint64_t>(kAheadSectors, sectors - start));
            w.state = WindowState::Queued;
            w.stale = false;
            queued = true;
            break;
        }
    }
    if (queued) aheadQueued_.notify_all();
}

void CCipherDisk::DropAhead(uint64_t first, uint64_t last) {
    std::lock_guard<std::mutex> lock(aheadMutex_);
    bool dequeued = false;
    for (Window& w : windows_) {
        if (w.state == WindowState::Empty || last < w.first || first >= w.first + w.count) continue;
        if (w.state == WindowState::Filling) {
            w.stale = true;  // it may have read the container before the write reached it
        } else {
            dequeued = dequeued || w.state == WindowState::Queued;
            w.state = WindowState::Empty;
        }
    }
    // Only a reader waiting for a queued window needs to hear of it; waking anyone on every
    // write would cost a context switch per write.
    if (dequeued) aheadDone_.notify_all();
}

uint32_t CCipherDisk::Open(const std::string& hostPath, uint64_t containerSize,
                           const std::array<uint8_t, 32>& keyTag,
                           const std::array<uint8_t, 32>& password) {
    Close();
    if (containerSize <= kDataOffset || containerSize % kSectorSize != 0)
        return kErrorInvalidParameter;
    const int fd = open(hostPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return WinErrorFromErrno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < containerSize) {
        close(fd);
        return kErrorInvalidParameter;
    }

    uint8_t header[kHeaderSize];
    uint8_t wrapKey[32];
    uint32_t result = 0;
    if (PreadAll(fd, header, sizeof header, 0) != 0) {
        result = kErrorIoDevice;
    } else if (std::all_of(header, header + sizeof header, [](uint8_t b) { return b == 0; })) {
        // A fresh container: its first open makes the volume key.
        std::memcpy(header + kMagicOffset, kMagic, sizeof kMagic);
        PutU32(header + kVersionOffset, kVersion);
        PutU32(header + kKdfOffset, kKdfScrypt);
        PutU32(header + kLogNOffset, kLogN);
        PutU32(header + kROffset, kR);
        PutU32(header + kPOffset, kP);
        if (RAND_bytes(header + kSaltOffset, kSaltSize) != 1 ||
            RAND_bytes(header + kNonceOffset, kNonceSize) != 1 ||
            RAND_priv_bytes(volumeKey_.data(), volumeKey_.size()) != 1) {
            result = kErrorNotEnoughMemory;
        } else {
            // The disk works with the new key at once; deriving the wrapping key (the dearest
            // step of creating a box) runs beside the format's sector pass, and every flush
            // waits for the header, so it is in the container before anything counts as
            // written.
            std::array<uint8_t, kHeaderSize> fresh;
            std::memcpy(fresh.data(), header, kHeaderSize);
            headerWritten_ = std::async(
                std::launch::async, [this, fresh, tag = keyTag, secret = password, fd]() mutable {
                    uint8_t key[32];
                    int rc = 0;
                    if (!DeriveWrapKey(fresh.data(), tag, secret, key) ||
                        !WrapKey(fresh.data(), key, volumeKey_.data()))
                        rc = -ENOMEM;
                    else
                        rc = PwriteAll(fd, fresh.data(), fresh.size(), 0);
                    OPENSSL_cleanse(key, sizeof key);
                    OPENSSL_cleanse(tag.data(), tag.size());
                    OPENSSL_cleanse(secret.data(), secret.size());
                    return rc;
                });
            headerResult_ = 0;
        }
    } else if (std::memcmp(header + kMagicOffset, kMagic, sizeof kMagic) != 0 ||
               GetU32(header + kVersionOffset) != kVersion ||
               GetU32(header + kKdfOffset) != kKdfScrypt) {
        result = kErrorInvalidParameter;
    } else if (!DeriveWrapKey(header, keyTag, password, wrapKey) ||
               !UnwrapKey(header, wrapKey, volumeKey_.data())) {
        result = kErrorAccessDenied;  // the key fields do not open this container
    }
    OPENSSL_cleanse(wrapKey, sizeof wrapKey);
    if (result != 0) {
        OPENSSL_cleanse(volumeKey_.data(), volumeKey_.size());
        close(fd);
        return result;
    }
    // Reads reach the daemon one request at a time and uncached (direct I/O): a wide read-ahead
    // on the container keeps the disk busy while the cipher and ntfs-3g work.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    diskSize_ = containerSize - kDataOffset;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    StartAhead();
    return 0;
}

int CCipherDisk::CryptSectors(const uint8_t* in, uint8_t* out, uint64_t firstSector, size_t count,
                              bool encrypt) {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_xts(), nullptr, volumeKey_.data(), nullptr,
                                  encrypt ? 1 : 0) != 1)
        return -EIO;
    for (size_t i = 0; i < count; ++i) {
        uint8_t tweak[16] = {};
        const uint64_t sector = firstSector + i;
        std::memcpy(tweak, &sector, sizeof sector);  // little-endian sector number
        const uint8_t* from = in + i * kSectorSize;
        uint8_t* to = out + i * kSectorSize;
        // A sector never written (the container is sparse) reads as zeros, as a new disk does.
        if (!encrypt && from[0] == 0 && std::memcmp(from, from + 1, kSectorSize - 1) == 0) {
            if (to != from) std::memset(to, 0, kSectorSize);
            continue;
        }
        int n = 0;
        if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, tweak, -1) != 1 ||
            EVP_CipherUpdate(ctx.get(), to, &n, from, kSectorSize) != 1)
            return -EIO;
    }
    return 0;
}

std::mutex& CCipherDisk::SectorLock(uint64_t sector) {
    return sectorLocks_[sector % sectorLocks_.size()];
}

int CCipherDisk::Read(uint64_t offset, void* buffer, size_t length) {
    if (fd_ < 0) return -EIO;
    if (offset >= diskSize_) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, diskSize_ - offset));
    if (length == 0) return 0;
    const uint64_t first = offset / kSectorSize;
    const uint64_t last = (offset + length - 1) / kSectorSize;
    const size_t count = static_cast<size_t>(last - first + 1);
    if (offset % kSectorSize == 0 && length % kSectorSize == 0) {
        // Whole sectors (ntfs-3g's data reads): decrypted where they land.
        auto* out = static_cast<uint8_t*>(buffer);
        if (ReadAhead(first, last, out)) return 0;
        const int rc = PreadAll(fd_, out, length, kDataOffset + offset);
        return rc != 0 ? rc : CryptSectors(out, out, first, count, false);
    }
    thread_local std::vector<uint8_t> span;
    span.resize(count * kSectorSize);
    int rc = PreadAll(fd_, span.data(), span.size(), kDataOffset + first * kSectorSize);
    if (rc == 0) rc = CryptSectors(span.data(), span.data(), first, count, false);
    if (rc == 0) std::memcpy(buffer, span.data() + (offset - first * kSectorSize), length);
    return rc;
}

int CCipherDisk::Write(uint64_t offset, const void* data, size_t length) {
    if (fd_ < 0) return -EIO;
    if (offset > diskSize_ || length > diskSize_ - offset) return -ENOSPC;
    if (length == 0) return 0;
    const uint64_t first = offset / kSectorSize;
    const uint64_t last = (offset + length - 1) / kSectorSize;
    const size_t count = static_cast<size_t>(last - first + 1);
    const size_t head = static_cast<size_t>(offset - first * kSectorSize);
    const size_t tail = static_cast<size_t>((last + 1) * kSectorSize - (offset + length));
    thread_local std::vector<uint8_t> span;
    span.resize(count * kSectorSize);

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
    auto readSector = [&](uint64_t sector, uint8_t* into) {
        const int rc = PreadAll(fd_, into, kSectorSize, kDataOffset + sector * kSectorSize);
        return rc != 0 ? rc : CryptSectors(into, into, sector, 1, false);
    };
    int rc = 0;
    if (head != 0) rc = readSector(first, span.data());
    if (rc == 0 && tail != 0 && (last != first || head == 0))
        rc = readSector(last, span.data() + (count - 1) * kSectorSize);
    if (rc != 0) return rc;
    // Whole sectors are encrypted straight from the caller's data; only the partial edge
    // sectors go through their patched plaintext.
    const auto* in = static_cast<const uint8_t*>(data);
    if (head != 0 || (count == 1 && tail != 0)) {
        std::memcpy(span.data() + head, in, std::min(length, kSectorSize - head));
        rc = CryptSectors(span.data(), span.data(), first, 1, true);
    } else {
        rc = CryptSectors(in, span.data(), first, 1, true);
    }
    if (rc == 0 && count > 2) {
        const size_t inner = kSectorSize - head;  // the caller's bytes before the second sector
        rc = CryptSectors(in + inner, span.data() + kSectorSize, first + 1, count - 2, true);
    }
    if (rc == 0 && count > 1) {
        uint8_t* lastSector = span.data() + (count - 1) * kSectorSize;
        const size_t lastBytes = kSectorSize - tail;  // the caller's bytes in the last sector
        if (tail != 0) {
            std::memcpy(lastSector, in + length - lastBytes, lastBytes);
            rc = CryptSectors(lastSector, lastSector, last, 1, true);
        } else {
            rc = CryptSectors(in + length - kSectorSize, lastSector, last, 1, true);
        }
    }
    if (rc == 0) rc = PwriteAll(fd_, span.data(), span.size(), kDataOffset + first * kSectorSize);
    // After the container has the new sectors: a window filled from now on reads them.
    DropAhead(first, last);
    return rc;
}

int CCipherDisk::ZeroAll(const std::function<void(uint32_t)>& progress) {
    if (fd_ < 0) return -EIO;
    struct DropWhenDone {
        CCipherDisk* disk;
        ~DropWhenDone() { disk->DropAhead(0, UINT64_MAX - 1); }
    } drop{this};
    const uint64_t sectors = diskSize_ / kSectorSize;
    const size_t perChunk = kZeroChunk / kSectorSize;
    auto chunkAt = [&](uint64_t sector) {
        return static_cast<size_t>(std::min<uint64_t>(perChunk, sectors - sector));
    };
    auto encryptZeros = [this](uint8_t* buffer, uint64_t sector, size_t count) {
        std::memset(buffer, 0, count * kSectorSize);
        return CryptSectors(buffer, buffer, sector, count, true);
    };
    // The pass goes past the host's page cache where the file system allows it: the bytes
    // travel to the disk once, without a copy into cached pages that the flush must then write
    // out, and the CPU that copy would take is left to the cipher.
    const int direct =
        open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    struct CloseWhenDone {
        int fd;
        ~CloseWhenDone() {
            if (fd >= 0) close(fd);
        }
    } closeDirect{direct};
    int out = direct >= 0 ? direct : fd_;
    // The next chunk is encrypted while this one is written, so the cipher's time hides
    // behind the disk's. Direct writes need aligned memory.
    struct FreeAligned {
        void operator()(uint8_t* p) const { std::free(p); }
    };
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
        if (rc == -EINVAL && out != fd_) {
            out = fd_;  // the file system refuses direct writes after all
            rc = PwriteAll(out, buffers[current].get(), count * kSectorSize, at);
        }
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
    std::lock_guard<std::mutex> lock(headerMutex_);
    if (headerWritten_.valid()) headerResult_ = headerWritten_.get();
    return headerResult_;
}

int CCipherDisk::Flush() {
    if (fd_ < 0) return 0;
    const int header = WaitForHeader();
    if (fsync(fd_) != 0) return -errno;
    return header;
}

int CCipherDisk::Close() {
    int rc = 0;
    if (fd_ >= 0) {
        StopAhead();
        rc = Flush();
        close(fd_);
        fd_ = -1;
    }
    headerResult_ = 0;
    OPENSSL_cleanse(volumeKey_.data(), volumeKey_.size());
    diskSize_ = 0;
    return rc;
}
