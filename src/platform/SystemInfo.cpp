/*
 * Reads the local time, the process and thread ids, the host name and the first IPv4 address of a
 * name through POSIX calls, in the plain types the header declares.
 */
#include "platform/SystemInfo.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

LocalTime GetLocalTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same time point as the seconds, so the two never disagree
    // across a second boundary.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    LocalTime t;
    // tm counts years from 1900 and months from 0.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.milliseconds = static_cast<int>(ms.count());
    return t;
}

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t GetCurrentThreadId() {
    // The kernel's thread id, taken through syscall.
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

std::string QueryHostName() {
    char name[256] = {};
    // Passing one byte less than the zeroed buffer leaves a final NUL even when the name is cut.
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return std::string(name);
}

bool QueryFirstIpv4Address(const std::string& hostName, uint8_t (&address)[4]) {
    if (hostName.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    // The AF_INET hint limits the answers, and the loop still checks each entry's family.
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    bool found = false;
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            // s_addr is already in network order and is copied byte for byte.
            std::memcpy(address, &in->sin_addr.s_addr, 4);
            found = true;
            break;
        }
    }
    // The list is freed whether or not an address was found.
    freeaddrinfo(result);
    return found;
}
