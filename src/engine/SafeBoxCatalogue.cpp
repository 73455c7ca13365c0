#include "engine/SafeBoxCatalogue.h"

#include <algorithm>
#include <array>
#include <map>

#include "engine/CatalogueFile.h"
#include "engine/CheckBlock.h"
#include "engine/ContainerFile.h"
#include "engine/DriveLetters.h"
#include "engine/OpenFileInfo.h"
#include "log/ICLog.h"
#include "platform/DesktopPerson.h"
#include "platform/DeviceControl.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/MessageBoxSeam.h"
#include "platform/Prefix.h"
#include "platform/SecureWipe.h"
#include "platform/Text.h"
#include "platform/VdiskInterface.h"
#include "platform/Volume.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

SafeBoxCatalogue g_catalogue;

bool FitsKeyField(std::u16string_view password) {
    std::string ansi = ToAnsi(password);
    const bool fits = ansi.size() <= kKeyFieldSize;
    SecureWipe(ansi);
    return fits;
}

namespace {

constexpr const char16_t* kSourceName = u"SafeBoxCatalogue.cpp";

void ShowAddNewRefusal(const char16_t* text) {
    XMessageBox(nullptr, text, kProductTitle, kMbIconError | kMbOk);
}

void ShowImportRefusal(const char16_t* text) {
    PlainMessageBox(nullptr, text, u"", 0);
}

// What each letter shows, asked at most once per Load: a device that does not answer costs its
// time-out once, not once for every box.
class CAttachedNames {
public:
    // The container the letter shows, without "\??\" and upper-cased; empty when none.
    const std::u16string& Of(char16_t letter) {
        const auto [it, added] = m_names.try_emplace(letter);
        if (!added) return it->second;
        QueryReply reply{};
        if (QueryAttachedFile(letter, reply)) {
            std::u16string name = AttachedFileName(reply);
            if (name.compare(0, 4, u"\\??\\") == 0) name.erase(0, 4);
            it->second = UpperText(name);
        }
        return it->second;
    }

private:
    std::map<char16_t, std::u16string> m_names;
};

// Finds a box that is still open from an earlier run: its preferred letter only, or D to Z.
void ProbeAttachedLetter(SafeBox& box, CAttachedNames& attached) {
    const std::u16string wanted = UpperText(box.path);
    auto shows = [&](char16_t letter) { return attached.Of(letter) == wanted; };
    if (box.driveLetter != 0) {
        const char16_t letter = UpperChar(box.driveLetter);
        if (shows(letter)) {
            box.mounted = 1;
            box.mountedLetter = letter;
        }
        return;
    }
    for (char16_t letter = u'D'; letter <= u'Z'; ++letter) {
        if (shows(letter)) {
            box.mounted = 1;
            box.mountedLetter = letter;
            return;
        }
    }
}

enum class CheckBlockMatch { None, Primary, Backup };

// The container's first 512 bytes and the driver's second copy of them, zeros in a container
// that has none yet.
struct ContainerHeaders {
    std::array<char, kHeaderCopySize> primary{};
    std::array<char, kHeaderCopySize> backup{};

