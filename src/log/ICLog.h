#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

// The process-wide diagnostic log. Each call formats one line and sends it to the debugger
// output and to "log.log" (UTF-16LE, CR LF) in the person's log folder (GetLogFolder); the
// size-limited "log_c.log" with its backups is a switch the programs leave off.

// The calling source file as Log takes it: Log(KESTROVA_SOURCE, __LINE__, ...).
#define KESTROVA_SOURCE u"" __FILE__

inline constexpr int kLogLevelNone = 0;
inline constexpr int kLogLevelDebug = 1;
inline constexpr int kLogLevelInfo = 2;
inline constexpr int kLogLevelWarning = 3;
inline constexpr int kLogLevelError = 4;

class CICLog {
public:
    // The programs' instance: debugger output and "log.log" on, "log_c.log" off.
    CICLog();
    // Tests construct their own instance, with the size-limited log switched as they need.
    CICLog(bool debugOutput, bool logFile, bool cycleLogFile, int32_t maxSizeKB = 200);
    CICLog(const CICLog&) = delete;
    CICLog& operator=(const CICLog&) = delete;

    void Log(const char16_t* sourcePath, int line, int level, const char16_t* format, ...);
    void Log_V(const char16_t* sourcePath, int line, int level, const char16_t* format,
               va_list args);

    std::u16string MakeBackupName();
    std::u16string GetHostName();
    std::u16string GetHostAddressHex();

private:
    void CreateFolders();

    int32_t m_bDebugOutput;
    int32_t m_bLogFile;
    int32_t m_bCycleLogFile;
    int32_t m_nMaxSizeKB;
    std::mutex m_cs;
};

// The program's one log, constructed during static initialisation.
extern CICLog g_log;

// The updater's narrow form: it only sets up the folders.
class CICLogA {
public:
    CICLogA();
};
