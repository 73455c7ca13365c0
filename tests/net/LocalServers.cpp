/*
 * Local test servers and host-file helpers built on POSIX sockets, each server listening on a free
 * port on 127.0.0.1. CRawHttpServer and CFtpStub each start one thread in their constructor, and
 * that thread owns every accepted connection. The test thread reads the recorded requests or
 * command lines under a mutex, and each destructor releases or stops that thread and joins it
 * before closing the listener. CUpdateService instead starts a python3 script as a child process
 * and learns its port from the first line the child writes to stdout.
 */
#include "LocalServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp so the child inherits this process's environment, including any variables
// the tests have set or cleared.
extern char** environ;

namespace {

// Binds to port 0 so the kernel picks a free port, which getsockname then writes back into `port`.
// Returns the listening descriptor, which the caller must close. A failure in socket, bind or
// listen throws.
int ListenOnLoopback(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0) {
        // The descriptor is closed before throwing, so a failed bind or listen leaves no open
        // socket behind.
        close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Waits for a connection for at most `milliseconds`; -1 when none came.
int AcceptWithin(int listener, int milliseconds) {
    pollfd p{listener, POLLIN, 0};
    // Both a timeout (0) and a poll error (negative) give -1; accept4 can still return -1 on its
    // own.
    if (poll(&p, 1, milliseconds) <= 0) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a peer that has closed
// show up as an error return instead of SIGPIPE. Any error or zero return simply stops sending.
void SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads one request: the header block, then as many body bytes as its Content-Length says.
std::string ReadRequest(int fd) {
    std::string request;
    char buffer[4096];
    // Stays npos until the blank line ending the headers has arrived; after that it holds the
    // total request size.
    size_t wanted = std::string::npos;
    for (;;) {
        if (wanted == std::string::npos) {
            const size_t end = request.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const size_t field = request.find("\r\nContent-Length: ");
                // Only a Content-Length line that lies inside the header block counts, and the
                // match is exact and case-sensitive. The 18 skipped characters are the CRLF plus
                // "Content-Length: ". Example: if the blank line starts at offset 100 and the
                // length is 5, then wanted = 100 + 4 + 5 = 109.
                if (field != std::string::npos && field < end) {
                    length = std::strtoul(request.c_str() + field + 18, nullptr, 10);
                }
                wanted = end + 4 + length;
            }
        }
        if (wanted != std::string::npos && request.size() >= wanted) return request;
        pollfd p{fd, POLLIN, 0};
        // Ten seconds of silence, a closed connection or a receive error ends the read early.
        // Whatever has arrived so far is returned.
        if (poll(&p, 1, 10000) <= 0) return request;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return request;
        request.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

void ClearProxyVariables() {
    // Both spellings of each name are cleared, since a client may read either one.
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(name);
    }
}

// Binds a listener and closes it at once, leaving a port on which connections are refused.
uint16_t ClosedPort() {
    uint16_t port = 0;
    close(ListenOnLoopback(port));
    return port;
}

CRawHttpServer::CRawHttpServer(std::vector<RawReply> replies) : m_replies(std::move(replies)) {
    // The listener exists before the thread starts, so Serve always has a valid descriptor and
    // Port is known once the constructor returns.
    m_listener = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { Serve(); });
}

CRawHttpServer::~CRawHttpServer() {
    // Release comes first, so a thread held after a reply wakes now instead of waiting out its 20
    // s. The listener is closed only after the join.
    Release();
    if (m_thread.joinable()) m_thread.join();
    close(m_listener);
}

std::string CRawHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Serves the replies in order, one accepted connection each, and records each request before the
// reply is sent. If nobody connects within 10 s, the thread ends and the remaining replies go
// unused. m_release is never reset, so once Release has been called, any later hold ends at once.
void CRawHttpServer::Serve() {
    for (const RawReply& reply : m_replies) {
        const int fd = AcceptWithin(m_listener, 10000);
        if (fd < 0) return;
        std::string request = ReadRequest(fd);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_requests.push_back(std::move(request));
        }
        SendAll(fd, reply.bytes);
        if (reply.holdAfter) {
            std::unique_lock<std::mutex> guard(m_lock);
            // The hold lasts until Release or for 20 s, whichever comes first.
            m_released.wait_for(guard, std::chrono::seconds(20), [this] { return m_release; });
        }
        close(fd);
    }
}

std::vector<std::string> CRawHttpServer::Requests() {
    // Releasing and joining first makes the list final: the serving thread has ended, so no
    // further connection will be recorded.
    Release();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void CRawHttpServer::Release() {
    // m_release is set under the lock, so a waiter cannot miss it between checking the predicate
    // and going to sleep.
    std::lock_guard<std::mutex> guard(m_lock);
    m_release = true;
    m_released.notify_all();
}

CFtpStub::CFtpStub() {
    m_listener = ListenOnLoopback(m_port);
    m_thread = std::thread([this] { Serve(); });
}

CFtpStub::~CFtpStub() {
    // Serve checks m_stop at least every 100 ms, both while accepting and while reading, so the
    // join below returns soon after this store.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_listener);
}

// Serves a single connection: once the peer closes or m_stop is set, the thread returns and
// accepts nothing more. Received bytes are cut into CRLF-ended lines. A partial line waits in
// pending until its end arrives. Each line is recorded before it is answered.
void CFtpStub::Serve() {
    int fd = -1;
    while (!m_stop && fd < 0) fd = AcceptWithin(m_listener, 100);
    if (fd < 0) return;
    SendAll(fd, "220 ready\r\n");
    std::string pending;
    char buffer[1024];
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        // A timeout loops back so that m_stop is checked again.
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find("\r\n")) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_commands.push_back(line);
            }
            // The verb is the text up to the first space, compared case-sensitively. Any other
            // verb gets 200, and QUIT is answered but does not close the connection.
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "USER")
                SendAll(fd, "331 password please\r\n");
            else if (verb == "PASS")
                SendAll(fd, "230 logged in\r\n");
            else if (verb == "PWD")
                SendAll(fd, "257 \"/\" is the current folder\r\n");
            else if (verb == "QUIT")
                SendAll(fd, "221 bye\r\n");
            else
                SendAll(fd, "200 ok\r\n");
        }
    }
    close(fd);
}

