#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SafeBox.h"

inline constexpr size_t kMaxSafeBoxes = 4;
inline constexpr size_t kMaxPasswordLength = 32;  // UTF-16 code units, as a password is typed

// Whether a new password reaches the driver whole: its ANSI text fits the 32-byte key field (a
// Chinese character takes three bytes). A longer one would be cut there without a word, and the
// box would not hold the password the person chose.
bool FitsKeyField(std::u16string_view password);

// The catalogue of safe boxes and the manager's settings, kept in the catalogue file. There is
// one in the process, g_catalogue; tests may make their own. Every operation takes the lock, so
// the creation worker may use the catalogue from its own thread; message boxes and driver
// requests run outside the lock, so the user-interface thread is never held up by them.
class SafeBoxCatalogue {
public:
    // The file is "%appdata%\Morvane\kestrova.xml"; its folder is created when missing.
    SafeBoxCatalogue();
    // A catalogue on a file of the caller's choice (Windows path), for tests and tools.
    explicit SafeBoxCatalogue(std::u16string catalogueFilePath);

    SafeBoxCatalogue(const SafeBoxCatalogue&) = delete;
    SafeBoxCatalogue& operator=(const SafeBoxCatalogue&) = delete;

    bool IsFull() const;
    bool Find(std::u16string_view name, SafeBox& box) const;
    [[nodiscard]] bool AddNew(const SafeBox& box);
    [[nodiscard]] bool Import(const SafeBox& box);
    [[nodiscard]] bool Update(const SafeBox& box);
    [[nodiscard]] bool Remove(std::u16string_view name);

    // A first start of a person finds no file: writes what Save writes for an empty catalogue,
    // so that Load finds one. Anything already at the file's name (a link too) stays for Load to
    // judge. False, logged, when the missing file could not be written.
    bool CreateFileWhenMissing();
    // Fills the catalogue from its file, replacing what it held; false, changing nothing, when
    // the file cannot be loaded as an XML document.
    [[nodiscard]] bool Load();
    // Replaces the file atomically with the whole catalogue; false when it was not written.
    [[nodiscard]] bool Save();

    [[nodiscard]] bool OpenBox(std::u16string_view name, std::u16string_view password,
                               bool autoPick, bool& letterBusy);
    // passwordMatched: the password matched the container's check block, so a failure came
    // from somewhere else (the letter, the driver) and asking for the password again won't help.
    [[nodiscard]] bool OpenBox(std::u16string_view name, std::u16string_view password,
                               bool autoPick, bool& letterBusy, bool& passwordMatched);
    [[nodiscard]] bool CloseBox(std::u16string_view name, bool force, bool& inUse);

    // Changes the password of a closed box without touching its data: the old password is
    // checked as OpenBox checks it, the new one must be present and fit the key field whole
    // (FitsKeyField), and the driver re-wraps the volume key under it. False, with nothing
    // changed, on any failure; a container that cannot be read is logged with its reason.
    bool ChangePassword(std::u16string_view name, std::u16string_view oldPassword,
                        std::u16string_view newPassword);
    // passwordWrong: the container was read and the old password matches neither of its check
    // blocks; boxOpen: the box is open (in this catalogue or, as the driver says, anywhere), so
    // it must be closed first.
    bool ChangePassword(std::u16string_view name, std::u16string_view oldPassword,
                        std::u16string_view newPassword, bool& passwordWrong, bool& boxOpen);

    // A snapshot of the boxes, in key order.
    std::vector<SafeBox> Boxes() const;
    size_t Count() const;

    std::u16string CatalogueFilePath() const;
    std::u16string DefaultDataPath() const;
    void SetDefaultDataPath(std::u16string path);
    int32_t LoadOnStart() const;
    void SetLoadOnStart(int32_t value);
    int32_t UpgradeMode() const;

    // The bytes Save writes for the current state.
    std::string SerializedCatalogue() const;

private:
    // Boxes in plain UTF-16 code-unit order of their names.
    using BoxMap = std::map<std::u16string, SafeBox>;

    void MarkMounted(std::u16string_view name, char16_t letter);
    // Adds a checked new record (never with its password) and saves; m_lock held.
    [[nodiscard]] bool StoreNewLocked(const SafeBox& box);

    mutable std::recursive_mutex m_lock;
    std::u16string m_catalogueFilePath;
    std::u16string m_defaultDataPath;
    BoxMap m_boxes;
    int32_t m_loadOnStart = 0;
    int32_t m_upgradeMode = 0;
};

// The one catalogue of the process, built during static initialisation.
extern SafeBoxCatalogue g_catalogue;
