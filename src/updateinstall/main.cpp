// The shipped installer step of the updater: the release key, the installed version and a
// private folder below /var/lib are fixed here, never taken from the caller.
#include "net/InstallerSignature.h"
#include "net/UpdateExchange.h"
#include "updateinstall/UpdateInstall.h"

int main(int argc, char** argv) {
    const UpdateInstallPlace place{"/var/lib", UpdatePublicKey(), kProgramVersionNumber};
    return RunUpdateInstall(argc, argv, place);
}
