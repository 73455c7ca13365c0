#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/VdiskInterface.h"

// Drive letters and the small volume queries. A letter is in use when its volume \\.\X: opens.

using QueryReply = std::array<uint8_t, kQueryReplySize>;

// The highest free letter from Z down to D; 0 when all 23 are in use. Never A, B or C.
char16_t PickFreeDriveLetter();
// Free letters D..Z and used letters C..Z, ascending.
std::vector<char16_t> ListFreeDriveLetters();
std::vector<char16_t> ListUsedDriveLetters();

// Asks the letter's driver which container it shows. True only when the control succeeded and
// more than 79 bytes came back; the name is then the NUL-terminated ANSI text at offset 76.
[[nodiscard]] bool QueryAttachedFile(char16_t letter, QueryReply& reply);
// The attached container's name from a reply, converted from ANSI.
std::u16string AttachedFileName(const QueryReply& reply);

// The host folder in which the driver shows the letter's open box to its person
// (/media/<person>/<box>); false when it shows it nowhere or does not answer.
bool QueryShownFolder(char16_t letter, std::string& hostFolder);

// The partition-type byte of the letter's volume; 0 when it does not open or refuses.
uint8_t QueryPartitionType(char16_t letter);

// "\Device\tessdrv\tessdrvN" for a letter (N = 0 for A .. 25 for Z).
std::u16string DeviceNameForLetter(char16_t letter);
