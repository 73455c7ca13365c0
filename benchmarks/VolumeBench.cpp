// Drives the engine and the formatter for scripts/bench-volume.sh: one step per run, with its
// time on standard output. The catalogue lives at C:\bench\catalogue.xml of the prefix.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/SafeBoxCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/Formatter.h"
#include "platform/Library.h"
#include "platform/Text.h"

namespace {

// Progress fills these while FormatEx runs; g_done stays -1 when no done report arrives, so a
// create then exits 1.
uint32_t g_percent = 0;
int g_done = -1;

// The callback passed to FormatEx keeps only the latest percentage and the done byte, and returns
// 1 for every command.
uint8_t Progress(uint32_t command, uint32_t, void* info) {
    if (command == kFmifsProgress) g_percent = *static_cast<uint32_t*>(info);
    if (command == kFmifsDone) g_done = *static_cast<uint8_t*>(info);
    return 1;
}

// Seconds since start as a fraction; for example, 1250 ms gives 1.25.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns 2 so main can hand it straight back as the exit status.
int Usage() {
    std::fprintf(stderr,
                 "usage: kestrova-volume-bench create NAME SIZE_MB PASSWORD [quick]\n"
                 "       kestrova-volume-bench open NAME PASSWORD\n"
                 "       kestrova-volume-bench close NAME\n"
                 "       kestrova-volume-bench password NAME OLD NEW\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Every command needs at least the command word and NAME; other argument shortfalls fall
    // through to Usage at the end.
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::u16string name = TextFromUtf8(argv[2]);
    constexpr const char16_t* kCataloguePath = u"C:\\bench\\catalogue.xml";
    SafeBoxCatalogue catalogue(kCataloguePath);
    // A fresh work folder has no catalogue yet: the first create writes it.
    if (!catalogue.Load() && FileExists(kCataloguePath)) {
        std::fprintf(stderr, "cannot read the catalogue\n");
        return 1;
    }
    // OpenBox and CloseBox take this by reference; nothing here reads it afterwards.
    bool flag = false;
    const auto start = std::chrono::steady_clock::now();
    // Each stage time is taken from the same start and printed as a difference; for example, added
    // 0.2 and opened 0.5 print open 0.3.
    if (command == "create" && argc >= 5) {
        SafeBox box;
        box.name = name;
        box.sizeMB = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        box.path = u"C:\\bench\\" + name + u".kva";
        box.password = TextFromUtf8(argv[4]);
        box.valid = 1;
        if (!catalogue.AddNew(box)) return 1;
        const double added = Since(start);
        if (!catalogue.OpenBox(name, box.password, true, flag)) return 1;
        const double opened = Since(start);
        SafeBox open;
        catalogue.Find(name, open);
        // The placeholder character is replaced by the mounted letter; for example, 'E' gives
        // "E:\".
        std::u16string root = u"?:\\";
        root[0] = open.mountedLetter;
        auto formatEx =
            reinterpret_cast<PFORMATEX>(GetProcAddress(LoadLibraryW(u"fmifs.dll"), "FormatEx"));
        if (!formatEx) return 1;
        // Any sixth argument selects the quick format; its text is never checked.
        formatEx(root.c_str(), 12, u"NTFS", name.c_str(), argc >= 6 ? 1 : 0, 0, Progress);
        const double formatted = Since(start);
        (void)catalogue.CloseBox(name, true, flag);  // the timing is what is measured
        std::printf("create %.3f s (add %.3f, open %.3f, format %.3f, close %.3f) done=%d\n",
                    Since(start), added, opened - added, formatted - opened,
                    Since(start) - formatted, g_done);
        // Succeeds only when the done report carried 1.
        return g_done == 1 ? 0 : 1;
    }
    if (command == "open" && argc >= 4) {
        if (!catalogue.OpenBox(name, TextFromUtf8(argv[3]), false, flag)) return 1;
        SafeBox box;
        catalogue.Find(name, box);
        std::printf("open %.3f s letter %c\n", Since(start), static_cast<char>(box.mountedLetter));
        return 0;
    }
    if (command == "password" && argc >= 5) {
        if (!catalogue.ChangePassword(name, TextFromUtf8(argv[3]), TextFromUtf8(argv[4]))) return 1;
        std::printf("password %.3f s\n", Since(start));
        return 0;
    }
    // Close needs nothing beyond NAME, so the argc check at the top is enough.
    if (command == "close") {
        if (!catalogue.CloseBox(name, false, flag)) return 1;
        std::printf("close %.3f s\n", Since(start));
        return 0;
    }
    // An unknown command, or a known one with too few arguments.
    return Usage();
}
