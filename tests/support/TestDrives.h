#pragma once

#include <string>

// Drive letters on file systems of a chosen kind, in the test machine, for an object's life.
// Both mount for real, so they need root (and /dev/fuse for NTFS).

// A letter on a RAM file system: it opens, but is no local disk.
class CTmpfsDrive {
public:
    explicit CTmpfsDrive(char16_t letter);
    ~CTmpfsDrive();
    CTmpfsDrive(const CTmpfsDrive&) = delete;
    CTmpfsDrive& operator=(const CTmpfsDrive&) = delete;

    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// A letter on a small NTFS volume: an image formatted by mkntfs and mounted by ntfs-3g, a local
// disk whose partition type is NTFS's.
class CNtfsDrive {
public:
    explicit CNtfsDrive(char16_t letter);
    ~CNtfsDrive();
    CNtfsDrive(const CNtfsDrive&) = delete;
    CNtfsDrive& operator=(const CNtfsDrive&) = delete;

    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};
