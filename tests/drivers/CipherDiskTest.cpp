/*
 * Exercises CCipherDisk, which opens a container file under a name field and a password field,
 * writes two header copies (at 0 and at kBackupHeaderOffset) while keeping the 64-byte check block
 * at 448, and serves an encrypted disk that begins at kDataOffset. Each CipherDiskTest case starts
 * from a container that SetUp builds under KESTROVA_TEST_ROOT and opens it through Held(). Results
 * are checked both through Read and by reading the container's bytes directly. FuseDiskTest serves
 * the same disk as one file under a FUSE mount, so the kernel's page cache sits between writes and
 * the container. ChangeContainerPassword and ParseOpenRequest are checked on that container and on
 * hand-built request bytes; Open, the change and the parse return 0 or a numeric code, while Read
 * and Write return 0 or a negative errno.
 */
#include "CipherDisk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FuseDisk.h"
#include "HeaderCopies.h"
#include "OpenRequest.h"
#include "platform/VdiskInterface.h"

namespace {

// 4 MiB = 4194304 bytes; the disk served from it is smaller by kDataOffset.
constexpr uint64_t kContainerSize = 4 * 1024 * 1024;

// A container as its caller hands it over: a descriptor open for reading and writing, held
// until the end of the statement that uses it.
struct HeldContainer {
    // Open takes ownership through the CUniqueFd conversion, which moves the descriptor out. The
    // ContainerIdentity conversion reads the descriptor without taking it. The temporary from
    // Held() lives until the end of the full statement.
    CUniqueFd fd;
    std::string name;
    operator CUniqueFd() { return std::move(fd); }
    operator ContainerIdentity() const { return {fd.Get(), name}; }
};

// Read and write, because opening a fresh container writes its header into the file it is handed.
HeldContainer Held(const std::string& path) {
    return {CUniqueFd(open(path.c_str(), O_RDWR | O_CLOEXEC)), path};
}

// Copies the text into 32 zeroed bytes, so "pw" becomes 'p', 'w' and thirty zeros. The refusals of
// "Secret" and "Other" below show that both fields count byte for byte.
std::array<uint8_t, 32> Field(const char* text) {
    std::array<uint8_t, 32> field{};
    std::memcpy(field.data(), text, std::strlen(text));
    return field;
}

class CipherDiskTest : public ::testing::Test {
protected:
    // Every test starts from a sparse container with only the check block written.
    void SetUp() override {
        m_path = std::string(std::getenv("KESTROVA_TEST_ROOT")) + "/box.kva";
        MakeContainer(false);
    }
    // A new container as the manager leaves it: sparse, or written out as zeros (a copy).
    void MakeContainer(bool writtenOut) {
        std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
        if (writtenOut) {
            const std::string zeros(kContainerSize, '\0');
            file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        file.seekp(448);
        file.write(m_checkBlock, 64);
        file.seekp(kContainerSize - 1);
        file.put('\0');
    }
    // Opens for input and output without truncating, so only the given bytes change.
    void Patch(size_t offset, const std::string& bytes) {
        std::fstream file(m_path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string ReadContainer() {
        std::ifstream file(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::string m_path;
    // 64 characters plus the string's terminator; only the 64 characters are written and compared.
    const char m_checkBlock[65] =
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
};

TEST_F(CipherDiskTest, FreshContainerGetsHeaderAndOnlyTheRightKeyOpensIt) {
    CCipherDisk disk;
    ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("secret")),
              0u);
    // Disk offsets count from kDataOffset in the container, so the usable size is what remains
    // after it.
    EXPECT_EQ(disk.DiskSize(), kContainerSize - CCipherDisk::kDataOffset);
    const std::string text = "a line of plain text that must never reach the container";
    // Offset 12345 is not sector aligned, so this write also updates part of a sector.
    ASSERT_EQ(disk.Write(12345, text.data(), text.size()), 0);
    // The header is written beside the first writes; a flush waits for it.
    ASSERT_EQ(disk.Flush(), 0);
    {
        // An independent second opener must see the data, which shows that the header and the
        // encrypted sectors reached the file.
        CCipherDisk second;
        ASSERT_EQ(
            second.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("secret")),
            0u);
        std::string back(text.size(), '\0');
        ASSERT_EQ(second.Read(12345, back.data(), back.size()), 0);
        EXPECT_EQ(back, text);
    }
    ASSERT_EQ(disk.Close(), 0);

    const std::string container = ReadContainer();
    // A header now fills the start, which was a hole before the open.
    EXPECT_NE(container.substr(0, 8), std::string(8, '\0'));
    // The manager tells a container by what the driver writes here.
    EXPECT_TRUE(IsDriverHeader(reinterpret_cast<const uint8_t*>(container.data())));
    EXPECT_EQ(container.substr(448, 64), std::string(m_checkBlock, 64));
    // The backup copy is the primary's 512 bytes exactly.
    EXPECT_EQ(container.substr(kBackupHeaderOffset, 512), container.substr(0, 512));
    // The plain text appears nowhere in the file.
    EXPECT_EQ(container.find("plain text"), std::string::npos);

    // Only the password's case differs, and the key is refused with 5.
    EXPECT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("Secret")),
              5u);
    // A different name field with the right password is refused the same way.
    EXPECT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Other"), Field("secret")), 5u);
    EXPECT_EQ(ReadContainer(), container);  // a refused key changes nothing

