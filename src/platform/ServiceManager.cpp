#include "platform/ServiceManager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/SocketIo.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kHandleMagic = 0x53435631;  // "SCV1"
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr auto kKillWait = std::chrono::seconds(5);
constexpr auto kLockPollInterval = std::chrono::milliseconds(20);

std::atomic<int64_t> g_startTimeoutMs{30000};
std::mutex g_overrideLock;
std::optional<bool> g_privilegeOverride;

}  // namespace

struct ServiceHandleObject {
    uint32_t magic = kHandleMagic;
    bool isManager = false;
    uint32_t access = 0;
    std::string name;  // a service's file base name (lower case)
};

namespace {

fs::path ServicesFolder() {
    return PrefixFolder() / "services";
}

bool IsPrivileged() {
    {
        std::lock_guard<std::mutex> guard(g_overrideLock);
        if (g_privilegeOverride) return *g_privilegeOverride;
    }
    return geteuid() == 0;
}

bool IsValidHandle(SC_HANDLE handle, bool manager) {
    return handle != nullptr && handle->magic == kHandleMagic && handle->isManager == manager;
}

// Service names become file names as they are, in lower case (names compare without case), so
// only plain names are accepted.
bool ServiceFileBase(std::u16string_view name, std::string& base) {
    if (name.empty() || name.size() > 256 || name[0] == u'.') return false;
    base.clear();
    for (const char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.';
        if (!plain) return false;
        base += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    }
    return true;
}

fs::path ServiceFile(const std::string& base, const char* suffix) {
    return ServicesFolder() / (base + suffix);
}

// Whether a running service holds its lock. Trying the lock is the only judge: a pid file may be
// stale, a lock dies with its holder.
bool IsLockHeld(const fs::path& lockPath) {
    // Closing the probe at the end drops the lock if it took it.
    const CUniqueFd probe(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe.IsOpen()) return false;
    return flock(probe.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The process that holds a file's flock, from the kernel's lock table; -1 when none does.
pid_t FindLockHolder(const fs::path& lockPath) {
    struct stat st;
    if (stat(lockPath.c_str(), &st) != 0) return -1;
    char id[64];
    snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind;
        if (kind != "FLOCK") continue;  // waiters ("->") and other lock kinds
        fields >> mode >> access >> pid >> file;
        if (file == id) return static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
    }
    return -1;
}

std::string SerialiseConfig(const ServiceConfig& config) {
    std::string text;
    text += "ServiceName=" + Utf8FromText(config.serviceName) + "\n";
    text += "DisplayName=" + Utf8FromText(config.displayName) + "\n";
    text += "Type=" + std::to_string(config.serviceType) + "\n";
    text += "Start=" + std::to_string(config.startType) + "\n";
    text += "ErrorControl=" + std::to_string(config.errorControl) + "\n";
    text += "ImagePath=" + Utf8FromText(config.binaryPathName) + "\n";
    return text;
}

uint32_t ReadConfig(const std::string& base, ServiceConfig& config) {
    const fs::path file = ServiceFile(base, ".service");
    std::string text;
    if (const uint32_t e = ReadHostFile(file.string(), text)) {
        return e == kErrorFileNotFound ? kErrorServiceDoesNotExist : e;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "ServiceName")
            config.serviceName = TextFromUtf8(value);
        else if (key == "DisplayName")
            config.displayName = TextFromUtf8(value);
        else if (key == "Type")
            config.serviceType = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "Start")
            config.startType = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "ErrorControl")
            config.errorControl = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "ImagePath")
            config.binaryPathName = TextFromUtf8(value);
    }
    return 0;
}

SC_HANDLE NewHandle(bool manager, uint32_t access, std::string name) {
    auto* handle = new ServiceHandleObject;
    handle->isManager = manager;
    handle->access = access;
    handle->name = std::move(name);
    return handle;
}

uint32_t ErrorFromExecErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kErrorFileNotFound;
        case ENOEXEC:
            return kErrorBadExeFormat;
        default:
            return WinErrorFromErrno(error);
    }
}

// The readiness socket. Its path must fit sockaddr_un; below a deep prefix it moves to a private
// temporary folder.
class CNotifySocket {
public:
    ~CNotifySocket() {
        m_fd.Reset();
        if (!m_path.empty()) unlink(m_path.c_str());
        if (!m_temporaryFolder.empty()) rmdir(m_temporaryFolder.c_str());
    }