std::vector<std::string> CFtpStub::Commands() {
    // Returns a copy taken under the lock, so it can be called while Serve runs; it holds only the
    // lines received so far.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

// Any failure to make the pipe, to spawn, or to read a port line leaves m_port at 0, which makes
// Running false.
CUpdateService::CUpdateService(const std::string& root, const std::vector<std::string>& switches) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except the write end that the file action
    // duplicates onto the child's stdout.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> arguments = {"python3", KESTROVA_UPDATE_SERVICE_SCRIPT, "--root",
                                          root};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, which stay alive until posix_spawnp has
    // returned.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed, so the read below sees end of file if the
    // child exits before writing a newline.
    close(out[1]);
    if (rc != 0) {
        m_pid = -1;
        close(out[0]);
        return;
    }
    // The first line says the port once the service listens.
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // Only a line starting with "port " sets the port; for example, "port 45123" gives 45123.
    if (line.rfind("port ", 0) == 0) m_port = static_cast<uint16_t>(std::stoi(line.substr(5)));
}

CUpdateService::~CUpdateService() {
    if (m_pid > 0) {
        // waitpid blocks until the child has exited and been reaped.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string CUpdateService::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string MakeTestFolder(const std::string& name) {
    // The folder is rooted at the directory named by this variable when it is set, otherwise at
    // the system temporary directory. create_directories makes any missing parents and accepts a
    // folder that already exists.
    const char* root = std::getenv("KESTROVA_C_DRIVE");
    const std::filesystem::path folder =
        std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) / name;
    std::filesystem::create_directories(folder);
    return folder.string();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    // Any existing file is truncated. The temporary stream is flushed and closed at the end of the
    // statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Returns bare names without the folder, in the unspecified order of directory_iterator. Throws if
// the folder does not exist.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}