    // A closed disk object can be opened again.
    ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("secret")),
              0u);
    std::string back(text.size(), '\0');
    ASSERT_EQ(disk.Read(12345, back.data(), back.size()), 0);
    EXPECT_EQ(back, text);
}

TEST_F(CipherDiskTest, UnalignedWritesAgreeWithAPlainImage) {
    CCipherDisk disk;
    ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")), 0u);
    // The model holds the expected first 64 KiB. Reading all of it back after each write catches
    // damage to untouched bytes around a partial sector, not only to the written ones.
    std::vector<uint8_t> model(64 * 1024, 0);
    // A fixed seed, so a failure repeats.
    std::mt19937 random(7);
    struct Piece {
        uint64_t offset;
        size_t length;
    };
    // Within one sector, across one boundary, across several, whole aligned sectors.
    const Piece pieces[] = {{1, 1},         {4090, 12}, {100, 9000}, {8192, 4096}, {511, 1},
                            {20000, 30000}, {4095, 2},  {0, 65536},  {33, 7}};
    for (const auto& piece : pieces) {
        std::vector<uint8_t> data(piece.length);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        ASSERT_EQ(disk.Write(piece.offset, data.data(), data.size()), 0);
        std::memcpy(model.data() + piece.offset, data.data(), data.size());
        std::vector<uint8_t> back(model.size());
        ASSERT_EQ(disk.Read(0, back.data(), back.size()), 0);
        ASSERT_EQ(back, model) << "after writing " << piece.length << " at " << piece.offset;
    }
    uint8_t byte = 0;
    // One byte at DiskSize() lies past the end, so the write is refused with the negative errno
    // -ENOSPC.
    EXPECT_EQ(disk.Write(disk.DiskSize(), &byte, 1), -ENOSPC);
}

// Eight threads write single bytes into the same sectors at the same time, two hundred times each.
TEST_F(CipherDiskTest, ConcurrentSmallWritesIntoOneSectorAllSurvive) {
    CCipherDisk disk;
    ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")), 0u);
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Each thread owns bytes t, t + 8, ... of the first two sectors.
                const uint64_t offset = static_cast<uint64_t>(t + 8 * (r % 1024));
                const uint8_t value = static_cast<uint8_t>(t + 1);
                ASSERT_EQ(disk.Write(offset, &value, 1), 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<uint8_t> back(8 * kRounds);
    ASSERT_EQ(disk.Read(0, back.data(), back.size()), 0);
    // Every byte must carry its owner's value; a 0 means a concurrent update to the same sector
    // was lost.
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], (i % 8) + 1) << "byte " << i;
}

TEST_F(CipherDiskTest, ZeroPassWritesEveryDataSectorAndKeepsTheCheckBlock) {
    CCipherDisk disk;
    ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")), 0u);
    std::vector<uint32_t> seen;
    // The callback receives percentages, and the last report must be 100.
    ASSERT_EQ(disk.ZeroAll([&](uint32_t percent) { seen.push_back(percent); }), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100u);
    // Filled with 1, so a Read that left bytes untouched would show.
    std::vector<uint8_t> back(disk.DiskSize(), 1);
    ASSERT_EQ(disk.Read(0, back.data(), back.size()), 0);
    EXPECT_EQ(std::count(back.begin(), back.end(), 0), static_cast<long>(back.size()));
    ASSERT_EQ(disk.Close(), 0);
    const std::string container = ReadContainer();
    // The check block survives the zero pass.
    EXPECT_EQ(container.substr(448, 64), std::string(m_checkBlock, 64));
    // Encrypted zeros, not zeros: the last data sector is no longer blank.
    EXPECT_NE(container.substr(container.size() - 4096), std::string(4096, '\0'));
}

