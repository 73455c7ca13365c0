#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A file a person hands to one of root's programs is taken as hostile: until root holds it open,
// its name may be swapped for a link, a FIFO, a device or another account's file.

// Reads the whole file at hostPath when it is a regular file that belongs to ownerUid. The last
// component is never followed: the name is opened as a path handle, which opens nothing behind
// it (a FIFO does not block, a device does nothing), its type and owner are looked at on that
// handle, and the same file is then reopened to read. 0; 2 when the name is missing; 5 for a
// link, anything but a regular file or another owner; 8 when it holds more than maxBytes;
// another code when the read fails. bytes holds the file only on 0.
[[nodiscard]] uint32_t ReadHandedFile(const std::string& hostPath, uint32_t ownerUid,
                                      uint64_t maxBytes, std::string& bytes);

// The uid that pkexec ran this program for (PKEXEC_UID); nothing when unset or not a number.
std::optional<uint32_t> PkexecCallerUid();
