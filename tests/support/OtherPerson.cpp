/*
 * Runs programs as a second uid through setpriv, with its own environment and folders under the
 * test's C: drive. The constructor gives others search access to root's folders from the person's
 * folder up to the test root, then makes the person's folder, home and runtime folder theirs.
 * Environment builds the variables from Home, Prefix and StateFolder, and Command wraps argv in
 * setpriv. Start spawns the two together, and Run adds an output file of root's and a time limit.
 */
#include "OtherPerson.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/AccessToken.h"
#include "platform/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

fs::path TestRoot() {
    const char* root = std::getenv("KESTROVA_TEST_ROOT");
    // An empty value throws just as an unset one does.
    if (!root || !*root) throw std::runtime_error("no test root: run through tests/isolate.sh");
    return root;
}

// Made for the person alone, whoever made it.
void MakeOwnedFolder(const fs::path& folder, uid_t uid) {
    fs::create_directories(folder);
    // The uid is also the group id. Mode 0700 shuts out everyone but the person and root.
    if (chown(folder.c_str(), uid, uid) != 0 || chmod(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot give " + folder.string() + " to the person");
    }
}

}  // namespace

COtherPerson::COtherPerson(uid_t uid, std::vector<gid_t> groups)
    : m_uid(uid),
      m_groups(std::move(groups)),
      // On the test's C: drive, so that the person's paths have a Windows form.
      m_folder(fs::path(std::getenv("KESTROVA_C_DRIVE")) / ("person-" + std::to_string(uid))) {
    // Root's test folders above it are root's alone (mktemp's 0700): the person may only pass.
    const fs::path top = TestRoot();
    // rfind(top, 0) == 0 tests whether the path starts with the root. With root /r and folder
    // /r/c/person-1001, /r/c and then /r gain o+x, and the break at /r leaves the folders above
    // the root unchanged.
    for (fs::path p = m_folder.parent_path(); p.string().rfind(top.string(), 0) == 0;
         p = p.parent_path()) {
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
        if (p == top) break;
    }
    MakeOwnedFolder(m_folder, uid);
    MakeOwnedFolder(Home(), uid);
    MakeOwnedFolder(m_folder / "run", uid);  // their session's runtime folder
}

gid_t COtherPerson::AdministratorsGroup() {
    const auto gid = AdministratorsGroupId();
    // Throws rather than return a group the person would wrongly be put in or left out of.
    if (!gid) throw std::runtime_error("no administrators' group: set KESTROVA_ADMIN_GID");
    return *gid;
}

fs::path COtherPerson::Prefix() const {
    return Home() / ".local/share/kestrova";
}

fs::path COtherPerson::StateFolder() const {
    return Home() / ".local/state";
}

std::vector<std::string> COtherPerson::Environment(const std::vector<std::string>& extra) const {
    const std::string home = Home().string();
    std::vector<std::string> environment = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME=" + home,
        "KESTROVA_PREFIX=" + Prefix().string(),
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_STATE_HOME=" + StateFolder().string(),
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_RUNTIME_DIR=" + (m_folder / "run").string(),
        // The machine's C: drive: in a test a folder of root's, never /.
        std::string("KESTROVA_C_DRIVE=") + std::getenv("KESTROVA_C_DRIVE"),
    };
    // Passed on only when it is set.
    if (const char* admins = std::getenv("KESTROVA_ADMIN_GID")) {
        environment.push_back(std::string("KESTROVA_ADMIN_GID=") + admins);
    }
    // The extra entries come after all the defaults.
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::vector<std::string> COtherPerson::Command(const std::vector<std::string>& argv) const {
    const std::string id = std::to_string(m_uid);
    // Real and effective uid and gid are both set to the same number. For groups {27, 100} this
    // gives --groups=27,100. An empty list gives --clear-groups, so none of root's supplementary
    // groups carry over.
    std::vector<std::string> command = {FindProgram("setpriv"), "--reuid=" + id, "--regid=" + id};
    if (m_groups.empty()) {
        command.push_back("--clear-groups");
    } else {
        std::string groups;
        for (const gid_t gid : m_groups)
            groups += (groups.empty() ? "" : ",") + std::to_string(gid);
        command.push_back("--groups=" + groups);
    }
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

pid_t COtherPerson::Start(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra, int outputFd) const {
    // Runs in the person's home, with the output descriptor used for both streams.
    return SpawnProgram(Command(argv), {.stdoutFd = outputFd,
                                        .stderrFd = outputFd,
                                        .dieWithParent = true,
                                        .environment = Environment(extra),
                                        .ownEnvironment = true,
                                        .workingFolder = Home().string()});
}

COtherPerson::Ended COtherPerson::Run(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& extra, int timeoutMs) const {
    // Root's file, outside the person's folder: the person writes into it only through the
    // descriptor it is handed.
    static int runs = 0;
    const fs::path outputFile = TestRoot() / ("person-" + std::to_string(m_uid) + "-run-" +
                                              std::to_string(++runs) + ".out");
    // Opened by root with mode 0600, so the person cannot open it by its path. If the open fails,
    // -1 goes to Start, which then redirects no output.
    const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = Start(argv, extra, fd);
    // The parent's copy is closed once the child is started.
    close(fd);
    Ended ended;
    if (pid > 0) {
        const auto status = WaitProgram(pid, timeoutMs);
        // On a timeout the child is killed and reaped, and status stays -1.
        if (!status) {
            kill(pid, SIGKILL);
            WaitProgram(pid);
        }
        ended.status = status.value_or(-1);
    }
    // Read even when the start failed, which gives an empty text.
    std::ifstream in(outputFile, std::ios::binary);
    ended.output.assign(std::istreambuf_iterator<char>(in), {});
    return ended;
}
