// The installer step as the tests build it: the test key, a private folder in the build tree (the
// shipped one makes its copies below /var/lib), and the test machine's variables handed on to the
// installer so that it installs into the test's folders. Everything else is the shipped code.
#include "net/InstallerSignature.h"
#include "net/UpdateExchange.h"
#include "updateinstall/UpdateInstall.h"

int main(int argc, char** argv) {
    const UpdateInstallPlace place{
        KESTROVA_TEST_PRIVATE_PARENT,
        UpdatePublicKey(),
        kProgramVersionNumber,
        {"KESTROVA_TEST_ROOT", "KESTROVA_C_DRIVE", "KESTROVA_PREFIX", "KESTROVA_APP_FOLDER",
         "KESTROVA_AUTOSTART_DIR", "KESTROVA_MEDIA_ROOT", "KESTROVA_INSTALL_DIR",
         "KESTROVA_DESTDIR", "KESTROVA_SETUP_WAIT", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
         "XDG_STATE_HOME", "XDG_CACHE_HOME"}};
    return RunUpdateInstall(argc, argv, place);
}