// Sequential reads run ahead of the caller; writes into sectors already decrypted ahead (ready,
// or still being filled) must be seen by the next read, whole-sector writes and patched ones.
TEST_F(CipherDiskTest, ReadAheadNeverServesSectorsOlderThanTheLastWrite) {
    constexpr size_t kSector = CCipherDisk::kSectorSize;
    constexpr size_t kChunk = 32 * kSector;  // ntfs-3g's usual read
    // Two rounds, each on a fresh disk: with settle, the read-ahead finishes before the writes;
    // without it, the writes race the filling.
    for (const bool settle : {true, false}) {
        CCipherDisk disk;
        ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")),
                  0u);
        std::vector<uint8_t> model(disk.DiskSize());
        std::mt19937 random(settle ? 11 : 12);
        for (auto& b : model) b = static_cast<uint8_t>(random());
        // The whole disk holds a random pattern, so any stale sector differs from the model.
        ASSERT_EQ(disk.Write(0, model.data(), model.size()), 0);
        std::vector<uint8_t> back(kChunk);
        // Three sequential chunk reads, covering sectors 0 to 95, start the read-ahead past them.
        for (size_t offset = 0; offset < 3 * kChunk; offset += kChunk)
            ASSERT_EQ(disk.Read(offset, back.data(), kChunk), 0);
        // Let the windows fill completely, or write while they are filling.
        if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        struct Piece {
            uint64_t offset;
            size_t length;
        };
        const Piece pieces[] = {{100 * kSector, kSector},           // first window, whole sector
                                {400 * kSector + 17, 5},            // second window, patched
                                {3 * kChunk, 2 * kSector},          // the very next read
                                {3 * kChunk + 8 * kChunk - 3, 9}};  // across the windows' seam
        for (const auto& piece : pieces) {
            std::vector<uint8_t> data(piece.length);
            for (auto& b : data) b = static_cast<uint8_t>(random());
            ASSERT_EQ(disk.Write(piece.offset, data.data(), data.size()), 0);
            std::memcpy(model.data() + piece.offset, data.data(), data.size());
        }
        // Continues the same sequential run from 3 × kChunk. Only whole chunks are compared, so a
        // shorter tail is skipped.
        for (size_t offset = 3 * kChunk; offset + kChunk <= model.size(); offset += kChunk) {
            ASSERT_EQ(disk.Read(offset, back.data(), kChunk), 0);
            ASSERT_EQ(0, std::memcmp(back.data(), model.data() + offset, kChunk))
                << "stale data at " << offset << (settle ? " (windows ready)" : "");
        }
        ASSERT_EQ(disk.Close(), 0);
    }
}

// One thread reads the disk sequentially over and over while another rewrites single sectors
// with rising versions: a sector read after its write returned never shows an older version.
TEST_F(CipherDiskTest, ReadAheadSeesWritesFinishedOnAnotherThread) {
    constexpr size_t kSector = CCipherDisk::kSectorSize;
    constexpr size_t kChunk = 32 * kSector;
    CCipherDisk disk;
    ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")), 0u);
    // Whole sectors only; a remainder of less than one sector is never written or read here.
    const size_t sectors = disk.DiskSize() / kSector;
    std::vector<uint8_t> zeros(disk.DiskSize(), 0);
    // Zeros everywhere first, so every sector starts as a uniform version 0.
    ASSERT_EQ(disk.Write(0, zeros.data(), zeros.size()), 0);
    // done[s] is the last version whose Write has returned, and it is published only after the
    // call.
    std::vector<std::atomic<uint8_t>> done(sectors);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::mt19937 random(5);
        std::vector<uint8_t> versions(sectors, 0);
        std::vector<uint8_t> data(kSector);
        while (!stop) {
            const size_t s = random() % sectors;
            // Capped at 255 so the version never wraps to 0, which would look older.
            if (versions[s] == 255) continue;
            std::memset(data.data(), ++versions[s], kSector);
            ASSERT_EQ(disk.Write(s * kSector, data.data(), kSector), 0);
            done[s] = versions[s];
        }
    });
    std::vector<uint8_t> back(kChunk);
    std::vector<uint8_t> before(kChunk / kSector);
    size_t stale = 0;
    for (int pass = 0; pass < 40; ++pass) {
        for (size_t offset = 0; offset + kChunk <= disk.DiskSize(); offset += kChunk) {
            const size_t first = offset / kSector;
            // The snapshot is taken before the read: every version published by then must be
            // visible in it.
            for (size_t i = 0; i < before.size(); ++i) before[i] = done[first + i];
            ASSERT_EQ(disk.Read(offset, back.data(), kChunk), 0);
            for (size_t i = 0; i < before.size(); ++i) {
                const uint8_t* sector = back.data() + i * kSector;
                // A sector rewritten during this very read may be either version, or torn.
                if (std::memcmp(sector, sector + 1, kSector - 1) != 0) continue;
                // A uniform sector below its snapshot is an older version served after the newer
                // write had returned.
                if (sector[0] < before[i]) ++stale;
            }
        }
    }
    stop = true;
    writer.join();
    // No stale sector in 40 full passes.
    EXPECT_EQ(stale, 0u);
}