    uint32_t Open(const fs::path& preferred) {
        std::string path = preferred.string();
        if (!MakeUnixSocketAddress(path)) {
            char folder[] = "/tmp/kestrova-notify-XXXXXX";
            if (mkdtemp(folder) == nullptr) return WinErrorFromErrno(errno);
            m_temporaryFolder = folder;
            path = m_temporaryFolder + "/notify";
        }
        unlink(path.c_str());  // left over by a start that was killed
        m_fd.Reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!m_fd.IsOpen()) return WinErrorFromErrno(errno);
        const auto address = MakeUnixSocketAddress(path);
        if (!address) return kErrorInvalidParameter;
        if (bind(m_fd.Get(), address->Get(), address->length) != 0) {
            return WinErrorFromErrno(errno);
        }
        m_path = path;
        chmod(m_path.c_str(), 0600);
        return 0;
    }

    int Fd() const { return m_fd.Get(); }
    const std::string& Path() const { return m_path; }

    // Reads every waiting datagram; true when one of them said READY=1.
    bool DrainReady() {
        bool ready = false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(m_fd.Get(), buffer, sizeof buffer - 1, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            const std::string message(buffer, static_cast<size_t>(n));
            size_t start = 0;
            while (start <= message.size()) {
                size_t end = message.find('\n', start);
                if (end == std::string::npos) end = message.size();
                if (message.compare(start, end - start, "READY=1") == 0) ready = true;
                start = end + 1;
            }
        }
        return ready;
    }

private:
    CUniqueFd m_fd;
    std::string m_path;
    std::string m_temporaryFolder;
};

// The environment of a service: the caller's, with the three protocol variables set.
std::vector<std::string> ServiceEnvironment(const std::string& notifyPath,
                                            const fs::path& lockPath) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("KESTROVA_PREFIX=") || entry.starts_with("NOTIFY_SOCKET=") ||
            entry.starts_with("KESTROVA_SERVICE_LOCK=")) {
            continue;
        }
        env.emplace_back(entry);
    }
    env.push_back("KESTROVA_PREFIX=" + PrefixFolder().string());
    env.push_back("NOTIFY_SOCKET=" + notifyPath);
    env.push_back("KESTROVA_SERVICE_LOCK=" + lockPath.string());
    return env;
}

// Messages from the spawning children to the caller: the service's pid, or why exec failed.
struct SpawnReport {
    char tag;  // 'P' pid, 'E' errno
    int32_t value;
};

void Report(int fd, char tag, int32_t value) {
    const SpawnReport report{tag, value};
    [[maybe_unused]] const ssize_t n = write(fd, &report, sizeof report);
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecService(const char* program, char* const argv[], char* const envp[],
                              int reportFd) {
    struct sigaction def {};
    def.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &def, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (reportFd <= 2) reportFd = fcntl(reportFd, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    if (reportFd > 3) close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    close_range(static_cast<unsigned>(reportFd) + 1, ~0u, 0);
    if (chdir("/") != 0) {
        // The working folder does not matter to a service; exec proceeds from where it is.
    }
    umask(022);
    execve(program, argv, envp);
    Report(reportFd, 'E', errno);
    _exit(127);
}

// Starts the program in a session of its own, detached from the caller by a double fork so that
// it is never the caller's child. Gives the service's pid.
uint32_t Spawn(const std::string& program, const std::vector<std::string>& environment,
               pid_t& servicePid) {
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return WinErrorFromErrno(errno);
    CUniqueFd reportReader(report[0]), reportWriter(report[1]);
    const pid_t child = fork();
    if (child < 0) return WinErrorFromErrno(errno);
    if (child == 0) {
        reportReader.Reset();
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            Report(reportWriter.Get(), 'E', errno);
            _exit(1);
        }
        if (grandchild == 0) ExecService(argv[0], argv, envp.data(), reportWriter.Get());
        Report(reportWriter.Get(), 'P', grandchild);
        _exit(0);
    }
    reportWriter.Reset();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Reads until every writer is gone: the middle child has exited and the service has either
    // exec'd (closing its end) or reported why it could not.
    servicePid = -1;
    int execError = 0;
    SpawnReport r{};
    for (;;) {
        const ssize_t n = read(reportReader.Get(), &r, sizeof r);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof r)) break;
        if (r.tag == 'P') servicePid = r.value;
        if (r.tag == 'E') execError = r.value;
    }
    if (execError != 0) return ErrorFromExecErrno(execError);
    if (servicePid <= 0) return kErrorProcessAborted;
    return 0;
}

// A handle on one process: signals reach that process, never a later one that reuses its pid.
class CProcessHandle {
public:
    explicit CProcessHandle(pid_t pid) : m_pid(pid) {
        m_fd.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        m_gone = !m_fd.IsOpen() && errno == ESRCH;
    }
    CProcessHandle(const CProcessHandle&) = delete;
    CProcessHandle& operator=(const CProcessHandle&) = delete;

