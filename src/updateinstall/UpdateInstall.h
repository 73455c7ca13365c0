#pragma once

#include <string>
#include <string_view>
#include <vector>

// The updater's installer step, run as root through pkexec on the installer a person downloaded:
//   kestrova-update-install <host path of the person's Setup.exe>
// The person's file is hostile: it is read without following a final link and only when it is a
// regular file of the uid pkexec ran us for; what was read is checked (signature, a version newer
// than the installed programs') and only that checked copy, written into a folder only root can
// enter, is run with /VerySilent. Nothing of the caller's environment is kept.

// Exit codes; pkexec's own 126 and 127 stay free for its endings.
inline constexpr int kUpdateInstalled = 0;
inline constexpr int kUpdateUsage = 2;            // no single absolute path, or no PKEXEC_UID
inline constexpr int kUpdateFileRefused = 3;      // missing, a link, not regular, another's
inline constexpr int kUpdateNotVerified = 4;      // unsigned, wrongly signed or changed
inline constexpr int kUpdateNotNewer = 5;         // signed, but not newer than the installed
inline constexpr int kUpdateCopyFailed = 6;       // the private copy could not be made
inline constexpr int kUpdateInstallerFailed = 7;  // the installer did not start, or failed

// What each build of the step fixes; nothing of it comes from the caller.
struct UpdateInstallPlace {
    std::string privateParent;  // where the private copies are made: root's, nobody else may write
    std::string_view publicKeyPem;
    int installedVersion;  // the installed programs' version number
    // Variables of the caller's handed on to the installer: none in the shipped build; the tests'
    // build keeps its installer inside the test's machine with them.
    std::vector<std::string> handedOnVariables = {};
};

int RunUpdateInstall(int argc, char** argv, const UpdateInstallPlace& place);