// The cost comes from the container: a header asking for any other key derivation than the
// driver's own is refused before deriving anything, however dear it would be.
TEST_F(CipherDiskTest, HeaderWithAnotherKeyDerivationIsRefusedAtOnce) {
    {
        // A proper header is written first, so only the cost fields differ from what the driver
        // wrote.
        CCipherDisk disk;
        ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")),
                  0u);
        ASSERT_EQ(disk.Close(), 0);
    }
    // Every entry differs from 14, 8, 1 in at least one field, the cheaper 10/8/1 and the all-zero
    // entry included, so a lower cost is refused just like a higher one.
    struct Cost {
        uint32_t logN, r, p;
    };
    // log2 N, r and p lie at 16, 20 and 24; the driver writes 14, 8, 1.
    const Cost costs[] = {{20, 16, 4},  // 2 GiB, several seconds each
                          {31, 0xFFFFFFFF, 0xFFFFFFFF},
                          {15, 8, 1},
                          {14, 9, 1},
                          {14, 8, 2},
                          {10, 8, 1},
                          {0, 0, 0}};
    for (const Cost& cost : costs) {
        SCOPED_TRACE(std::to_string(cost.logN) + "/" + std::to_string(cost.r) + "/" +
                     std::to_string(cost.p));
        std::string fields(12, '\0');
        // The three values go in host byte order as 12 bytes at offset 16.
        std::memcpy(fields.data(), &cost, sizeof cost);
        Patch(16, fields);
        Patch(kBackupHeaderOffset + 16, fields);  // a crafted container crafts both copies
        const std::string before = ReadContainer();
        rusage usage{};
        // On Linux ru_maxrss is the process's peak resident size in KiB, so the limit of 64 × 1024
        // allows 64 MiB of growth.
        getrusage(RUSAGE_SELF, &usage);
        const long peakBefore = usage.ru_maxrss;
        const auto start = std::chrono::steady_clock::now();
        CCipherDisk disk;
        // 1392 is the code this refused header gives.
        EXPECT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")),
                  1392u);
        // Refused within a second, so nothing was derived at the requested cost.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        getrusage(RUSAGE_SELF, &usage);
        EXPECT_LT(usage.ru_maxrss - peakBefore, 64 * 1024) << "KiB more at the peak";
        // The refusal writes nothing.
        EXPECT_EQ(ReadContainer(), before);
    }
}

