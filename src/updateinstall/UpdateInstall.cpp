#include "updateinstall/UpdateInstall.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "net/InstallerSignature.h"
#include "net/UpdateExchange.h"
#include "platform/ChildProcess.h"
#include "platform/HandedFile.h"
#include "platform/PrivateFolder.h"

namespace {

// What the installer gets instead of the caller's environment.
const std::vector<std::string> kInstallerEnvironment{
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root",
    "LANG=C.UTF-8"};

int Refuse(int code, const char* why) {
    std::fprintf(stderr, "kestrova-update-install: %s\n", why);
    return code;
}

}  // namespace

int RunUpdateInstall(int argc, char** argv, const UpdateInstallPlace& place) {
    // Taken before the environment goes; nothing else of it is read.
    const std::optional<uint32_t> caller = PkexecCallerUid();
    std::vector<std::string> environment = kInstallerEnvironment;
    for (const std::string& name : place.handedOnVariables) {
        if (const char* value = std::getenv(name.c_str()))
            environment.push_back(name + "=" + value);
    }
    clearenv();
    if (argc != 2 || argv[1][0] != '/') return Refuse(kUpdateUsage, "usage: SETUP-FILE");
    if (!caller) return Refuse(kUpdateUsage, "run through pkexec only (no PKEXEC_UID)");

    std::string download;
    if (ReadHandedFile(argv[1], *caller, kMaxInstallerSize, download) != 0)
        return Refuse(kUpdateFileRefused, "the installer is not a regular file of the caller's");
    // Root's own copy from here on: the person can no longer change what is checked and run.
    std::string_view installer;
    uint32_t version = 0;
    if (VerifySignedInstaller(download, place.publicKeyPem, installer, version) !=
        SignatureCheck::Verified) {
        return Refuse(kUpdateNotVerified, "the installer's signature does not verify");
    }
    if (version <= static_cast<uint32_t>(place.installedVersion))
        return Refuse(kUpdateNotNewer, "the installer is not newer than the installed programs");

    CPrivateFolder folder;
    std::string program;
    if (folder.Create(place.privateParent, "kestrova-update") != 0 ||
        folder.WriteFile("Setup.exe", installer, 0700, program) != 0) {
        return Refuse(kUpdateCopyFailed, "cannot make root's copy of the installer");
    }
    // Waited for, so that the copy goes once the installer has ended.
    const int status = RunDetached({program, "/VerySilent"}, environment);
    if (status != 0) return Refuse(kUpdateInstallerFailed, "the installer failed");
    return kUpdateInstalled;
}
