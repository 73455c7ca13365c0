#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/HttpClient.h"

// The exchange with the update service, shared by the manager's update check and the updater:
// the version question, the decision against this release, and the installer download.

// The build's version (1.3.0.0 is 1300), the one its installer is signed with.
inline constexpr int32_t kProgramVersionNumber = 1300;
inline constexpr char16_t kVersionQuestionPath[] = u"/kestrova/update/index.asp";
inline constexpr char16_t kInstallerPath[] = u"/kestrova/update/update.asp";
inline constexpr char16_t kInstallerFileName[] = u"Setup.exe";
// Beside the programs when the Debian package installed them: apt updates them, not the installer.
inline constexpr char16_t kPackageMarkerFileName[] = u"debian-package";
// True when the program folder (a Windows path) holds an installation the Debian package made.
[[nodiscard]] bool IsPackageInstallation(std::u16string_view folder);
// The version answer is a number; a longer answer is refused rather than allocated.
inline constexpr size_t kMaxVersionAnswer = 64 * 1024;

// A service that stops sending, or drips, must not hold either program for ever: both exchanges
// end when less than 1 KiB a second arrives for 30 s, and the version question, a few bytes,
// ends after a minute whatever the rate.
inline constexpr HttpTransferLimits kVersionQuestionLimits{1024, 30, 60 * 1000};
inline constexpr HttpTransferLimits kInstallerDownloadLimits{1024, 30, 0};

// The service's base address (a build setting, KESTROVA_UPDATE_URL overrides it) with the path.
std::u16string UpdateServiceUrl(std::u16string_view path);

// The leading decimal number of the answer as the C library reads it (white space, sign,
// digits; saturating at the 32-bit limits); 0 when there is none.
int32_t ReadVersionNumber(std::string_view answer);
[[nodiscard]] bool IsNewerVersion(int32_t newestVersion);

// Asks the version question. True when an answer arrived (status 200, whole body); the number
// it holds is then in newestVersion, otherwise newestVersion is 0. Closes the client.
[[nodiscard]] bool AskNewestVersion(CHttpClient& client, int32_t& newestVersion,
                                    const HttpTransferLimits& limits = kVersionQuestionLimits);

// The manager's question: an answer arrived and it names a newer version.
[[nodiscard]] bool NewerVersionAnnounced(CHttpClient& client);

enum class InstallerDownload {
    Done,          // "Setup.exe" holds exactly the announced, verified bytes
    NotConnected,  // the client could not be opened
    Refused,       // the request failed or the status was not 200
    ReadFailed,    // the body failed, or was shorter or longer than announced, or empty
    WriteFailed,   // the file could not be written
    NotVerified,   // unsigned, wrongly signed or changed
    NoKey,         // no key to check it with: refused before anything is fetched
    NotNewer,      // signed, but its version is not newer than this program's (a replay)
    PackageKept,   // the program's folder holds a package's installation: nothing is fetched
};

// Steps of a download, for the updater's status line and progress bar.
struct InstallerDownloadEvents {
    std::function<void()> connected;                     // the client is open
    std::function<void(int64_t announced)> downloading;  // status 200, body follows
    std::function<void(int64_t received, int64_t announced)> progress;
};

// Largest installer taken: the body is held in memory until its signature has been checked.
inline constexpr int64_t kMaxInstallerSize = 512LL * 1024 * 1024;

// Downloads the installer into "Setup.exe" in the folder (a Windows path). The body must arrive
// whole and carry a signature that verifies with the public key (PEM) over the installer and a
// version newer than this program's; "Setup.exe" is then replaced by exactly the signed
// download, its trailer kept for the installer step's own check. On any failure nothing new is
// left behind. Closes the client.
InstallerDownload DownloadInstaller(CHttpClient& client, std::u16string_view folder,
                                    std::string_view publicKeyPem,
                                    const InstallerDownloadEvents& events = {},
                                    const HttpTransferLimits& limits = kInstallerDownloadLimits);