    bool HasBackup() const {
        return std::any_of(backup.begin(), backup.end(), [](char c) { return c != 0; });
    }
};

// The container as the driver gets it, read and written through this one descriptor, so that the
// file whose check block was matched is the file that opens; the open's error when it does not
// open as a regular file (a FIFO would hang here, a device or a link's target would be handed on).
uint32_t OpenContainer(std::u16string_view path, CFileHandle& container) {
    return container.OpenRegular(path, FileAccess::ReadWrite);
}

void ReadContainerHeaders(CFileHandle& container, ContainerHeaders& headers) {
    size_t done = 0;
    // A short read leaves zeros, which no check block matches.
    (void)container.ReadAt(kPrimaryHeaderOffset, headers.primary.data(), kHeaderCopySize, done);
    (void)container.ReadAt(kBackupHeaderOffset, headers.backup.data(), kHeaderCopySize, done);
}

// Which copy's check block the password gives.
CheckBlockMatch MatchCheckBlock(const SafeBox& box, const ContainerHeaders& headers,
                                std::u16string_view password) {
    std::string ansiPassword = ToAnsi(password);
    const CheckBlock expected = ComputeCheckBlock(ToAnsi(box.keyTag), ansiPassword);
    SecureWipe(ansiPassword);
    auto matches = [&expected](const std::array<char, kHeaderCopySize>& copy) {
        return std::equal(expected.begin(), expected.end(), copy.begin() + kCheckBlockOffset);
    };
    if (matches(headers.primary)) return CheckBlockMatch::Primary;
    if (matches(headers.backup)) return CheckBlockMatch::Backup;
    return CheckBlockMatch::None;
}

// The driver mends a primary copy that the password does not open from a whole backup; its own
// output goes nowhere the person looks, so the manager's log tells.
void LogMendedHeader(const SafeBox& box, const ContainerHeaders& before) {
    if (!before.HasBackup() || before.primary == before.backup) return;
    ContainerHeaders after;
    CFileHandle container;
    if (OpenContainer(box.path, container) != 0) return;
    ReadContainerHeaders(container, after);
    if (after.primary == before.backup) {
        g_log.Log(kSourceName, __LINE__, kLogLevelWarning,
                  u"The header of box %s did not open; it was rewritten from its backup copy",
                  box.name.c_str());
    }
}

}  // namespace

SafeBoxCatalogue::SafeBoxCatalogue() {
    const std::u16string appData = ExpandEnvironmentText(u"%appdata%");
    m_catalogueFilePath = FormatText(u"%s\\Morvane\\kestrova.xml", appData.c_str());
    const std::u16string folder = FormatText(u"%s\\Morvane", appData.c_str());
    // When this fails, Save fails later and says so.
    if (!FolderExists(folder)) CreateFolderTree(folder);
}

SafeBoxCatalogue::SafeBoxCatalogue(std::u16string catalogueFilePath)
    : m_catalogueFilePath(std::move(catalogueFilePath)) {}

bool SafeBoxCatalogue::IsFull() const {
    std::lock_guard guard(m_lock);
    return m_boxes.size() >= kMaxSafeBoxes;
}

bool SafeBoxCatalogue::Find(std::u16string_view name, SafeBox& box) const {
    std::lock_guard guard(m_lock);
    const auto it = m_boxes.find(std::u16string(name));
    if (it == m_boxes.end()) return false;
    box = it->second;
    return true;
}

bool SafeBoxCatalogue::AddNew(const SafeBox& box) {
    const char16_t* refusal = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!FitsKeyField(box.password))
            refusal = u"文件保险箱的密码超过32位!";
        else if (m_boxes.size() >= kMaxSafeBoxes)
            refusal = u"文件保险箱个数已经达到最大限制\n无法再增加新的保险箱!";
        else if (m_boxes.count(box.name))
            refusal = u"已经有同名的保险箱存在\n请更换一个新的保险箱名字!";
        else
            return CreateContainerFile(box) && StoreNewLocked(box);
    }
    ShowAddNewRefusal(refusal);
    return false;
}

bool SafeBoxCatalogue::Import(const SafeBox& box) {
    const char16_t* refusal = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (m_boxes.size() >= kMaxSafeBoxes)
            refusal = u"已经达到文件保险箱的最大个数,无法再导入新的保险箱!";
        else if (m_boxes.count(box.name))
            refusal = u"同名的保险箱已经存在，请更改保险箱名字";
        else
            return StoreNewLocked(box);
    }
    ShowImportRefusal(refusal);
    return false;
}

bool SafeBoxCatalogue::StoreNewLocked(const SafeBox& box) {
    SafeBox stored = box;
    stored.password.clear();
    stored.valid = 1;
    m_boxes.emplace(stored.name, stored);
    return Save();
}

