// Prepares a machine for scripts/bench-startup.sh: an empty catalogue file and the first-run mark,
// so that the manager starts straight into its main window.
#include <cstdio>

#include "engine/ProductKey.h"
#include "engine/SafeBoxCatalogue.h"

int main() {
    if (!g_catalogue.Save()) {
        std::fprintf(stderr, "the catalogue file could not be written\n");
        return 1;
    }
    try {
        OpenProductKey().SetValue(u"InitFlag", 1u, REG_DWORD);
    } catch (CReg::CRegException&) {
        std::fprintf(stderr, "the first-run mark could not be written\n");
        return 1;
    }
    return 0;
}
