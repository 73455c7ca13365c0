#pragma once

#include <filesystem>
#include <string_view>

#include "platform/UniqueFd.h"

// A named mutex that only marks existence, for the life of the object; no child inherits it.
//
// It is the running person's own: an flock on "<name>.lock" in a folder that only the person may
// write, the prefix's "locks" (the person's own prefix; root's for root), else $XDG_RUNTIME_DIR.
// Nobody else can create, hold, replace or squat it, and each person's mutex is their own: one
// person's manager neither blocks nor is blocked by another's.
class CNamedMutex {
public:
    enum class Result { Created, AlreadyExists, Failed };

    CNamedMutex() = default;
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    ~CNamedMutex();

    // Failed when no folder of the person's own is there to hold the lock.
    Result Create(std::u16string_view name);
    void Close();
    bool IsHeld() const { return m_lock.IsOpen(); }

    // The folder that holds the running person's locks; empty when there is none.
    static std::filesystem::path LockFolder();

private:
    CUniqueFd m_lock;
};
