#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

// A named mutex that only marks existence, for the life of the object; no child inherits it.
//
// Root's instance is one no other user can hold, fake or block: root holds a lock file in
// <prefix>/locks, a folder only root writes, that only root may open (the installer waits on the
// same lock), and listens on a socket beside it that anyone may connect to, so that a start
// without root sees that root's instance exists. A start without root that finds none holds a
// mutex of its own user instead, so that the same user's second start is told about the first.
class CNamedMutex {
public:
    enum class Result { Created, AlreadyExists, Failed };

    CNamedMutex() = default;
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    ~CNamedMutex();

    Result Create(std::u16string_view name);
    void Close();
    bool IsHeld() const { return m_lock.IsOpen() || m_listener.IsOpen(); }

    // Where root's instance of `name` listens: a host path below <prefix>/locks.
    static std::string SocketPath(std::u16string_view name);
    // The abstract socket that holds a start without root of `user` for `name`, on this prefix.
    static std::string UserMutexAddress(std::u16string_view name, uint32_t user);
    // Whether root's instance of `name` exists: its socket accepts a connection (or has more
    // waiting than it takes, which also takes a listener).
    static bool RootInstanceExists(std::u16string_view name);

private:
    Result CreateAsRoot(std::u16string_view name);
    Result CreateForUser(std::u16string_view name);

    CUniqueFd m_lock;
    CUniqueFd m_listener;
    std::string m_socketPath;  // unlinked by Close while the lock is still held
};