// Both header copies of zeros mean a new container only while the data area's edges, where
// every file system writes, are blank too; otherwise keying it afresh would lose the volume.
TEST_F(CipherDiskTest, ZeroedHeaderCountsAsFreshOnlyInFrontOfBlankData) {
    // writtenOut picks a sparse file or one with zeros written out. dataAt is the disk offset
    // written before the headers were zeroed, and expected is the code Open must return.
    struct Case {
        const char* what;
        bool writtenOut;
        int64_t dataAt;  // where the disk was written before the header was zeroed; -1: never
        uint32_t expected;
    };
    // The disk offset of the last 4096-byte sector of the data area.
    const uint64_t lastSector = kContainerSize - CCipherDisk::kDataOffset - 4096;
    // In the first case no header was ever written and the zeros are written out, and the
    // container still counts as fresh; blank means zero bytes, whether hole or not.
    const Case cases[] = {
        {"copied without holes", true, -1, 0},
        {"data in the first MiB", false, 4096, 1392},
        {"data in the last MiB", true, static_cast<int64_t>(lastSector), 1392},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeContainer(c.writtenOut);
        if (c.dataAt >= 0) {
            CCipherDisk disk;
            ASSERT_EQ(
                disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")), 0u);
            const std::string text = "a file system's own bytes";
            ASSERT_EQ(disk.Write(static_cast<uint64_t>(c.dataAt), text.data(), text.size()), 0);
            ASSERT_EQ(disk.Close(), 0);
            // Both copies are zeroed over kHeaderSize bytes, while the written data stays in
            // place.
            Patch(0, std::string(CCipherDisk::kHeaderSize, '\0'));
            Patch(kBackupHeaderOffset, std::string(CCipherDisk::kHeaderSize, '\0'));
        }
        const std::string before = ReadContainer();
        CCipherDisk disk;
        EXPECT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")),
                  c.expected);
        ASSERT_EQ(disk.Close(), 0);
        // A refused open leaves the file exactly as it was.
        if (c.expected != 0) {
            EXPECT_EQ(ReadContainer(), before);
        } else {
            // Opened as fresh, the container was keyed, and the same key opens it again.
            EXPECT_NE(ReadContainer().substr(0, 8), std::string(8, '\0'));  // keyed now
            EXPECT_EQ(
                disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")), 0u);
        }
    }
}

// The disk served through FUSE, where the kernel caches its pages and writes them back later.
class FuseDiskTest : public CipherDiskTest {
protected:
    // The test fails, rather than being skipped, when /dev/fuse is missing. The mkdir result is
    // not checked, so a mount point left from earlier is reused.
    void SetUp() override {
        CipherDiskTest::SetUp();
        ASSERT_EQ(access("/dev/fuse", R_OK | W_OK), 0) << "the disk tests need /dev/fuse";
        m_mountPoint = std::string(std::getenv("KESTROVA_TEST_ROOT")) + "/raw";
        mkdir(m_mountPoint.c_str(), 0700);
        ASSERT_EQ(m_disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")),
                  0u);
        // The FUSE layer serves m_disk, and the file kFileName under the mount reads as the whole
        // disk.
        ASSERT_EQ(m_fuse.Start(m_mountPoint, m_disk), 0u);
        m_file = open((m_mountPoint + "/" + CFuseDisk::kFileName).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(m_file, 0);
        m_pattern.resize(m_disk.DiskSize());
        // Seed 5 fills one DiskSize of pattern.
        std::mt19937 random(5);
        for (auto& b : m_pattern) b = static_cast<uint8_t>(random());
    }
    // Skips the close when a test already closed the file and set m_file to -1.
    void TearDown() override {
        if (m_file >= 0) close(m_file);
        m_fuse.Stop();
        m_disk.Close();
    }
    // The disk as the container holds it, read by a second opener past the mount.
    std::vector<uint8_t> ContainerDisk() {
        // Opens the container with its own descriptor, outside the mount and its page cache, so it
        // shows only what reached the file.
        CCipherDisk second;
        EXPECT_EQ(second.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")),
                  0u);
        std::vector<uint8_t> bytes(second.DiskSize());
        EXPECT_EQ(second.Read(0, bytes.data(), bytes.size()), 0);
        return bytes;
    }
    std::vector<uint8_t> ReadThroughMount() {
        // Reads through the mount, so the kernel's cache may serve it.
        std::vector<uint8_t> bytes(m_pattern.size());
        EXPECT_EQ(pread(m_file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    std::string m_mountPoint;
    CCipherDisk m_disk;
    CFuseDisk m_fuse;
    int m_file = -1;
    std::vector<uint8_t> m_pattern;
};

// What the kernel still caches is written when the disk is synced or stopped, also while a
// writer still holds the disk open (a forced close); the times the kernel sets on an fsync are
// taken.
TEST_F(FuseDiskTest, SyncAndStopWriteWhatTheKernelCaches) {
    // The fsync round comes first, because after the stop round the mount is gone.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "fsync");
        // Every byte changes in each round, so the container cannot already match.
        for (auto& b : m_pattern) b = static_cast<uint8_t>(b + 1);
        ASSERT_EQ(pwrite(m_file, m_pattern.data(), m_pattern.size(), 0),
                  static_cast<ssize_t>(m_pattern.size()));
        // nullptr sets both times to now, giving the next fsync a time update to carry.
        EXPECT_EQ(futimens(m_file, nullptr), 0);
        if (stop) {
            // The unmount ends the connection only once the last opener has gone (in the
            // daemon, ntfs-3g is gone by then): the writer lets go while the stop waits.
            std::thread writer([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                close(m_file);
            });
            // Blocks until the writer closes the file after 500 ms.
            m_fuse.Stop();
            writer.join();
            // Already closed by the writer, so TearDown must not close it again.
            m_file = -1;
        } else {
            ASSERT_EQ(fsync(m_file), 0);
        }
        // The second opener sees the pattern only if the cached writes reached the container.
        EXPECT_TRUE(ContainerDisk() == m_pattern);
    }
}

// The format's sector pass writes the container beside the mount: dirty pages written back
// after it would undo it, clean ones would hide it.
TEST_F(FuseDiskTest, PassBesideTheMountIsNeitherUndoneNorHidden) {
    // The pattern now sits in the kernel's cache.
    ASSERT_EQ(pwrite(m_file, m_pattern.data(), m_pattern.size(), 0),
              static_cast<ssize_t>(m_pattern.size()));
    ASSERT_TRUE(ReadThroughMount() == m_pattern);
    // The first drop writes dirty pages back before the pass, so none of them is written over the
    // zeros later.
    ASSERT_EQ(m_fuse.DropCache(), 0);
    // ZeroAll writes the container directly, beside the mount.
    ASSERT_EQ(m_disk.ZeroAll(nullptr), 0);
    // The second drop discards the clean pages that would still show the pattern.
    ASSERT_EQ(m_fuse.DropCache(), 0);
    const std::vector<uint8_t> zeros(m_pattern.size(), 0);
    EXPECT_TRUE(ReadThroughMount() == zeros);
    close(m_file);
    m_file = -1;
    // Stopped after the file is closed; the container must then hold the zeros too.
    m_fuse.Stop();
    EXPECT_TRUE(ContainerDisk() == zeros);
}

// A check block with every byte set to fill.
CheckBlockBytes CheckBlockOf(char fill) {
    CheckBlockBytes block;
    block.fill(static_cast<uint8_t>(fill));
    return block;
}

TEST_F(CipherDiskTest, PasswordChangeRewrapsTheKeyAndWritesOnlyTheHeaderCopies) {
    {
        CCipherDisk disk;
        ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("old")),
                  0u);
        // Data written under the old password shows that the volume key survives the change.
        ASSERT_EQ(disk.Write(12345, "kept", 4), 0);
        ASSERT_EQ(disk.Close(), 0);
    }
    const std::string before = ReadContainer();
    const CheckBlockBytes check = CheckBlockOf('n');
    // nullptr: no admission callback is given.
    ASSERT_EQ(ChangeContainerPassword(Held(m_path), kContainerSize, Field("Morvane"), Field("old"),
                                      Field("new"), check, nullptr),
              0u);
    const std::string after = ReadContainer();
    // Everything between the two copies and after the backup is untouched; only the two 512-byte
    // copies are rewritten.
    EXPECT_TRUE(after.substr(512, kBackupHeaderOffset - 512) ==
                before.substr(512, kBackupHeaderOffset - 512));
    EXPECT_TRUE(after.substr(kBackupHeaderOffset + 512) ==
                before.substr(kBackupHeaderOffset + 512));
    EXPECT_EQ(after.substr(kBackupHeaderOffset, 512), after.substr(0, 512));
    // The new check block replaces the old one in the primary's bytes 448..511.
    EXPECT_EQ(after.substr(448, 64), std::string(64, 'n'));
    EXPECT_NE(after.substr(0, 448), before.substr(0, 448));  // fresh salt and nonce

    CCipherDisk disk;
    // The old password is refused, and the new one opens the same data.
    EXPECT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("old")), 5u);
    ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("new")), 0u);
    char back[4] = {};
    ASSERT_EQ(disk.Read(12345, back, sizeof back), 0);
    EXPECT_EQ(std::string(back, 4), "kept");
    ASSERT_EQ(disk.Close(), 0);
    EXPECT_EQ(ReadContainer(), after);  // the new key opened the primary: nothing mended
}