bool SafeBoxCatalogue::Update(const SafeBox& box) {
    std::lock_guard guard(m_lock);
    const auto it = m_boxes.find(box.name);
    if (it == m_boxes.end()) return false;
    it->second = box;
    return Save();
}

bool SafeBoxCatalogue::Remove(std::u16string_view name) {
    std::lock_guard guard(m_lock);
    const auto it = m_boxes.find(std::u16string(name));
    if (it == m_boxes.end()) return false;
    m_boxes.erase(it);
    return Save();
}

bool SafeBoxCatalogue::CreateFileWhenMissing() {
    std::lock_guard guard(m_lock);
    const uint32_t error =
        CreateFileContent(m_catalogueFilePath, WriteCatalogueText({}), kCatalogueFileMode);
    if (error == 0 || error == kErrorFileExists) return true;
    g_log.Log(kSourceName, __LINE__, kLogLevelError, u"The catalogue %s cannot be created: %u",
              m_catalogueFilePath.c_str(), error);
    return false;
}

bool SafeBoxCatalogue::Load() {
    std::lock_guard guard(m_lock);
    CatalogueContent content;
    if (!ReadCatalogueFile(m_catalogueFilePath, content)) return false;

    BoxMap boxes;
    CAttachedNames attached;
    for (SafeBox& box : content.boxes) {
        if (!FileExists(box.path)) continue;
        box.valid = 1;
        ProbeAttachedLetter(box, attached);
        boxes.emplace(box.name, box);  // a later box of the same name is dropped
        if (boxes.size() >= kMaxSafeBoxes) break;
    }
    m_boxes = std::move(boxes);
    m_loadOnStart = content.loadOnStart;
    m_upgradeMode = content.upgradeMode;
    m_defaultDataPath = content.defaultDataPath;
    return true;
}

std::string SafeBoxCatalogue::SerializedCatalogue() const {
    std::lock_guard guard(m_lock);
    CatalogueContent content;
    content.loadOnStart = m_loadOnStart;
    content.upgradeMode = m_upgradeMode;
    content.defaultDataPath = m_defaultDataPath;
    for (const auto& [name, box] : m_boxes) content.boxes.push_back(box);
    return WriteCatalogueText(content);
}

bool SafeBoxCatalogue::Save() {
    // Held while writing so that two saves cannot land in the opposite order.
    std::lock_guard guard(m_lock);
    const std::string text = SerializedCatalogue();
    // A file that Load would refuse would end the next start.
    if (text.size() > kMaxCatalogueFileBytes) return false;
    return ReplaceFileContent(m_catalogueFilePath, text, kCatalogueFileMode) == 0;
}

bool SafeBoxCatalogue::OpenBox(std::u16string_view name, std::u16string_view password,
                               bool autoPick, bool& letterBusy) {
    bool passwordMatched = false;
    return OpenBox(name, password, autoPick, letterBusy, passwordMatched);
}

