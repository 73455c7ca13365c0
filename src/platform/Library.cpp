/*
 * Answers LoadLibraryW and GetProcAddress from an in-process table: a name matching an entry
 * without case gives that entry when its availability check passes, GetProcAddress scans its
 * exports by exact name, and FreeLibrary only reports whether a handle was given.
 */
#include "platform/Library.h"

#include <cstring>
#include <string_view>

#include "platform/Formatter.h"
#include "platform/Text.h"

struct LibraryModule {
    const char16_t* name;
    bool (*available)();
    struct Export {
        const char* name;
        void* address;
    };
    // Unused export slots are zero-initialised, and their null names are skipped by the lookup.
    Export exports[4];
};

namespace {

LibraryModule kLibraries[] = {
    {u"fmifs.dll", FormatterAvailable, {{"FormatEx", reinterpret_cast<void*>(&FormatEx)}}},
};

}  // namespace

HMODULE LoadLibraryW(const char16_t* name) {
    if (!name) return nullptr;
    for (auto& library : kLibraries) {
        if (EqualsNoCase(name, library.name)) return library.available() ? &library : nullptr;
    }
    return nullptr;
}

void* GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName) return nullptr;
    for (const auto& e : module->exports) {
        if (e.name && std::strcmp(e.name, procName) == 0) return e.address;
    }
    return nullptr;
}

bool FreeLibrary(HMODULE module) {
    return module != nullptr;
}
