/*
 * Turns each log call into one tab-separated line stamped with local time, level, process and
 * thread ids, source file name and line number. The line goes to debug output and is appended as
 * UTF-16LE bytes to log.log, to the cycled log_c.log in the log folder, or to both. File work runs
 * under m_cs, while formatting and debug output happen before the lock is taken. Once the cycled
 * file passes m_nMaxSizeKB it is moved into the backup folder under a name built from the host and
 * the time. Every failure is sent to debug output through Report, and that line is dropped.
 */
#include "log/ICLog.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/PersonFolders.h"
#include "platform/SystemInfo.h"
#include "platform/Text.h"

namespace {

// Indexed by level, so level 3 prints "WARNING"; a level outside 0 to 4 prints the empty text, as
// level 0 does.
constexpr const char16_t* kLevelTexts[] = {u"", u"DEBUG", u"INFO", u"WARNING", u"ERROR"};
// Starting size of the formatting buffer, in code units; it doubles until the text fits or
// kMaxFormattedText is reached.
constexpr size_t kFirstMessageBuffer = 2000;
constexpr size_t kMaxFileNameField = 259;
constexpr size_t kMaxReportLength = 511;
// Written only when log.log is newly created; the columns match the fields of each line.
constexpr const char16_t* kHeaderLine = u"日期\t时间\t类型\t线程名\t文件名\t行数\t内容\r\n";

void CreateLogFolders() {
    // A failure is ignored: every later write then reports its own failure.
    (void)CreatePersonFolder(PersonStateFolder() / "log" / "backup");
}

// Writes only to debug output and never to the files, so a failing file write cannot loop back
// into Log. Text is cut to 511 code units.
void Report(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = FormatTextV(format, args);
    va_end(args);
    if (text.size() > kMaxReportLength) text.resize(kMaxReportLength);
    OutputDebugText(text);
}

// The name and extension of a source path, whatever its drive and folders.
std::u16string FileNameField(const char16_t* sourcePath) {
    // A null source path gives an empty field.
    std::u16string_view path = sourcePath ? sourcePath : u"";
    // Drive colons count as separators too, so "C:\src\a.cpp" and "C:a.cpp" both give "a.cpp".
    const size_t cut = path.find_last_of(u"\\/:");
    if (cut != std::u16string_view::npos) path.remove_prefix(cut + 1);
    return std::u16string(path.substr(0, kMaxFileNameField));
}

std::u16string FormatMessage(const char16_t* format, va_list args) {
    std::vector<char16_t> buffer(kFirstMessageBuffer);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        // One unit is held back for the terminator; a negative result means the text did not fit
        // and the loop retries with a larger buffer.
        const int n = FormatTextInto(buffer.data(), buffer.size() - 1, format, copy);
        va_end(copy);
        // The cap keeps a runaway format from doubling for ever; the text is then cut there.
        if (n >= 0 || buffer.size() >= kMaxFormattedText) break;
        // 2000 becomes 4000, then 8000, and so on.
        buffer.assign(buffer.size() * 2, u'\0');
    }
    std::u16string message(buffer.data());
    std::u16string expanded;
    expanded.reserve(message.size());
    // Tabs become four spaces so that a message cannot add columns to the tab-separated line.
    for (char16_t c : message) {
        if (c == u'\t')
            expanded += u"    ";
        else
            expanded += c;
    }
    return expanded;
}