    int Fd() const { return m_fd.Get(); }
    bool Gone() const { return m_gone || (!m_fd.IsOpen() && kill(m_pid, 0) != 0); }
    void Signal(int signal) {
        if (m_fd.IsOpen()) {
            syscall(SYS_pidfd_send_signal, m_fd.Get(), signal, nullptr, 0);
        } else if (!m_gone) {
            kill(m_pid, signal);  // kernels without pidfd: the pid was alive a moment ago
        }
    }

private:
    pid_t m_pid;
    CUniqueFd m_fd;
    bool m_gone = false;
};

// Waits for READY=1, the service's exit, or the time-out.
uint32_t AwaitReadiness(CNotifySocket& socket, CProcessHandle& process) {
    if (process.Gone()) return kErrorProcessAborted;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_startTimeoutMs.load());
    const bool watchExit = process.Fd() >= 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return kErrorServiceRequestTimeout;
        pollfd fds[2] = {{socket.Fd(), POLLIN, 0}, {process.Fd(), POLLIN, 0}};
        // Without a pidfd the service's exit is noticed by probing it every 50 ms.
        const int wait = watchExit ? static_cast<int>(left.count())
                                   : static_cast<int>(std::min<int64_t>(left.count(), 50));
        const int n = poll(fds, watchExit ? 2 : 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WinErrorFromErrno(errno);
        if (n > 0 && (fds[0].revents & POLLIN) && socket.DrainReady()) return 0;
        // An exited service is not ready, whatever it said before.
        if (watchExit ? (fds[1].revents & POLLIN) != 0 : process.Gone()) {
            return kErrorProcessAborted;
        }
    }
}

bool WaitLockFree(const fs::path& lockPath, std::chrono::steady_clock::duration wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (IsLockHeld(lockPath)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLockPollInterval);
    }
    return true;
}

}  // namespace

void SetServiceStartTimeout(std::chrono::milliseconds timeout) {
    g_startTimeoutMs = timeout.count();
}

void SetServiceManagerPrivilegeOverride(std::optional<bool> privileged) {
    std::lock_guard<std::mutex> guard(g_overrideLock);
    g_privilegeOverride = privileged;
}

uint32_t OpenSCManager(const char16_t* machineName, uint32_t desiredAccess, SC_HANDLE* manager) {
    if (manager == nullptr) return kErrorInvalidParameter;
    *manager = nullptr;
    if (machineName != nullptr && *machineName != u'\0') return kErrorBadNetPath;
    const uint32_t readRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
    if ((desiredAccess & ~readRights) != 0 && !IsPrivileged()) return kErrorAccessDenied;
    std::error_code ec;
    fs::create_directories(ServicesFolder(), ec);
    if (ec) return WinErrorFromErrno(ec.value());
    *manager = NewHandle(true, desiredAccess, {});
    return 0;
}

uint32_t CreateService(SC_HANDLE manager, const ServiceConfig& config, uint32_t desiredAccess,
                       SC_HANDLE* service) {
    if (service == nullptr) return kErrorInvalidParameter;
    *service = nullptr;
    if (!IsValidHandle(manager, true)) return kErrorInvalidHandle;
    if ((manager->access & SC_MANAGER_CREATE_SERVICE) == 0) return kErrorAccessDenied;
    std::string base;
    if (!ServiceFileBase(config.serviceName, base)) return kErrorInvalidServiceName;
    CFileLock lock;
    if (const uint32_t e = lock.Lock(ServicesFolder() / ".database.lock")) return e;
    const fs::path file = ServiceFile(base, ".service");
    struct stat st;
    if (stat(file.c_str(), &st) == 0) return kErrorServiceExists;
    if (const uint32_t e = ReplaceHostFileContent(file.string(), SerialiseConfig(config), 0644)) {
        return e;
    }
    *service = NewHandle(false, desiredAccess, base);
    return 0;
}

uint32_t OpenService(SC_HANDLE manager, std::u16string_view serviceName, uint32_t desiredAccess,
                     SC_HANDLE* service) {
    if (service == nullptr) return kErrorInvalidParameter;
    *service = nullptr;
    if (!IsValidHandle(manager, true)) return kErrorInvalidHandle;
    std::string base;
    if (!ServiceFileBase(serviceName, base)) return kErrorInvalidServiceName;
    struct stat st;
    if (stat(ServiceFile(base, ".service").c_str(), &st) != 0) return kErrorServiceDoesNotExist;
    *service = NewHandle(false, desiredAccess, base);
    return 0;
}