bool SafeBoxCatalogue::OpenBox(std::u16string_view name, std::u16string_view password,
                               bool autoPick, bool& letterBusy, bool& passwordMatched) {
    letterBusy = false;
    passwordMatched = false;
    SafeBox box;
    if (!Find(name, box) || box.valid == 0 || box.mounted == 1) return false;

    char16_t letter = box.driveLetter;
    if (letter == 0) letter = PickFreeDriveLetter();
    if (letter == 0) return false;

    CFileHandle container;
    ContainerHeaders headers;
    if (OpenContainer(box.path, container) != 0) return false;
    ReadContainerHeaders(container, headers);
    if (MatchCheckBlock(box, headers, password) == CheckBlockMatch::None) return false;
    passwordMatched = true;

    if (VolumeOpens(letter)) {
        if (!autoPick) {
            letterBusy = true;
            return false;
        }
        letter = PickFreeDriveLetter();
        if (letter == 0 || VolumeOpens(letter)) {
            letterBusy = true;
            return false;
        }
    }

    if (DefineDosDeviceRaw(letter, DeviceNameForLetter(letter)) != 0) return false;
    CVolumeHandle volume;
    if (volume.Open(letter, VolumeAccess::ReadWrite) != 0) {
        (void)RemoveDrive(letter);  // undoing: the failure to report is the open's
        return false;
    }
    // The volume belongs to the desktop person; without one the driver gives it to root, and an
    // older driver that refuses the request does too, so its answer changes nothing here.
    if (const auto person = FindDesktopPerson()) {
        const std::vector<uint8_t> owner =
            BuildOwnerInfo(person->uid, person->gid, person->name, box.name);
        (void)volume.Control(kIoctlTessSetOwner, owner.data(), uint32_t(owner.size()), nullptr, 0);
    }
    std::vector<uint8_t> info =
        BuildOpenFileInfo(box.keyTag, password, uint64_t(box.sizeMB) * kBytesPerMB, box.path);
    const uint32_t opened =
        volume.Control(IOCTL_VDISK_OPEN_FILE, info.data(), uint32_t(info.size()), nullptr, 0,
                       nullptr, {}, container.Descriptor());
    SecureWipe(info);
    if (opened != 0) {
        (void)RemoveDrive(letter);  // undoing: the failure to report is the driver's
        return false;
    }
    MarkMounted(name, letter);
    LogMendedHeader(box, headers);
    return true;
}

bool SafeBoxCatalogue::CloseBox(std::u16string_view name, bool force, bool& inUse) {
    inUse = false;
    SafeBox box;
    if (!Find(name, box) || box.mounted == 0) return false;

    const char16_t letter = box.mountedLetter;
    CVolumeHandle volume;
    if (const uint32_t error = volume.Open(letter, VolumeAccess::ReadWrite)) {
        // A driver that does not answer may still hold the box: its letter stays.
        if (error != kErrorTimeout) (void)RemoveDrive(letter);  // the record stays open
        return false;
    }
    bool locked = volume.Control(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0) == 0;
    // No answer is no refusal: nothing is known to be in use, and the handle is gone.
    if (!volume.IsOpen()) return false;
    if (!locked && !force) {
        inUse = true;
        return false;
    }
    uint32_t closed = volume.Control(IOCTL_VDISK_CLOSE_FILE, nullptr, 0, nullptr, 0);
    if (closed != 0 && locked && force) {
        // The driver keeps a box whose container lost writes open, so its files can be copied
        // out; forced, the close goes on without the lock and detaches it, failing all the same.
        locked = volume.Control(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0) != 0;
        if (!locked) closed = volume.Control(IOCTL_VDISK_CLOSE_FILE, nullptr, 0, nullptr, 0);
    }
    if (closed != 0) {
        g_log.Log(kSourceName, __LINE__, kLogLevelError, u"The box %s did not close: %u",
                  box.name.c_str(), closed);
        return false;
    }
    if (volume.Control(FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0) != 0) return false;
    if (locked && volume.Control(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0) != 0) return false;
    volume.Close();
    if (RemoveDrive(letter) != 0) return false;
    MarkMounted(name, 0);
    return true;
}

bool SafeBoxCatalogue::ChangePassword(std::u16string_view name, std::u16string_view oldPassword,
                                      std::u16string_view newPassword) {
    bool passwordWrong = false;
    bool boxOpen = false;
    return ChangePassword(name, oldPassword, newPassword, passwordWrong, boxOpen);
}

