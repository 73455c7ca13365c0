#pragma once

// Owns one file descriptor and closes it exactly once: when it is destroyed, reset or assigned
// over. Moving hands the descriptor on; a default or moved-from object owns none (-1).
class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) noexcept : m_fd(fd) {}
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept;
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;
    ~CUniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Gives up ownership without closing.
    int Release() noexcept;
    // Closes the descriptor owned so far and takes fd. errno is left as it was, so a caller can
    // still report the error that made it give up.
    void Reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};
