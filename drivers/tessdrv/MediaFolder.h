#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// Where an open box shows on the desktop: its volume bound at /media/<person>/<box name>, where
// GIO file managers list it among their places. Root mounts there for a person, so every name
// that reaches a path is made safe and every folder on the way is checked first.

// The folder that holds the persons' folders: $KESTROVA_MEDIA_ROOT, else /media.
std::string MediaRootFolder();

// A box's name as one folder name, `suffix` appended: never empty, "." or ".."; "/", control
// characters and bytes that are not UTF-8 become "_"; cut at a character boundary so that the
// whole name fits 255 bytes.
std::string SafeFolderName(std::string_view boxName, std::string_view suffix = {});

struct MediaOwner {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string person;  // the account's name: the folder below the media root
    std::string box;
};

// Bind-mounts `volumeFolder` (nosuid, nodev) at a new folder directly inside
// <media root>/<person> and returns that mount point. The person's folder is made when missing
// (root's, readable by the person's group, marked as made here); an existing one must be root's, a
// real folder that nobody else may write, and readable by the person (its mode or an ACL entry, as
// udisks makes it). A name already taken gets a suffix " (2)", " (3)", .... Empty on failure, `why`
// says why.
std::string ShowInMedia(const std::string& volumeFolder, const MediaOwner& owner, std::string& why);

// Unmounts a mount point made by ShowInMedia and removes its folder, and the person's folder when
// ShowInMedia made it and nothing is left in it. Without `lazy` a mount that is in use stays
// (false).
bool HideFromMedia(const std::string& mountPoint, bool lazy);

// The daemon's own record of the mount point it made for a device (in the device's folder,
// which only root writes): a mount's source names nothing reliable, since anyone's FUSE server
// may call itself anything.
void RecordShownFolder(const std::string& deviceFolder, const std::string& mountPoint);
void ForgetShownFolder(const std::string& deviceFolder);

// Removes what an earlier run left below the media root: the mount points recorded for these
// devices, exactly there (never what lies below them, never through a link), and their folders.
// Returns the mount points it removed.
std::vector<std::string> RemoveStaleMediaMounts(const std::vector<std::string>& deviceFolders);

// Unmounts every mount stacked exactly at `point`, not following a link there; lazily. False
// when nothing was mounted there.
bool UnmountExactly(const std::string& point);
