#pragma once

#include <cstdint>
#include <utility>

// Owns one handle of a Windows facility (a service handle, a registry key) and closes it exactly
// once through the facility's own closing call: when it is destroyed, reset or assigned over.
// Moving hands the handle on; a default or moved-from object owns none. Closing results are not
// looked at: a handle that fails to close is one nobody can use any more either way.
template <class Handle, uint32_t (*Close)(Handle)>
class CUniqueHandle {
public:
    CUniqueHandle() = default;
    explicit CUniqueHandle(Handle handle) noexcept : m_handle(handle) {}
    CUniqueHandle(CUniqueHandle&& other) noexcept : m_handle(other.Release()) {}
    CUniqueHandle& operator=(CUniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    CUniqueHandle(const CUniqueHandle&) = delete;
    CUniqueHandle& operator=(const CUniqueHandle&) = delete;
    ~CUniqueHandle() { Reset(); }

    Handle Get() const { return m_handle; }
    bool IsOpen() const { return m_handle != Handle(); }
    // For the facility's opening call, which writes the handle it opened: what was owned is
    // closed first.
    Handle* Receive() noexcept {
        Reset();
        return &m_handle;
    }
    // Gives up ownership without closing.
    Handle Release() noexcept { return std::exchange(m_handle, Handle()); }
    void Reset(Handle handle = Handle()) noexcept {
        if (const Handle old = std::exchange(m_handle, handle); old != Handle()) (void)Close(old);
    }

private:
    Handle m_handle = Handle();
};
