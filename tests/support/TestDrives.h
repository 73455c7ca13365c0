#pragma once

#include <string>

// Drive letters on file systems of a chosen kind, in the test machine, for an object's life.
// Both mount for real, so they need root (and /dev/fuse for NTFS).

// A letter bound to a folder of the test machine with a file system mounted on it; unmounted
// when the object ends.
class CTestDrive {
public:
    ~CTestDrive();
    CTestDrive(const CTestDrive&) = delete;
    CTestDrive& operator=(const CTestDrive&) = delete;

    bool Mounted() const { return m_mounted; }

protected:
    // The folder "<kind>-<letter>" in the test's root, made empty.
    CTestDrive(char16_t letter, const std::string& kind);
    // Binds the letter once the file system is mounted.
    void Bind(bool mounted);

    const std::string m_folder;

private:
    const char16_t m_letter;
    bool m_mounted = false;
};

// A letter on a RAM file system: it opens, but is no local disk.
class CTmpfsDrive : public CTestDrive {
public:
    explicit CTmpfsDrive(char16_t letter);
};

// A letter on a small NTFS volume: an image formatted by mkntfs and mounted by ntfs-3g, a local
// disk whose partition type is NTFS's. ntfs-3g ends by itself once its volume is gone.
class CNtfsDrive : public CTestDrive {
public:
    explicit CNtfsDrive(char16_t letter);
};

// A small host file system of its own, mounted on a folder of the test machine for the object's
// life: ext4 on a loop device where the machine has one, else a tmpfs of that size. Says which
// on standard output, so a run shows what it tested.
class CSmallHostDisk {
public:
    CSmallHostDisk(const std::string& name, unsigned sizeMB);
    ~CSmallHostDisk();
    CSmallHostDisk(const CSmallHostDisk&) = delete;
    CSmallHostDisk& operator=(const CSmallHostDisk&) = delete;

    bool Mounted() const { return !m_kind.empty(); }
    const std::string& Folder() const { return m_folder; }
    // "ext4 on a loop device" or "tmpfs"; empty when nothing could be mounted.
    const std::string& Kind() const { return m_kind; }

private:
    const std::string m_folder;
    std::string m_kind;
};