// Writes the low byte first, so 'A' (0x0041) becomes 0x41 0x00, which is UTF-16LE with no
// byte-order mark.
std::string Bytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Seeks to the end, writes the whole line, seeks to the end again; false after a report.
bool AppendLine(CFileHandle& file, const std::u16string& path, const std::string& line) {
    // The write goes at the length read here, so each line lands after whatever the file already
    // holds.
    uint64_t end = 0;
    if (const uint32_t e = file.GetLength(end)) {
        Report(u"CICLog::Log_V: Can't set file pointer. errorcode: %lu file: \"%s\"\r\n",
               static_cast<unsigned long>(e), path.c_str());
        return false;
    }
    size_t done = 0;
    if (const uint32_t e = file.WriteAt(end, line.data(), line.size(), done)) {
        Report(u"CICLog::Log_V: Can't write file. errorcode: %lu file: \"%s\"\r\n",
               static_cast<unsigned long>(e), path.c_str());
        return false;
    }
    if (const uint32_t e = file.GetLength(end)) {
        Report(u"CICLog::Log_V: Can't set file pointer 2. errorcode: %lu file: \"%s\"\r\n",
               static_cast<unsigned long>(e), path.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Debug output and log.log are on, the cycled file is off, and the size limit is 200 KB.
CICLog::CICLog() : CICLog(true, true, false, 200) {}

CICLog::CICLog(bool debugOutput, bool logFile, bool cycleLogFile, int32_t maxSizeKB)
    : m_bDebugOutput(debugOutput ? 1 : 0),
      m_bLogFile(logFile ? 1 : 0),
      m_bCycleLogFile(cycleLogFile ? 1 : 0),
      m_nMaxSizeKB(maxSizeKB) {
    CreateLogFolders();
}

void CICLog::Log(const char16_t* sourcePath, int line, int level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    Log_V(sourcePath, line, level, format, args);
    va_end(args);
}

void CICLog::Log_V(const char16_t* sourcePath, int line, int level, const char16_t* format,
                   va_list args) {
    const LocalTime t = GetLocalTime();
    const uint32_t pid = GetCurrentProcessId();
    const uint32_t tid = GetCurrentThreadId();
    const std::u16string fileName = FileNameField(sourcePath);
    const std::u16string message = FormatMessage(format, args);
    const char16_t* levelText =
        (level >= 0 && level < static_cast<int>(std::size(kLevelTexts))) ? kLevelTexts[level] : u"";

    // The extra 1000 units leave room for the prefix fields; FormatTextBounded keeps the text
    // inside the buffer.
    std::vector<char16_t> lineBuffer(message.size() + 1000, u'\0');
    FormatTextBounded(
        lineBuffer.data(), lineBuffer.size(),
        u"%04d/%02d/%02d\t%02d:%02d:%02d %03d\t\"%s\"\t\"%08X:%08X\"\t\"%s\"\t%d\t\"%s\"\r\n",
        t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds, levelText, pid, tid,
        fileName.c_str(), line, message.c_str());
    const std::u16string text(lineBuffer.data());

    if (m_bDebugOutput) OutputDebugText(text);
    if (!m_bLogFile && !m_bCycleLogFile) return;

    const std::u16string folder = GetLogFolder();
    const std::u16string logPath = FormatText(u"%s\\%s", folder.c_str(), u"log.log");
    const std::u16string cyclePath = FormatText(u"%s\\%s", folder.c_str(), u"log_c.log");
    const std::string lineBytes = Bytes(text);

    // Serialises opening, size checks and moves, so lines from several threads don't interleave
    // within this object.
    std::lock_guard<std::mutex> guard(m_cs);
    if (m_bLogFile) {
        CFileHandle file;
        // OpenExisting is tried first, so Created() is true only when the OpenAlways retry made
        // the file, and only then is the header written at offset 0.
        uint32_t e = file.Open(logPath, FileAccess::Write, FileDisposition::OpenExisting);
        if (e != 0) e = file.Open(logPath, FileAccess::Write, FileDisposition::OpenAlways);
        if (e != 0) {
            Report(u"CICLog::Log_V: Can't open file. errorcode: %lu file: \"%s\"\r\n",
                   static_cast<unsigned long>(e), logPath.c_str());
            return;
        }
        if (file.Created()) {
            const std::string header = Bytes(kHeaderLine);
            size_t done = 0;
            if (const uint32_t h = file.WriteAt(0, header.data(), header.size(), done)) {
                Report(u"CICLog::Log_V: Can't set file pointer. errorcode: %lu file: \"%s\"\r\n",
                       static_cast<unsigned long>(h), logPath.c_str());
                return;
            }
        }
        if (!AppendLine(file, logPath, lineBytes)) return;
    }
    if (m_bCycleLogFile) {
        // The probe's OpenAlways creates a missing cycled file, and its scope closes the handle
        // before the file may be moved.
        uint64_t size = 0;
        {
            CFileHandle probe;
            if (const uint32_t e =
                    probe.Open(cyclePath, FileAccess::Read, FileDisposition::OpenAlways)) {
                Report(u"CICLog::Log_V: Can't open logfile. errorcode: %lu file: \"%s\"\r\n",
                       static_cast<unsigned long>(e), cyclePath.c_str());
                return;
            }
            if (const uint32_t e = probe.GetLength(size)) {
                Report(u"CICLog::Log_V: Can't get logfile size. errorcode: %lu file: \"%s\"\r\n",
                       static_cast<unsigned long>(e), cyclePath.c_str());
                return;
            }
        }
        // With 200 KB the file moves once it exceeds 204800 bytes; the check comes before the
        // write, so the file can end slightly over the limit.
        if (size > static_cast<uint64_t>(m_nMaxSizeKB) * 1024) {
            const std::u16string backup =
                FormatText(u"%s\\%s\\%s", folder.c_str(), u"backup", MakeBackupName().c_str());
            if (const uint32_t e = MoveFileReplace(cyclePath, backup)) {
                Report(
                    u"CICLog::Log_V: Can't move file. errorcode: %lu srcfile: \"%s\" dstfile: "
                    u"\"%s\"\r\n",
                    static_cast<unsigned long>(e), cyclePath.c_str(), backup.c_str());
                // Its contents are lost so that the new line starts a fresh file; a file that
                // stays is appended to, which the next cycle tries again.
                (void)RemoveFile(cyclePath);
            }
        }
        CFileHandle file;
        if (const uint32_t e =
                file.Open(cyclePath, FileAccess::Write, FileDisposition::OpenAlways)) {
            Report(u"CICLog::Log_V: Can't open file. errorcode: %lu file: \"%s\"\r\n",
                   static_cast<unsigned long>(e), cyclePath.c_str());
            return;
        }
        // Its result is not needed: a failure has already been reported, and nothing follows.
        AppendLine(file, cyclePath, lineBytes);
    }
}

std::u16string CICLog::MakeBackupName() {
    const std::u16string host = GetHostName();
    const std::u16string address = GetHostAddressHex();
    const LocalTime t = GetLocalTime();
    return FormatText(u"%s_%s_%04d%02d%02d%02d%02d%02d%03d", host.c_str(), address.c_str(), t.year,
                      t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
}

std::u16string CICLog::GetHostName() {
    return TextFromUtf8(QueryHostName());
}

std::u16string CICLog::GetHostAddressHex() {
    uint8_t address[4];
    if (!QueryFirstIpv4Address(QueryHostName(), address)) return std::u16string();
    const uint32_t value = uint32_t(address[0]) | (uint32_t(address[1]) << 8) |
                           (uint32_t(address[2]) << 16) | (uint32_t(address[3]) << 24);
    return FormatText(u"%08X", value);
}

// Only makes sure the log and backup folders exist.
CICLogA::CICLogA() {
    CreateLogFolders();
}
