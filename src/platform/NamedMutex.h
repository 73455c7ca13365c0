#pragma once

#include <string_view>

#include "platform/UniqueFd.h"

// A named mutex that only marks existence: a lock file below <prefix>/locks held with flock for
// the life of the object. The descriptor is closed on exec, so no child inherits it. A caller
// that may not make the lock file where none exists gets Created without holding anything.
class CNamedMutex {
public:
    enum class Result { Created, AlreadyExists, Failed };

    CNamedMutex() = default;
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    ~CNamedMutex();

    Result Create(std::u16string_view name);
    void Close();
    bool IsHeld() const { return m_fd.IsOpen(); }

private:
    CUniqueFd m_fd;
};
