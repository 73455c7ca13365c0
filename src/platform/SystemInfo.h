#pragma once

#include <cstdint>
#include <string>

// The local time as the system reports it, down to the millisecond.
struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, milliseconds = 0;
};

LocalTime GetLocalTime();
uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();

// The computer's host name (UTF-8), empty when it cannot be had.
std::string QueryHostName();
// The first IPv4 address the host name resolves to, its four bytes in network order; false when
// resolution fails.
bool QueryFirstIpv4Address(const std::string& hostName, uint8_t (&address)[4]);
