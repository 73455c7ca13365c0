#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UniqueHandle.h"

// The service control manager: a service database below <prefix>/services (one file per
// service) and the locks that running services hold there. Every call returns a Windows error
// code, 0 for success.
//
// Starting a service runs its program file detached (own session, no inherited descriptors,
// standard streams on /dev/null) with, in its environment:
//   KESTROVA_PREFIX        the prefix;
//   KESTROVA_SERVICE_LOCK  <prefix>/services/<name>.lock: the program takes flock(LOCK_EX) on it
//                          and holds it for its life, before it reports readiness;
//   NOTIFY_SOCKET          a Unix datagram socket on which it sends "READY=1", as with systemd.
// The start returns when the program is ready, or fails when it exits or does not get ready in
// time. A service is running while its lock is held.

struct ServiceHandleObject;
using SC_HANDLE = ServiceHandleObject*;

inline constexpr uint32_t SC_MANAGER_CONNECT = 0x0001;
inline constexpr uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;

inline constexpr uint32_t SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
inline constexpr uint32_t SERVICE_START = 0x0010;
inline constexpr uint32_t SERVICE_STOP = 0x0020;
inline constexpr uint32_t SERVICE_DELETE = 0x00010000;
inline constexpr uint32_t SERVICE_ALL_ACCESS = 0xF01FF;

inline constexpr uint32_t SERVICE_KERNEL_DRIVER = 0x1;
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr uint32_t SERVICE_DEMAND_START = 0x3;
inline constexpr uint32_t SERVICE_ERROR_NORMAL = 0x1;

// Error codes the service manager adds to the platform's table.
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorProcessAborted = 1067;
inline constexpr uint32_t kErrorInvalidServiceName = 123;

struct ServiceConfig {
    std::u16string serviceName;
    std::u16string displayName;
    uint32_t serviceType = SERVICE_KERNEL_DRIVER;
    uint32_t startType = SERVICE_DEMAND_START;
    uint32_t errorControl = SERVICE_ERROR_NORMAL;
    std::u16string binaryPathName;  // the program file, a Windows path
};

// Only the local machine (machineName null or empty; otherwise 53). Any right beyond connecting
// and enumerating needs root: 5 otherwise.
[[nodiscard]] uint32_t OpenSCManager(const char16_t* machineName, uint32_t desiredAccess,
                                     SC_HANDLE* manager);

// 1073 when a service of that name (without case) exists.
[[nodiscard]] uint32_t CreateService(SC_HANDLE manager, const ServiceConfig& config,
                                     uint32_t desiredAccess, SC_HANDLE* service);

// 1060 when there is no such service.
[[nodiscard]] uint32_t OpenService(SC_HANDLE manager, std::u16string_view serviceName,
                                   uint32_t desiredAccess, SC_HANDLE* service);

// 1056 when it runs already; 2 when the program file (or its folder) is missing.
[[nodiscard]] uint32_t StartService(SC_HANDLE service);

// Asks the running program to end (SIGTERM, SIGKILL after the time-out) and waits until its lock
// is free. 1062 when it is not running. For tests and uninstallation.
[[nodiscard]] uint32_t StopService(SC_HANDLE service);

[[nodiscard]] uint32_t QueryServiceRunning(SC_HANDLE service, bool& running);

// Removes the service from the database; a running service keeps running.
[[nodiscard]] uint32_t DeleteService(SC_HANDLE service);

uint32_t CloseServiceHandle(SC_HANDLE handle);
// Owns a service or manager handle: nothing closes one by hand.
using CServiceHandle = CUniqueHandle<SC_HANDLE, CloseServiceHandle>;

// The service's side of the readiness protocol: sends state ("READY=1", lines separated by '\n')
// on NOTIFY_SOCKET. False when the program was not started as a service (no NOTIFY_SOCKET) or
// the message could not be sent.
bool NotifyServiceManager(std::string_view state);

// For tests: how long a start waits for readiness (30 s by default).
void SetServiceStartTimeout(std::chrono::milliseconds timeout);

// For tests: decides whether the caller counts as root (nothing: ask the system).
void SetServiceManagerPrivilegeOverride(std::optional<bool> privileged);
