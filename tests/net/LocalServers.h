#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Servers on 127.0.0.1 for the client's tests: a raw socket that records the exact request bytes
// and answers with canned bytes, a scripted FTP greeter, and the reference update service.

// The *_proxy variables would send test requests elsewhere.
void ClearProxyVariables();

// A port on 127.0.0.1 that nobody listens on.
uint16_t ClosedPort();

struct RawReply {
    std::string bytes;       // sent as they are, then the connection closes
    bool holdAfter = false;  // after the bytes, keep the connection open until Release
};

class CRawHttpServer {
public:
    // Answers one connection per reply, in order.
    explicit CRawHttpServer(std::vector<RawReply> replies);
    ~CRawHttpServer();

    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path) const;
    // The request bytes of each connection served so far (waits for the serving thread).
    std::vector<std::string> Requests();
    // Ends the hold of a connection that was told to stay open.
    void Release();

private:
    void Serve();

    int m_listener = -1;
    uint16_t m_port = 0;
    std::vector<RawReply> m_replies;
    std::vector<std::string> m_requests;
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_release = false;
    std::thread m_thread;
};

// Answers an FTP log-in: a greeting, then one reply per command; keeps the command lines.
class CFtpStub {
public:
    CFtpStub();
    ~CFtpStub();
    uint16_t Port() const { return m_port; }
    std::vector<std::string> Commands();

private:
    void Serve();

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<std::string> m_commands;
    std::mutex m_lock;
    std::thread m_thread;
};

// tests/net/update_service.py in a child process, serving `root`.
class CUpdateService {
public:
    CUpdateService(const std::string& root, const std::vector<std::string>& switches = {});
    ~CUpdateService();
    bool Running() const { return m_port != 0; }
    uint16_t Port() const { return m_port; }
    std::string BaseUrl() const;

private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

// A folder on the test machine's C: drive (below the test's own temporary root).
std::string MakeTestFolder(const std::string& name);
void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);