bool SafeBoxCatalogue::ChangePassword(std::u16string_view name, std::u16string_view oldPassword,
                                      std::u16string_view newPassword, bool& passwordWrong,
                                      bool& boxOpen) {
    passwordWrong = false;
    boxOpen = false;
    SafeBox box;
    if (!Find(name, box) || box.valid == 0) return false;
    if (box.mounted != 0) {
        boxOpen = true;
        return false;
    }
    CFileHandle container;
    ContainerHeaders headers;
    if (const uint32_t error = OpenContainer(box.path, container)) {
        // The person is told only that the change failed: the password is not to blame.
        g_log.Log(kSourceName, __LINE__, kLogLevelWarning,
                  u"The password change of %s failed: its container %s cannot be read: %u",
                  box.name.c_str(), box.path.c_str(), error);
        return false;
    }
    ReadContainerHeaders(container, headers);
    if (MatchCheckBlock(box, headers, oldPassword) == CheckBlockMatch::None) {
        passwordWrong = true;
        return false;
    }
    if (newPassword.empty() || !FitsKeyField(newPassword)) return false;

    // A free device takes the request, as it takes an open.
    const char16_t letter = PickFreeDriveLetter();
    if (letter == 0 || DefineDosDeviceRaw(letter, DeviceNameForLetter(letter)) != 0) return false;
    uint32_t changed = kErrorNotReady;
    CVolumeHandle volume;
    if (volume.Open(letter, VolumeAccess::ReadWrite) == 0) {
        std::string ansiPassword = ToAnsi(newPassword);
        const CheckBlock checkBlock = ComputeCheckBlock(ToAnsi(box.keyTag), ansiPassword);
        SecureWipe(ansiPassword);
        std::vector<uint8_t> request =
            BuildChangePasswordRequest(box.keyTag, oldPassword, newPassword, checkBlock,
                                       uint64_t(box.sizeMB) * kBytesPerMB, box.path);
        changed = volume.Control(kIoctlTessChangePassword, request.data(), uint32_t(request.size()),
                                 nullptr, 0, nullptr, {}, container.Descriptor());
        SecureWipe(request);
        volume.Close();
    }
    // The letter was only the way to the device; a link that stays leads to a free device.
    (void)RemoveDrive(letter);
    if (changed != 0) {
        g_log.Log(kSourceName, __LINE__, kLogLevelWarning, u"The password change of %s failed: %u",
                  box.name.c_str(), changed);
    }
    boxOpen = changed == kErrorSharingViolation;
    return changed == 0;
}

void SafeBoxCatalogue::MarkMounted(std::u16string_view name, char16_t letter) {
    std::lock_guard guard(m_lock);
    const auto it = m_boxes.find(std::u16string(name));
    if (it == m_boxes.end()) return;  // removed meanwhile: nothing left to mark
    it->second.mounted = letter ? 1 : 0;
    it->second.mountedLetter = letter;
}

std::vector<SafeBox> SafeBoxCatalogue::Boxes() const {
    std::lock_guard guard(m_lock);
    std::vector<SafeBox> out;
    for (const auto& [name, box] : m_boxes) out.push_back(box);
    return out;
}

size_t SafeBoxCatalogue::Count() const {
    std::lock_guard guard(m_lock);
    return m_boxes.size();
}

std::u16string SafeBoxCatalogue::CatalogueFilePath() const {
    std::lock_guard guard(m_lock);
    return m_catalogueFilePath;
}

std::u16string SafeBoxCatalogue::DefaultDataPath() const {
    std::lock_guard guard(m_lock);
    return m_defaultDataPath;
}

void SafeBoxCatalogue::SetDefaultDataPath(std::u16string path) {
    std::lock_guard guard(m_lock);
    m_defaultDataPath = std::move(path);
}

int32_t SafeBoxCatalogue::LoadOnStart() const {
    std::lock_guard guard(m_lock);
    return m_loadOnStart;
}

void SafeBoxCatalogue::SetLoadOnStart(int32_t value) {
    std::lock_guard guard(m_lock);
    m_loadOnStart = value;
}

int32_t SafeBoxCatalogue::UpgradeMode() const {
    std::lock_guard guard(m_lock);
    return m_upgradeMode;
}
