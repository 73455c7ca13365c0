#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A folder only this program's user (root) can enter, for copies root goes on to run: made by
// mkdtemp (0700) inside a parent that this user owns and nobody else may write, so no other
// account can put, swap or change a file in it. It goes, with what was written in it, when the
// object does.
class CPrivateFolder {
public:
    CPrivateFolder() = default;
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;
    ~CPrivateFolder();

    // 0; 5 when the parent is a link, not a folder, another user's or writable by others.
    [[nodiscard]] uint32_t Create(const std::string& parent, std::string_view namePrefix);
    const std::string& Path() const { return m_path; }
    // Writes a new file of the folder whole and flushed (never through an existing name); its
    // host path goes to hostPath.
    [[nodiscard]] uint32_t WriteFile(std::string_view name, std::string_view bytes, uint32_t mode,
                                     std::string& hostPath);
    void Remove();

private:
    std::string m_path;
    std::vector<std::string> m_files;
};