TEST_F(CipherDiskTest, RefusedPasswordChangeWritesNothing) {
    {
        CCipherDisk disk;
        ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("old")),
                  0u);
        ASSERT_EQ(disk.Close(), 0);
    }
    struct Case {
        const char* what;
        std::string path;
        uint64_t size;
        const char* oldPassword;
        uint32_t admitted;
        uint32_t expected;
    };
    // The codes are 5 for a wrong old password, the callback's nonzero answer 32 returned as is,
    // and 87 for a stated size the file does not bear out. The callback receives the container's
    // device and inode numbers.
    const Case cases[] = {
        {"wrong old password", m_path, kContainerSize, "wrong", 0, 5},
        {"attached to a device", m_path, kContainerSize, "old", 32, 32},
        {"shorter than its size", m_path, 2 * kContainerSize, "old", 0, 87},
        {"no header copy in the first MiB", m_path, 1024 * 1024, "old", 0, 87},
    };
    // One snapshot serves all cases, because none of them may change a byte.
    const std::string before = ReadContainer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChangeContainerPassword(Held(c.path), c.size, Field("Morvane"),
                                          Field(c.oldPassword), Field("new"), CheckBlockOf('n'),
                                          [&c](dev_t, ino_t) { return c.admitted; }),
                  c.expected);
        EXPECT_EQ(ReadContainer(), before);
    }
    // A container never opened has no volume key to keep.
    MakeContainer(false);
    const std::string fresh = ReadContainer();
    // A container never opened has no header copy, so the change is refused with 87 and the file
    // stays as it was.
    EXPECT_EQ(ChangeContainerPassword(Held(m_path), kContainerSize, Field("Morvane"), Field("old"),
                                      Field("new"), CheckBlockOf('n'), nullptr),
              87u);
    EXPECT_EQ(ReadContainer(), fresh);
}

