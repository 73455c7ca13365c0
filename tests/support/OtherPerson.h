#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A second person on the test's machine: a uid without an account (setpriv takes numbers; tests
// never create users), with the supplementary groups a test chooses (with or without the
// administrators'). Everything of theirs lies below a folder they own in the test's root: their
// home and, below it, their prefix and base folders. What they run gets that environment and
// nothing of root's test machine besides its C: drive, so nothing they do can reach root's prefix,
// home, autostart or log folders through a variable.
class COtherPerson {
public:
    explicit COtherPerson(uid_t uid, std::vector<gid_t> groups = {});

    // The administrators' group (sudo, wheel or admin; $KESTROVA_ADMIN_GID on machines without).
    static gid_t AdministratorsGroup();

    uid_t Uid() const { return m_uid; }
    const std::filesystem::path& Folder() const { return m_folder; }  // the person's own
    std::filesystem::path Home() const { return m_folder / "home"; }
    std::filesystem::path Prefix() const;       // their KESTROVA_PREFIX
    std::filesystem::path StateFolder() const;  // their XDG_STATE_HOME

    // The whole environment the person runs with, plus `extra` NAME=value entries.
    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const;
    // argv run through setpriv as the person, with their groups.
    std::vector<std::string> Command(const std::vector<std::string>& argv) const;

    // Starts argv (a full path first) as the person, output and errors into `outputFd` when
    // given; killed when the test's thread ends. The pid, or -1.
    pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
                int outputFd = -1) const;

    struct Ended {
        int status = -1;     // -1: not ended within the time
        std::string output;  // standard output and error together
    };
    Ended Run(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
              int timeoutMs = 20000) const;

private:
    uid_t m_uid;
    std::vector<gid_t> m_groups;
    std::filesystem::path m_folder;
};
