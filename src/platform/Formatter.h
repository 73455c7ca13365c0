#pragma once

#include <cstdint>

// fmifs.dll's FormatEx on this platform: formats the volume of a letter bound to an attached
// driver device as NTFS (a sector pass through the driver's cipher unless quick, then mkntfs on
// the device's raw disk), then has the driver mount the new file system.

// Callback commands: progress with a pointer to a 32-bit percentage, done with a pointer to a
// one-byte success flag. The callback returns nonzero to go on.
inline constexpr uint32_t kFmifsProgress = 0;
inline constexpr uint32_t kFmifsDone = 11;

using PFMIFSCALLBACK = uint8_t (*)(uint32_t command, uint32_t subAction, void* actionInfo);
using PFORMATEX = void (*)(const char16_t* driveRoot, uint32_t mediaType,
                           const char16_t* fileSystemName, const char16_t* label,
                           int32_t quickFormat, uint32_t clusterSize, PFMIFSCALLBACK callback);

// NTFS volume labels are at most this many characters.
inline constexpr uint32_t kMaxNtfsLabelLength = 32;

void FormatEx(const char16_t* driveRoot, uint32_t mediaType, const char16_t* fileSystemName,
              const char16_t* label, int32_t quickFormat, uint32_t clusterSize,
              PFMIFSCALLBACK callback);

// Whether the library can be loaded: mkntfs is installed.
bool FormatterAvailable();
