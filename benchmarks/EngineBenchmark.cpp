// Run through tests/isolate.sh: the catalogue is built during static initialisation and would
// otherwise reach the real prefix and home.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeTessdrv.h"
#include "engine/DriveLetters.h"
#include "engine/SafeBoxCatalogue.h"
#include "platform/DeviceControl.h"
#include "platform/FileSystem.h"
#include "platform/Prefix.h"
#include "platform/Text.h"

namespace {

SafeBox BenchBox(const std::u16string& name, uint32_t sizeMB) {
    SafeBox box;
    box.name = name;
    box.sizeMB = sizeMB;
    box.path = u"C:\\bench\\" + name + u".kva";
    box.description = u"benchmark box " + name;
    box.password = u"password";
    return box;
}

void BM_AddNewTenGigabyteBox(benchmark::State& state) {
    CreateFolderTree(u"C:\\bench");
    SafeBoxCatalogue catalogue(u"C:\\bench\\kestrova.xml");
    for (auto _ : state) {
        if (!catalogue.AddNew(BenchBox(u"big", 10240))) state.SkipWithError("AddNew failed");
        state.PauseTiming();
        // Clearing the way for the next round; a leftover makes AddNew fail, which says so.
        (void)catalogue.Remove(u"big");
        (void)RemoveFile(u"C:\\bench\\big.kva");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddNewTenGigabyteBox)->Unit(benchmark::kMillisecond);

// A full catalogue of four boxes with automatic letters: each box probes D to Z. With
// range(0) = 1 every letter is bound to a device whose driver answers "nothing attached".
void BM_LoadFullCatalogue(benchmark::State& state) {
    CreateFolderTree(u"C:\\bench");
    SafeBoxCatalogue writer(u"C:\\bench\\full.xml");
    for (const char16_t* name : {u"a", u"b", u"c", u"d"}) {
        if (!writer.AddNew(BenchBox(name, 8))) state.SkipWithError("AddNew failed");
    }
    std::vector<std::unique_ptr<CFakeTessdrv>> devices;
    if (state.range(0)) {
        for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
            devices.push_back(std::make_unique<CFakeTessdrv>(letter - u'A'));
            if (DefineDosDeviceRaw(letter, DeviceNameForLetter(letter)) != 0)
                state.SkipWithError("DefineDosDevice failed");
        }
    }
    SafeBoxCatalogue catalogue(u"C:\\bench\\full.xml");
    for (auto _ : state)
        if (!catalogue.Load() || catalogue.Count() != 4) state.SkipWithError("Load failed");
    for (char16_t letter = u'D'; letter <= u'Z'; ++letter) (void)RemoveDrive(letter);  // cleanup
}
BENCHMARK(BM_LoadFullCatalogue)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
