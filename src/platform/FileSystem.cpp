/*
 * Windows-style file operations over host files: each entry point maps a Windows path to a host
 * path with WindowsToHost, performs POSIX calls, and returns a Windows error code (0 for success).
 * CFileHandle wraps one descriptor for positioned reads and writes. CFolderEntry keeps its folder
 * open alongside the file, so that Remove unlinks only the file it opened. CAtomicFileWriter
 * writes into a hidden temporary file beside the target and renames it into place after fsync,
 * then syncs the folder. ReplaceFileContent, CreateFileContent and the cross-file-system branch of
 * MoveFileReplace all go through that writer.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/Volume.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace fs = std::filesystem;

namespace {

// ENOENT means a missing file when the folder exists, a missing path otherwise.
uint32_t ErrorForPath(int error, const std::string& hostPath) {
    // Opening "/a/b/c" with ENOENT gives file-not-found when "/a/b" is an existing folder and
    // path-not-found when it is missing or is not a folder.
    if (error == ENOENT) {
        struct stat st;
        const std::string parent = fs::path(hostPath).parent_path().string();
        if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
        return kErrorFileNotFound;
    }
    return WinErrorFromErrno(error);
}

// A directory search names one entry: a name that ends in a separator finds nothing, although
// opening the same path would pass.
bool SearchFinds(std::u16string_view path, struct stat& st) {
    // The trailing-separator check is made on the Windows path, before conversion, because stat on
    // the host path would accept "dir/" for a folder.
    if (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) return false;
    std::string host;
    if (WindowsToHost(path, host) != 0) return false;
    return stat(host.c_str(), &st) == 0;
}

uint32_t SyncFolderOf(const std::string& hostPath) {
    const std::string folder = fs::path(hostPath).parent_path().string();
    // A bare file name has an empty parent, so the working folder "." is synced instead.
    return SyncHostFolder(folder.empty() ? "." : folder);
}

int AccessFlags(FileAccess access) {
    return access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
}

// The temporary file sits in the same folder as its target so the later rename never crosses file
// systems. For "/x/reg.dat" it is "/x/.reg.dat." followed by 16 random hex digits and ".tmp"; that
// suffix takes 21 characters plus the terminator, which fits the 24-byte buffer.
std::string TemporaryName(const std::string& hostPath) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const fs::path p(hostPath);
    char suffix[24];
    snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return (p.parent_path() / ("." + p.filename().string() + suffix)).string();
}

}  // namespace

// Because stat follows links, a link to a file counts as a file.
bool FileExists(std::u16string_view path) {
    struct stat st;
    return SearchFinds(path, st) && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::u16string_view path) {
    // Two- or three-character paths are treated as drive roots: "c:" or "C:\" asks whether the
    // volume opens, and "C:/" or anything that is not a letter and colon is false.
    if (path.size() == 2 || path.size() == 3) {
        const std::u16string upper = UpperText(path);
        if (upper[0] < u'A' || upper[0] > u'Z' || upper[1] != u':') return false;
        if (upper.size() == 3 && upper[2] != u'\\') return false;
        return VolumeOpens(upper[0]);
    }
    std::u16string_view trimmed = path;
    // One trailing backslash is dropped so that "C:\dir\" finds the folder, because SearchFinds
    // rejects a name ending in a separator.
    if (!trimmed.empty() && trimmed.back() == u'\\') trimmed.remove_suffix(1);
    struct stat st;
    return SearchFinds(trimmed, st) && S_ISDIR(st.st_mode);
}

bool CreateFolderTree(std::u16string_view path) {
    std::u16string full(path);
    if (full.empty() || full.back() != u'\\') full += u'\\';
    // An existing folder gives false, the same as a failure, so callers cannot tell the two apart
    // by the result.
    if (FolderExists(full)) return false;
    bool lastCreated = false;
    bool first = true;
    // For "C:\a\b" the path becomes "C:\a\b\" with separators at 2, 4 and 6. The first one, after
    // "C:", is skipped; then "C:\a" and "C:\a\b" are created in turn. Failures on intermediate
    // levels, such as a level that already exists, are ignored.
    for (size_t i = full.find(u'\\'); i != std::u16string::npos; i = full.find(u'\\', i + 1)) {
        if (first) {  // the drive itself
            first = false;
            continue;
        }
        std::string host;
        lastCreated = false;
        if (WindowsToHost(full.substr(0, i), host) != 0) continue;
        lastCreated = mkdir(host.c_str(), 0755) == 0;
    }
    // Only the last level decides the result: true only when this call created the deepest folder.
    return lastCreated;
}

uint32_t CreateFolder(std::u16string_view path) {
    std::string host;
    if (const uint32_t e = WindowsToHost(path, host)) return e;
    if (mkdir(host.c_str(), 0755) == 0) return 0;
    // EEXIST is reported as already-exists whether the existing entry is a folder or a file.
    return errno == EEXIST ? kErrorAlreadyExists : ErrorForPath(errno, host);
}

uint32_t CFileHandle::Open(std::u16string_view windowsPath, FileAccess access,
                           FileDisposition disposition, uint32_t mode) {
    std::string host;
    if (const uint32_t error = WindowsToHost(windowsPath, host)) return error;
    return OpenHost(host, access, disposition, mode);
}

uint32_t CFileHandle::OpenHost(const std::string& hostPath, FileAccess access,
                               FileDisposition disposition, uint32_t mode) {
    // Any earlier descriptor is closed first, and m_created is reset, so a failed open leaves the
    // handle closed and not marked as created.
    Close();
    m_created = false;
    int flags = O_CLOEXEC | AccessFlags(access);
    switch (disposition) {
        case FileDisposition::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case FileDisposition::CreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case FileDisposition::OpenExisting:
            break;
        case FileDisposition::OpenAlways:
            flags |= O_CREAT;
            break;
    }
    if (disposition == FileDisposition::OpenAlways) {
        // Try without O_CREAT first so that we know whether this call created the file.
        m_fd.Reset(open(hostPath.c_str(), flags & ~O_CREAT));
        // Only a missing file goes on to creation. O_EXCL then makes sure m_created is true only
        // when this call made the file. If another process creates it in between, EEXIST leads to
        // a plain open of that file.
        if (!m_fd.IsOpen() && errno == ENOENT) {
            m_fd.Reset(open(hostPath.c_str(), flags | O_EXCL, mode));
            m_created = m_fd.IsOpen();
            if (!m_fd.IsOpen() && errno == EEXIST)
                m_fd.Reset(open(hostPath.c_str(), flags & ~O_CREAT));
        }
    } else {
        m_fd.Reset(open(hostPath.c_str(), flags, mode));
        // CreateNew and CreateAlways count as created whenever the open succeeds, including a
        // CreateAlways that truncated an existing file.
        m_created = m_fd.IsOpen() && disposition != FileDisposition::OpenExisting;
    }
    if (!m_fd.IsOpen()) {
        const int error = errno;
        if (error == EEXIST) return kErrorFileExists;
        return ErrorForPath(error, hostPath);
    }
    struct stat st;
    // open accepts a folder for reading, so a descriptor that turns out to be a folder is closed
    // and reported as access denied.
    if (fstat(m_fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Close();
        return kErrorAccessDenied;
    }
    // A replaced file keeps the requested permissions, not those of the file it replaced.
    if (disposition == FileDisposition::CreateAlways) fchmod(m_fd.Get(), mode);
    return 0;
}

// Unlike Open, this only opens an existing regular file, with no creation, and refuses links and
// special files.
uint32_t CFileHandle::OpenRegular(std::u16string_view windowsPath, FileAccess access) {
    Close();
    m_created = false;
    std::string host;
    if (const uint32_t error = WindowsToHost(windowsPath, host)) return error;
    return OpenRegularHostFile(host, access, m_fd);
}

namespace {

// OpenRegularHostFile for a name in an open folder (AT_FDCWD: the working folder).
uint32_t OpenRegularAt(int folder, const std::string& name, FileAccess access, CUniqueFd& fd) {
    fd.Reset();
    // O_PATH with O_NOFOLLOW gets hold of the entry itself without opening it, so a link is seen
    // as a link and a FIFO or device is not opened and cannot block. Anything but a regular file
    // is then refused with access denied.
    const CUniqueFd pathHandle(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pathHandle.IsOpen()) {
        // In an open folder, a missing name is a missing file.
        if (folder != AT_FDCWD && errno == ENOENT) return kErrorFileNotFound;
        return ErrorForPath(errno, name);
    }
    struct stat st;
    if (fstat(pathHandle.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrorAccessDenied;
    // The same file again, whatever happened to its name meanwhile.
    fd.Reset(open(("/proc/self/fd/" + std::to_string(pathHandle.Get())).c_str(),
                  AccessFlags(access) | O_CLOEXEC));
    return fd.IsOpen() ? 0 : WinErrorFromErrno(errno);
}

}  // namespace

uint32_t OpenRegularHostFile(const std::string& hostPath, FileAccess access, CUniqueFd& fd) {
    return OpenRegularAt(AT_FDCWD, hostPath, access, fd);
}

// Keeps a descriptor of the parent folder and the bare name alongside the file, so that Remove can
// later check and unlink that same entry relative to the folder.
uint32_t CFolderEntry::Open(std::u16string_view windowsPath, FileAccess access) {
    m_folder.Reset();
    m_file.Close();
    std::string host;
    if (const uint32_t error = WindowsToHost(windowsPath, host)) return error;
    const std::filesystem::path path(host);
    m_name = path.filename().string();
    // A path ending in a separator, ".", or ".." names no file entry that could be removed on its
    // own.
    if (m_name.empty() || m_name == "." || m_name == "..") return kErrorAccessDenied;
    const std::string folder = path.parent_path().string();
    // O_NOFOLLOW applies only to the folder's last component: a link there is refused, while links
    // higher up the path are still followed.
    m_folder.Reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_folder.IsOpen()) return ErrorForPath(errno, folder);
    return OpenRegularAt(m_folder.Get(), m_name, access, m_file.m_fd);
}

uint32_t CFolderEntry::Remove() {
    if (!m_folder.IsOpen() || !m_file.IsOpen()) return kErrorInvalidHandle;
    struct stat opened, named;
    // The name is removed only when it still refers to the opened file, with the same device and
    // inode; if the entry was replaced after Open, Remove refuses with access denied instead.
    if (fstat(m_file.m_fd.Get(), &opened) != 0 ||
        fstatat(m_folder.Get(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        return kErrorAccessDenied;
    }
    return unlinkat(m_folder.Get(), m_name.c_str(), 0) == 0 ? 0 : WinErrorFromErrno(errno);
}

// Reads until length bytes arrive or end of file. A read that starts past the end succeeds with
// done == 0, and a short file gives done < length, still with status 0.
uint32_t CFileHandle::ReadAt(uint64_t offset, void* buffer, size_t length, size_t& done) {
    done = 0;
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    auto* out = static_cast<char*>(buffer);
    while (done < length) {
        const ssize_t n =
            pread(m_fd.Get(), out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return WinErrorFromErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return 0;
}

uint32_t CFileHandle::WriteAt(uint64_t offset, const void* data, size_t length, size_t& done) {
    done = 0;
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    const auto* in = static_cast<const char*>(data);
    // pwrite leaves the file offset alone, so partial writes are continued at offset + done and
    // interleave safely with ReadAt on the same handle.
    while (done < length) {
        const ssize_t n =
            pwrite(m_fd.Get(), in + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return WinErrorFromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

uint32_t CFileHandle::Append(const void* data, size_t length) {
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    // lseek only supplies the current size as the write position; another writer that appends
    // between the lseek and the write is not accounted for.
    const off_t end = lseek(m_fd.Get(), 0, SEEK_END);
    if (end < 0) return WinErrorFromErrno(errno);
    size_t done = 0;
    return WriteAt(static_cast<uint64_t>(end), data, length, done);
}

uint32_t CFileHandle::GetLength(uint64_t& length) {
    struct stat st;
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    if (fstat(m_fd.Get(), &st) != 0) return WinErrorFromErrno(errno);
    length = static_cast<uint64_t>(st.st_size);
    return 0;
}

uint32_t CFileHandle::SetLength(uint64_t length) {
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    return ftruncate(m_fd.Get(), static_cast<off_t>(length)) == 0 ? 0 : WinErrorFromErrno(errno);
}

// Mode 0 allocates the blocks and also grows the file size to length when the file is shorter; a
// longer file is not shrunk.
uint32_t CFileHandle::Reserve(uint64_t length) {
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    if (length == 0) return 0;  // fallocate refuses an empty range
    // fallocate itself, not posix_fallocate: where the file system has no allocation call the
    // latter writes every block, minutes for a large box, and still cannot keep it reserved.
    return fallocate(m_fd.Get(), 0, 0, static_cast<off_t>(length)) == 0 ? 0
                                                                        : WinErrorFromErrno(errno);
}

uint32_t CFileHandle::Flush() {
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    return fsync(m_fd.Get()) == 0 ? 0 : WinErrorFromErrno(errno);
}

void CFileHandle::Close() {
    m_fd.Reset();
}

// Copies the permission bits of the source, and CreateNew makes an existing destination fail with
// file-exists, so nothing is overwritten.
uint32_t CopyFileNoOverwrite(std::u16string_view source, std::u16string_view destination) {
    std::string from, to;
    if (const uint32_t e = WindowsToHost(source, from)) return e;
    if (const uint32_t e = WindowsToHost(destination, to)) return e;
    CFileHandle in;
    if (const uint32_t e = in.OpenHost(from, FileAccess::Read, FileDisposition::OpenExisting)) {
        return e;
    }
    struct stat st;
    if (stat(from.c_str(), &st) != 0) return WinErrorFromErrno(errno);
    CFileHandle out;
    if (const uint32_t e =
            out.OpenHost(to, FileAccess::Write, FileDisposition::CreateNew, st.st_mode & 07777)) {
        return e;
    }
    // Copies in 1 MiB chunks at matching offsets until ReadAt returns nothing, which marks end of
    // file.
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0, put = 0;
        if (const uint32_t e = in.ReadAt(offset, buffer.data(), buffer.size(), got)) return e;
        if (got == 0) break;
        if (const uint32_t e = out.WriteAt(offset, buffer.data(), got, put)) return e;
        offset += got;
    }
    return 0;
}

// A missing file maps to file-not-found or path-not-found depending on whether its folder exists.
uint32_t RemoveFile(std::u16string_view path) {
    std::string host;
    if (const uint32_t e = WindowsToHost(path, host)) return e;
    return unlink(host.c_str()) == 0 ? 0 : ErrorForPath(errno, host);
}

uint32_t MoveFileReplace(std::u16string_view source, std::u16string_view destination) {
    std::string from, to;
    if (const uint32_t e = WindowsToHost(source, from)) return e;
    if (const uint32_t e = WindowsToHost(destination, to)) return e;
    if (rename(from.c_str(), to.c_str()) == 0) return 0;
    // Only a cross-device rename falls back; every other rename failure is reported against the
    // source path.
    if (errno != EXDEV) return ErrorForPath(errno, from);
    // Across file systems: copy beside the destination, then rename into place.
    std::string bytes;
    // The whole file is held in memory, and the destination is replaced atomically through the
    // writer before the source is unlinked. A failure up to that point therefore leaves the source
    // in place.
    if (const uint32_t e = ReadHostFile(from, bytes)) return e;
    if (const uint32_t e = ReplaceHostFileContent(to, bytes)) return e;
    return unlink(from.c_str()) == 0 ? 0 : WinErrorFromErrno(errno);
}

// fsync on a folder makes its entry changes durable, such as a name created or renamed there.
uint32_t SyncHostFolder(const std::string& hostFolder) {
    const CUniqueFd folder(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) return WinErrorFromErrno(errno);
    return fsync(folder.Get()) == 0 ? 0 : WinErrorFromErrno(errno);
}

uint32_t ReadHostFile(const std::string& hostPath, std::string& bytes) {
    const CUniqueFd file(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    // Any ENOENT is file-not-found here, without the folder check that ErrorForPath makes, and
    // bytes keeps its old contents when the open fails.
    if (!file.IsOpen()) return errno == ENOENT ? kErrorFileNotFound : WinErrorFromErrno(errno);
    bytes.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(file.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return 0;
}

uint32_t ReplaceFileContent(std::u16string_view path, std::string_view bytes, uint32_t mode) {
    std::string host;
    if (const uint32_t e = WindowsToHost(path, host)) return e;
    return ReplaceHostFileContent(host, bytes, mode);
}

// Replaces any existing file. CreateFileContent below is the same path except that it fails with
// file-exists when the target is already there.
uint32_t ReplaceHostFileContent(const std::string& hostPath, std::string_view bytes,
                                uint32_t mode) {
    CAtomicFileWriter writer;
    if (const uint32_t e = writer.Begin(hostPath, mode)) return e;
    if (const uint32_t e = writer.Write(bytes.data(), bytes.size())) return e;
    return writer.Commit();
}

uint32_t CreateFileContent(std::u16string_view path, std::string_view bytes, uint32_t mode) {
    std::string host;
    if (const uint32_t e = WindowsToHost(path, host)) return e;
    CAtomicFileWriter writer;
    if (const uint32_t e = writer.Begin(host, mode)) return e;
    if (const uint32_t e = writer.Write(bytes.data(), bytes.size())) return e;
    return writer.CommitNew();
}

CAtomicFileWriter::~CAtomicFileWriter() {
    Abort();
}

uint32_t CAtomicFileWriter::Begin(const std::string& hostPath, uint32_t mode) {
    // Abort first removes any temporary file left by an earlier Begin, so the writer can be
    // reused.
    Abort();
    m_path = hostPath;
    m_temporary = TemporaryName(hostPath);
    // O_EXCL guarantees a fresh file rather than one of the same random name already present.
    m_fd.Reset(open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!m_fd.IsOpen()) return ErrorForPath(errno, m_temporary);
    // The umask can strip bits from the create mode, so the mode is set again explicitly.
    fchmod(m_fd.Get(), mode);
    return 0;
}

uint32_t CAtomicFileWriter::Write(const void* data, size_t length) {
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    const auto* in = static_cast<const char*>(data);
    while (length > 0) {
        // write advances the file offset, so successive Write calls append to the temporary file
        // in order.
        const ssize_t n = write(m_fd.Get(), in, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WinErrorFromErrno(errno);
        }
        in += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

uint32_t CAtomicFileWriter::Commit() {
    return CommitAs(0);
}

uint32_t CAtomicFileWriter::CommitNew() {
    return CommitAs(RENAME_NOREPLACE);
}

uint32_t CAtomicFileWriter::CommitAs(unsigned renameFlags) {
    if (!m_fd.IsOpen()) return kErrorInvalidHandle;
    // Data reaches the disk before the rename, so the target name never refers to a file whose
    // contents are not yet written.
    if (fsync(m_fd.Get()) != 0) {
        const uint32_t e = WinErrorFromErrno(errno);
        Abort();
        return e;
    }
    // The descriptor is closed before the rename; after a successful commit the writer is idle
    // until the next Begin.
    m_fd.Reset();
    if (renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_path.c_str(), renameFlags) != 0) {
        // With RENAME_NOREPLACE an existing target gives EEXIST, reported as file-exists; on any
        // failure the temporary file is unlinked and the target is left untouched.
        const uint32_t e = errno == EEXIST ? kErrorFileExists : ErrorForPath(errno, m_path);
        Abort();
        return e;
    }
    // The temporary name now belongs to the target, so it is cleared to stop Abort, and the
    // destructor, from unlinking anything. The folder is then synced so the rename itself survives
    // a crash.
    m_temporary.clear();
    return SyncFolderOf(m_path);
}

// Safe to call repeatedly: once m_temporary is empty it only closes the descriptor.
void CAtomicFileWriter::Abort() {
    m_fd.Reset();
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
    m_temporary.clear();
}