uint32_t StartService(SC_HANDLE service) {
    if (!IsValidHandle(service, false)) return kErrorInvalidHandle;
    if ((service->access & SERVICE_START) == 0) return kErrorAccessDenied;
    ServiceConfig config;
    if (const uint32_t e = ReadConfig(service->name, config)) return e;

    // One start at a time: a second start waits here and then finds the service running.
    CFileLock startLock;
    if (const uint32_t e = startLock.Lock(ServiceFile(service->name, ".start"))) return e;
    const fs::path lockPath = ServiceFile(service->name, ".lock");
    {
        const CUniqueFd lockFile(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!lockFile.IsOpen()) return WinErrorFromErrno(errno);
    }
    if (IsLockHeld(lockPath)) return kErrorServiceAlreadyRunning;

    // Every way of not finding the program is "file not found": the caller counts "path not
    // found" as success, so a missing folder must not be reported as one.
    std::string program;
    if (WindowsToHost(config.binaryPathName, program) != 0) return kErrorFileNotFound;
    struct stat st;
    if (stat(program.c_str(), &st) != 0) {
        return (errno == ENOENT || errno == ENOTDIR) ? kErrorFileNotFound
                                                     : WinErrorFromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) return kErrorBadExeFormat;

    CNotifySocket notify;
    if (const uint32_t e = notify.Open(ServiceFile(service->name, ".notify"))) return e;
    pid_t servicePid = -1;
    if (const uint32_t e =
            Spawn(program, ServiceEnvironment(notify.Path(), lockPath), servicePid)) {
        return e;
    }
    CProcessHandle process(servicePid);
    uint32_t result = AwaitReadiness(notify, process);
    // A service that said it was ready without holding its lock would be started twice later.
    if (result == 0 && !IsLockHeld(lockPath)) result = kErrorProcessAborted;
    if (result != 0) {
        process.Signal(SIGKILL);
        return result;
    }
    // Kept only so that a stop knows whom to signal; whether it runs is judged by the lock, so a
    // failed write is no failure of the start.
    (void)ReplaceHostFileContent(ServiceFile(service->name, ".pid").string(),
                                 std::to_string(servicePid) + "\n", 0644);
    return 0;
}

uint32_t StopService(SC_HANDLE service) {
    if (!IsValidHandle(service, false)) return kErrorInvalidHandle;
    if ((service->access & SERVICE_STOP) == 0) return kErrorAccessDenied;
    const fs::path lockPath = ServiceFile(service->name, ".lock");
    if (!IsLockHeld(lockPath)) return kErrorServiceNotActive;
    // The kernel's lock table names the holder; the pid recorded at the start is only the
    // fallback, as it may have been reused by another process since.
    pid_t pid = FindLockHolder(lockPath);
    if (pid <= 0) {
        std::ifstream pidFile(ServiceFile(service->name, ".pid"));
        pidFile >> pid;
    }
    if (pid <= 1) return kErrorInvalidParameter;
    CProcessHandle process(pid);
    process.Signal(SIGTERM);
    if (!WaitLockFree(lockPath, kStopWait)) {
        process.Signal(SIGKILL);
        if (!WaitLockFree(lockPath, kKillWait)) return kErrorServiceRequestTimeout;
    }
    unlink(ServiceFile(service->name, ".pid").c_str());
    return 0;
}

uint32_t QueryServiceRunning(SC_HANDLE service, bool& running) {
    if (!IsValidHandle(service, false)) return kErrorInvalidHandle;
    running = IsLockHeld(ServiceFile(service->name, ".lock"));
    return 0;
}

uint32_t DeleteService(SC_HANDLE service) {
    if (!IsValidHandle(service, false)) return kErrorInvalidHandle;
    if ((service->access & SERVICE_DELETE) == 0) return kErrorAccessDenied;
    CFileLock lock;
    if (const uint32_t e = lock.Lock(ServicesFolder() / ".database.lock")) return e;
    if (unlink(ServiceFile(service->name, ".service").c_str()) != 0) {
        return errno == ENOENT ? kErrorServiceDoesNotExist : WinErrorFromErrno(errno);
    }
    return 0;
}

uint32_t CloseServiceHandle(SC_HANDLE handle) {
    if (handle == nullptr || handle->magic != kHandleMagic) return kErrorInvalidHandle;
    handle->magic = 0;
    delete handle;
    return 0;
}

bool NotifyServiceManager(std::string_view state) {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (!socketPath || !*socketPath) return false;
    const auto address = MakeUnixSocketAddress(socketPath);
    if (!address) return false;
    const CUniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) return false;
    return sendto(fd.Get(), state.data(), state.size(), MSG_NOSIGNAL, address->Get(),
                  address->length) >= 0;
}
