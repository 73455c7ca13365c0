#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

// File-system helpers shared by the catalogue and the dialogs, on Windows paths.

// True when the path names an existing entry that is not a folder.
bool FileExists(std::u16string_view path);

// "X:" or "X:\" (2 or 3 characters) exists when the volume of X opens; a longer path loses one
// trailing backslash and exists when it names a folder.
bool FolderExists(std::u16string_view path);

// Creates every missing folder of the path below its drive. False, creating nothing, when the
// folder already exists; otherwise whether the deepest folder was created by this call.
bool CreateFolderTree(std::u16string_view path);

// Creates one folder; 183 when it exists, 3 when its parent is missing.
[[nodiscard]] uint32_t CreateFolder(std::u16string_view path);

// Windows-style file access: every operation reports a Windows error code, 0 for success.
enum class FileAccess { Read, ReadWrite, Write };
enum class FileDisposition {
    CreateNew,     // fails with 80 when the file exists
    CreateAlways,  // replaces an existing file
    OpenExisting,  // fails with 2 when the file is missing
    OpenAlways,    // opens, or creates when missing
};

class CFileHandle {
public:
    CFileHandle() = default;
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;
    CFileHandle(CFileHandle&& other) noexcept = default;
    CFileHandle& operator=(CFileHandle&& other) noexcept = default;

    // mode applies to a file that is created (0600 for files whose content is secret).
    [[nodiscard]] uint32_t Open(std::u16string_view windowsPath, FileAccess access,
                                FileDisposition disposition, uint32_t mode = 0644);
    [[nodiscard]] uint32_t OpenHost(const std::string& hostPath, FileAccess access,
                                    FileDisposition disposition, uint32_t mode = 0644);
    // Opens an existing regular file only (see OpenRegularHostFile); for files such as a box's
    // container, whose path anyone may have replaced by a link, a device node or a FIFO.
    [[nodiscard]] uint32_t OpenRegular(std::u16string_view windowsPath, FileAccess access);
    bool IsOpen() const { return m_fd.IsOpen(); }
    // The open file's descriptor, to hand to the driver beside a request (-1 when not open).
    int Descriptor() const { return m_fd.Get(); }
    // True when the last Open created the file.
    bool Created() const { return m_created; }

    [[nodiscard]] uint32_t ReadAt(uint64_t offset, void* buffer, size_t length, size_t& done);
    [[nodiscard]] uint32_t WriteAt(uint64_t offset, const void* data, size_t length, size_t& done);
    // Appends at the end of the file, repeating for any unwritten remainder.
    [[nodiscard]] uint32_t Append(const void* data, size_t length);
    [[nodiscard]] uint32_t GetLength(uint64_t& length);
    [[nodiscard]] uint32_t SetLength(uint64_t length);
    // Allocates the first `length` bytes on the disk now, so that later writes there cannot
    // meet a full disk; kErrorNotSupported where the file system cannot (the file stays as it
    // was). Never writes zeros in the allocation's place.
    [[nodiscard]] uint32_t Reserve(uint64_t length);
    [[nodiscard]] uint32_t Flush();
    void Close();

private:
    friend class CFolderEntry;

    CUniqueFd m_fd;
    bool m_created = false;
};

// A file held through its folder, so that the file looked at is the file removed: the folder is
// opened without following a final link, the entry through it as OpenRegularHostFile opens a
// file (a regular file, no link), and Remove unlinks the name through that same folder only while
// it still names the file opened. A folder swapped for a link meanwhile changes nothing.
class CFolderEntry {
public:
    [[nodiscard]] uint32_t Open(std::u16string_view windowsPath, FileAccess access);
    CFileHandle& File() { return m_file; }
    // 5 when the name now names another file (or none), which then stays.
    [[nodiscard]] uint32_t Remove();

private:
    CUniqueFd m_folder;
    std::string m_name;
    CFileHandle m_file;
};

// Opens an existing regular file reached without a final symbolic link, into fd. The type is
// looked at on a path handle, which follows no final link, and that same file is then reopened
// with `access`: a link, a folder, a device node or a FIFO is refused with 5 and never opened
// (a link would lead elsewhere, a FIFO blocks the opener, a device has effects of its own).
[[nodiscard]] uint32_t OpenRegularHostFile(const std::string& hostPath, FileAccess access,
                                           CUniqueFd& fd);

// Copies a file, failing with 80 when the destination exists; the permission bits are kept.
[[nodiscard]] uint32_t CopyFileNoOverwrite(std::u16string_view source,
                                           std::u16string_view destination);
[[nodiscard]] uint32_t RemoveFile(std::u16string_view path);
// Moves a file, replacing the destination when it exists.
[[nodiscard]] uint32_t MoveFileReplace(std::u16string_view source, std::u16string_view destination);

// Replaces a file's content atomically: a temporary file in the same folder is written, flushed
// and renamed over the file, then the folder is flushed. A crash leaves the old or the new file.
[[nodiscard]] uint32_t ReplaceFileContent(std::u16string_view path, std::string_view bytes,
                                          uint32_t mode = 0644);
[[nodiscard]] uint32_t ReplaceHostFileContent(const std::string& hostPath, std::string_view bytes,
                                              uint32_t mode = 0644);
// Writes a new file whole as ReplaceFileContent does, but only where the name is free: 80 when
// anything is there (a dangling link too), which then stays as it was.
[[nodiscard]] uint32_t CreateFileContent(std::u16string_view path, std::string_view bytes,
                                         uint32_t mode = 0644);

// Flushes a host folder's entries (names created, renamed or removed in it) to the disk.
[[nodiscard]] uint32_t SyncHostFolder(const std::string& hostFolder);

// Reads a whole host file; 2 when it is missing.
[[nodiscard]] uint32_t ReadHostFile(const std::string& hostPath, std::string& bytes);

// Streams into a temporary file beside the destination and puts it in place only when Commit
// succeeds; a writer that is destroyed without Commit leaves nothing behind.
class CAtomicFileWriter {
public:
    CAtomicFileWriter() = default;
    CAtomicFileWriter(const CAtomicFileWriter&) = delete;
    CAtomicFileWriter& operator=(const CAtomicFileWriter&) = delete;
    ~CAtomicFileWriter();

    [[nodiscard]] uint32_t Begin(const std::string& hostPath, uint32_t mode = 0644);
    [[nodiscard]] uint32_t Write(const void* data, size_t length);
    [[nodiscard]] uint32_t Commit();
    // Commit where the destination's name is free; 80, writing nothing, when it is taken.
    [[nodiscard]] uint32_t CommitNew();
    void Abort();

private:
    [[nodiscard]] uint32_t CommitAs(unsigned renameFlags);

    std::string m_path;
    std::string m_temporary;
    CUniqueFd m_fd;
};