// A whole backup opens a box whose primary copy is damaged, and mends it; a damaged backup
// leaves the primary to open alone, as in a container from before the backup.
TEST_F(CipherDiskTest, EitherWholeCopyOpensTheBoxAndADamagedPrimaryIsMended) {
    const std::string garbage = "bytes that no header copy ever holds";
    struct Damage {
        uint64_t offset;
        std::string bytes;
    };
    struct Case {
        const char* what;
        std::vector<Damage> damages;
        uint32_t expected;
        bool mended;
    };
    // expected is Open's code, and mended says whether the primary is rewritten from the backup.
    // Offsets are container offsets. The last case zeroes only 448 bytes of each copy, and the
    // data written at 4096 keeps it from counting as fresh.
    const Case cases[] = {
        {"primary header zeroed", {{0, std::string(448, '\0')}}, 0, true},
        {"primary's wrapped key damaged", {{100, garbage}}, 0, true},
        {"primary's magic damaged", {{0, "XXXXXXXX"}}, 0, true},
        {"backup damaged", {{kBackupHeaderOffset + 100, garbage}}, 0, false},
        {"no backup (an older container)",
         {{kBackupHeaderOffset, std::string(512, '\0')}},
         0,
         false},
        {"both damaged", {{100, garbage}, {kBackupHeaderOffset + 100, garbage}}, 5, false},
        {"both zeroed in front of data",
         {{0, std::string(448, '\0')}, {kBackupHeaderOffset, std::string(448, '\0')}},
         1392,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new container keyed with pw that holds "inside" at disk offset
        // 4096.
        MakeContainer(false);
        {
            CCipherDisk disk;
            ASSERT_EQ(
                disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")), 0u);
            ASSERT_EQ(disk.Write(4096, "inside", 6), 0);
            ASSERT_EQ(disk.Close(), 0);
        }
        // The primary as written, for comparing a mended copy.
        const std::string whole = ReadContainer().substr(0, 512);
        for (const Damage& damage : c.damages) Patch(damage.offset, damage.bytes);
        const std::string damaged = ReadContainer();
        CCipherDisk disk;
        ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("pw")),
                  c.expected);
        // Where the open succeeds, the data must come through whichever copy opened it.
        if (c.expected == 0) {
            char back[6] = {};
            ASSERT_EQ(disk.Read(4096, back, sizeof back), 0);
            EXPECT_EQ(std::string(back, 6), "inside");
            ASSERT_EQ(disk.Close(), 0);
        }
        const std::string after = ReadContainer();
        if (c.mended) {
            // Mended: the primary is exactly as it was before the damage, and nothing past its 512
            // bytes changed, the backup included.
            EXPECT_EQ(after.substr(0, 512), whole);
            EXPECT_TRUE(after.substr(512) == damaged.substr(512));
        } else {
            // Otherwise not one byte changes, even when the open succeeded from an intact primary.
            EXPECT_TRUE(after == damaged);
        }
    }
}

// What a crash between the two writes of a change leaves opens with the old password (the
// primary) and with the new one (the backup), which completes the change.
TEST_F(CipherDiskTest, ChangeStoppedBetweenItsWritesOpensWithEitherPassword) {
    {
        CCipherDisk disk;
        ASSERT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("old")),
                  0u);
        ASSERT_EQ(disk.Write(4096, "inside", 6), 0);
        ASSERT_EQ(disk.Close(), 0);
    }
    // While KESTROVA_TEST_HEADER_PAUSE names a marker file, the test treats the marker's
    // appearance as the change pausing between its two header writes. It takes its snapshot then,
    // and removing the marker lets the change go on.
    const std::string marker = std::string(std::getenv("KESTROVA_TEST_ROOT")) + "/paused";
    setenv("KESTROVA_TEST_HEADER_PAUSE", marker.c_str(), 1);
    // A value the change is not expected to return, so a change that never set it fails the check.
    uint32_t changed = 0xFFFFFFFF;
    std::thread change([&] {
        changed = ChangeContainerPassword(Held(m_path), kContainerSize, Field("Morvane"),
                                          Field("old"), Field("new"), CheckBlockOf('n'), nullptr);
    });
    // Waits up to 1000 × 10 ms = 10 s for the pause to begin.
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string crashed = ReadContainer();
    std::filesystem::remove(marker);
    change.join();
    unsetenv("KESTROVA_TEST_HEADER_PAUSE");
    ASSERT_EQ(changed, 0u);
    // In the snapshot the backup is already new and the primary still old, so the backup is
    // written first.
    ASSERT_EQ(crashed.substr(448, 64), std::string(m_checkBlock, 64));
    ASSERT_EQ(crashed.substr(kBackupHeaderOffset + 448, 64), std::string(64, 'n'));

    {
        // The snapshot replaces the finished file, as if the change had stopped there.
        std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
        file.write(crashed.data(), static_cast<std::streamsize>(crashed.size()));
    }
    // Order matters here. The old password opens the primary and leaves it as it is; the new one
    // then opens only through the backup and rewrites the primary from it. The other way round,
    // the old password would already be gone.
    for (const char* password : {"old", "new"}) {
        SCOPED_TRACE(password);
        CCipherDisk disk;
        ASSERT_EQ(
            disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field(password)), 0u);
        char back[6] = {};
        ASSERT_EQ(disk.Read(4096, back, sizeof back), 0);
        EXPECT_EQ(std::string(back, 6), "inside");
        ASSERT_EQ(disk.Close(), 0);
    }
    const std::string finished = ReadContainer();
    // Both copies are equal again, so the change is complete.
    EXPECT_EQ(finished.substr(0, 512), finished.substr(kBackupHeaderOffset, 512));
    CCipherDisk disk;
    EXPECT_EQ(disk.Open(Held(m_path), m_path, kContainerSize, Field("Morvane"), Field("old")), 5u);
}

