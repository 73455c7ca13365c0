#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An in-process stand-in for one tessdrv device: a thread that listens on the device's control
// socket in the test's prefix, speaks the device protocol and records every request byte for
// byte. By default it behaves like a healthy driver: open attaches, close detaches, the query
// reports what is attached (340 bytes) or nothing (0 bytes), lock, dismount, unlock and a
// password change succeed, partition information reports NTFS. Knobs make it fail, report files
// in use, or answer a query with a chosen reply. A wedged device listens but takes no connection
// off its queue and answers nothing, as a driver stuck in a request does.

struct FakeTessdrvRequest {
    uint32_t code = 0;
    std::vector<uint8_t> input;
    uint32_t outputRoom = 0;
    unsigned connection = 0;  // counts connections from 1
    // The descriptors that came beside the request, and the file the first one is (device and
    // inode). As the driver does, an open or a password change without exactly one is answered
    // with 87, and so is any other request that carries one.
    size_t descriptors = 0;
    uint64_t fileDevice = 0;
    uint64_t fileInode = 0;
};

enum class FakeTessdrvMode { Healthy, Wedged };

struct FakeTessdrvAnswer {
    uint32_t status = 0;
    std::vector<uint8_t> output;
    std::vector<uint32_t> progress;  // progress frames sent before the final one
};

class CFakeTessdrv {
public:
    // Listens on <prefix>/Device/tessdrv/tessdrvN/control (N = 0 for A .. 25 for Z).
    explicit CFakeTessdrv(unsigned deviceNumber, FakeTessdrvMode mode = FakeTessdrvMode::Healthy);
    ~CFakeTessdrv();
    CFakeTessdrv(const CFakeTessdrv&) = delete;
    CFakeTessdrv& operator=(const CFakeTessdrv&) = delete;
    CFakeTessdrv(CFakeTessdrv&&) = delete;

    unsigned DeviceNumber() const { return m_deviceNumber; }
    char16_t Letter() const { return char16_t(u'A' + m_deviceNumber); }

    // Answers every request with this code with `error` and no output; 0 restores the default.
    void Fail(uint32_t code, uint32_t error);
    // While set, FSCTL_LOCK_VOLUME is refused with 5 (access denied), as with open files.
    void SetFilesInUse(bool inUse);
    // The query's reply from now on, sent as it is (a short one says nothing is attached).
    void SetQueryReply(std::vector<uint8_t> reply);
    // Shorthand: a 340-byte reply naming this container ("\??\C:\..." as the driver keeps it).
    void SetAttachedName(const std::string& ansiName);
    // Replaces the behaviour for one code entirely.
    void SetHandler(uint32_t code,
                    std::function<FakeTessdrvAnswer(const FakeTessdrvRequest&)> handler);

    bool Attached() const;
    std::vector<FakeTessdrvRequest> Requests() const;
    std::vector<uint32_t> Codes() const;
    void ClearRequests();

private:
    void Serve();
    FakeTessdrvAnswer Answer(const FakeTessdrvRequest& request);

    unsigned m_deviceNumber;
    FakeTessdrvMode m_mode;
    std::string m_socketPath;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;

    mutable std::mutex m_lock;
    std::vector<FakeTessdrvRequest> m_requests;
    std::map<uint32_t, uint32_t> m_failures;
    std::map<uint32_t, std::function<FakeTessdrvAnswer(const FakeTessdrvRequest&)>> m_handlers;
    bool m_filesInUse = false;
    bool m_attached = false;
    std::vector<uint8_t> m_queryReply;  // empty: nothing attached
};
