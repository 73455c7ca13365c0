#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>

#include "CipherDisk.h"
#include "ContainerHeader.h"
#include "SectorCipher.h"
#include "platform/VdiskInterface.h"

// The two copies of a container's first 512 bytes, the driver's header followed by the manager's
// check block: the primary at 0 and the backup at kBackupHeaderOffset. The driver is their only
// writer. A container from before the backup has zeros there until its next seal or change.
using HeaderCopy = std::array<uint8_t, kHeaderCopySize>;
using CheckBlockBytes = std::array<uint8_t, kChangeCheckBlockSize>;

struct HeaderCopies {
    HeaderCopy primary{};
    HeaderCopy backup{};
};

// The container a write is meant for: the descriptor its caller handed over (checked by
// CheckContainerDescriptor), never a path reopened, and its name for the log. The descriptor
// stays open until the write has returned.
struct ContainerIdentity {
    int fd = -1;
    std::string name;
};

// Takes a descriptor as a container of at least containerSize bytes only when it is open for
// reading and writing (not appending, not a path handle), is a regular file, and does not lie
// on a FUSE file system (a box inside a box, or someone's own server that could stall root's
// I/O). 87 otherwise; `st` receives its status.
uint32_t CheckContainerDescriptor(int fd, uint64_t containerSize, struct stat& st);

enum class HeaderSource { Primary, Backup };

// Reads both copies; whatever lies past the file's end reads as zeros. Windows error code.
uint32_t ReadHeaderCopies(int fd, HeaderCopies& copies);

HeaderBytes HeaderPart(const HeaderCopy& copy);
CheckBlockBytes CheckBlockPart(const HeaderCopy& copy);
HeaderCopy ComposeCopy(const HeaderBytes& header, const CheckBlockBytes& checkBlock);

// The volume key from the primary copy or, when the key fields do not open that one, from the
// backup. Both blank is the caller's case (87 here). Returns 0 or a Windows error code: 5 when
// a copy refused the key fields, else the primary's refusal (the backup's when the primary is
// blank).
uint32_t UnsealEitherCopy(const HeaderCopies& copies, const KeyField& keyTag,
                          const KeyField& password, VolumeKey& volumeKey, HeaderSource& source);

// Writes the copy to the backup's place and then to the primary's, each as one 512-byte write
// followed by fdatasync: at every moment one whole copy opens the container.
uint32_t WriteHeaderCopies(const ContainerIdentity& container, const HeaderCopy& copy);

// Puts a whole backup back over a damaged or outdated primary, and logs it.
uint32_t MendPrimaryCopy(const ContainerIdentity& container, const HeaderCopy& backup);

// Wraps the volume key, unwrapped with the old key fields, under the new ones with a fresh salt
// and nonce, and writes both copies with the new check block. Reads nothing but the two copies,
// writes nothing else. Windows error code; nothing is written on any refusal.
uint32_t ChangeContainerPassword(const ContainerIdentity& container, uint64_t containerSize,
                                 const KeyField& keyTag, const KeyField& oldPassword,
                                 const KeyField& newPassword, const CheckBlockBytes& newCheckBlock,
                                 const CCipherDisk::Admit& admit);
