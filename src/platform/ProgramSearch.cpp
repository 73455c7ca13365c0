/*
 * Looks for the first executable of the given name in a colon-separated folder list:
 * KESTROVA_TOOL_PATH alone, else PATH followed by fixed system program folders.
 */
#include "platform/ProgramSearch.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

std::string FindProgram(std::string_view name) {
    std::string folders;
    if (const char* tools = std::getenv("KESTROVA_TOOL_PATH")) {
        folders = tools;
    } else {
        const char* path = std::getenv("PATH");
        // A desktop session's PATH often lacks the sbin folders where mkntfs lives.
        folders = std::string(path ? path : "") +
                  ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    }
    std::stringstream list(folders);
    std::string folder;
    while (std::getline(list, folder, ':')) {
        // Empty entries, as from "::" or a leading colon, are skipped, not taken as the current
        // folder.
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + std::string(name);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}