// Open requests, as the manager lays them out.
std::vector<uint8_t> Request(const std::string& name, size_t extra = 2) {
    // The name bytes, a zero terminator and extra spare bytes follow the fixed part; the buffer
    // starts zeroed, so the terminator and the spare bytes are zeros.
    std::vector<uint8_t> bytes(kOpenInfoNameOffset + name.size() + 1 + extra, 0);
    // The name field sits at 0 and a 32-digit password at 32, each 32 bytes wide.
    std::memcpy(bytes.data(), "Morvane", 7);
    std::memcpy(bytes.data() + 32, "12345678901234567890123456789012", 32);
    // 8 << 20 = 8388608, an 8 MiB container; the fields go in host byte order.
    const uint64_t size = 8 << 20;
    std::memcpy(bytes.data() + kOpenInfoSizeOffset, &size, 8);
    // The length does not count the terminator.
    const auto length = static_cast<uint16_t>(name.size());
    std::memcpy(bytes.data() + kOpenInfoNameLengthOffset, &length, 2);
    std::memcpy(bytes.data() + kOpenInfoNameOffset, name.data(), name.size());
    return bytes;
}

TEST(OpenRequestTest, EveryLengthIsChecked) {
    const std::string good = "\\??\\C:\\boxes\\a.kva";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t expected;
    };
    std::vector<Case> cases = {
        {"well formed", Request(good), 0},
        {"without the two spare bytes", Request(good, 0), 0},
        {"too short for the fixed part", std::vector<uint8_t>(76, 0), 87},
        {"name runs past the input",
         [&] {
             auto b = Request(good, 0);
             // With no spare bytes the last byte is the terminator, so dropping it leaves the
             // input ending at the name's last character.
             b.pop_back();
             return b;
         }(),
         87},
        {"name without its terminator",
         [&] {
             auto b = Request(good);
             // The terminator's place holds an x.
             b[kOpenInfoNameOffset + good.size()] = 'x';
             return b;
         }(),
         87},
        {"NUL inside the name",
         [&] {
             auto b = Request(good);
             // A zero at the name's seventh byte, before its stated length ends.
             b[kOpenInfoNameOffset + 6] = 0;
             return b;
         }(),
         87},
        {"length claims more than sent",
         [&] {
             auto b = Request(good);
             // 60000 is far beyond the bytes sent.
             const uint16_t huge = 60000;
             std::memcpy(b.data() + kOpenInfoNameLengthOffset, &huge, 2);
             return b;
         }(),
         87},
        {"no \\??\\ prefix", Request("C:\\boxes\\a.kva"), 87},
        {"name of 263 bytes fits the query reply",
         Request("\\??\\C:\\" + std::string(263 - 7, 'a')), 0},
        {"name of 264 bytes does not", Request("\\??\\C:\\" + std::string(264 - 7, 'a')), 206},
    };
    for (const auto& c : cases) {
        OpenRequest request;
        EXPECT_EQ(ParseOpenRequest(c.bytes.data(), c.bytes.size(), request), c.expected) << c.what;
    }
    OpenRequest request;
    const auto bytes = Request(good);
    ASSERT_EQ(ParseOpenRequest(bytes.data(), bytes.size(), request), 0u);
    EXPECT_EQ(request.name, good);
    EXPECT_EQ(request.containerSize, 8u << 20);
    // The password's 32nd byte is the string's last digit, so the field needs no terminator.
    EXPECT_EQ(request.password[31], '2');  // a 32-byte password fills its field
}

}  // namespace
