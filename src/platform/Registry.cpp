#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/DesktopPerson.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/PersonFolders.h"
#include "platform/Prefix.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"
#include "platform/WinError.h"
#include "platform/WindowsPath.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kKeyMagic = 0x4B455931;  // "KEY1": tells a live handle from a stray pointer
constexpr char kValueFileMagic[4] = {'K', 'R', 'V', '1'};
constexpr size_t kValueHeaderSize = 12;  // magic, type, name length in UTF-16 units
constexpr uint32_t kErrorBadDatabase = 1009;
constexpr uint32_t kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK |
                                  KEY_DELETE | 0x00040000 /* WRITE_DAC */ |
                                  0x00080000 /* WRITE_OWNER */;
constexpr std::u16string_view kRunKeyPath = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN";

}  // namespace

struct RegistryKeyObject {
    uint32_t magic = kKeyMagic;
    bool isRoot = false;
    fs::path folder;      // empty for the root, which is found below the prefix when used
    std::u16string path;  // from the root, upper-case, components joined by '\'
    uint32_t access = 0;
};

namespace {

RegistryKeyObject g_localMachine{kKeyMagic, true, {}, {}, KEY_ALL_ACCESS};

fs::path StoreFolder() {
    return PrefixFolder() / "registry";
}

// The fixed encoding of names: upper-cased (names compare without case), then every byte of the
// UTF-8 form other than A-Z, 0-9, '_' and '-' as %XX. So any character, '/' and '.' included,
// makes a legal file name, and no encoded name starts with '.' like the store's temporary files.
std::string EncodeName(std::u16string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : Utf8FromText(UpperText(name))) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string KeyFileName(std::u16string_view name) {
    return "k." + EncodeName(name);
}
std::string ValueFileName(std::u16string_view name) {
    return "v." + EncodeName(name);
}

std::vector<std::u16string_view> SplitKeyPath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find(u'\\', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::u16string JoinKeyPath(std::u16string_view base, std::u16string_view part) {
    std::u16string joined(base);
    if (!joined.empty()) joined += u'\\';
    joined += UpperText(part);
    return joined;
}

fs::path LocalMachineFolder() {
    const fs::path folder = StoreFolder() / "HKEY_LOCAL_MACHINE";
    // Every machine has SOFTWARE and the Run key; callers open them without creating them.
    static std::once_flag once;
    std::call_once(once, [&folder] {
        fs::path key = folder;
        for (const auto part : SplitKeyPath(kRunKeyPath)) key /= KeyFileName(part);
        std::error_code ec;
        fs::create_directories(key, ec);  // a failure shows up at the first access below it
    });
    return folder;
}

bool IsValidKey(HKEY key) {
    return key != nullptr && key->magic == kKeyMagic;
}

fs::path KeyFolder(HKEY key) {
    return key->isRoot ? LocalMachineFolder() : key->folder;
}

bool IsFolder(const fs::path& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a key's folder is not there to open: the store is root's, so another user cannot reach it
// and is denied access, as a user without the rights is on the system.
uint32_t MissingKeyError(const fs::path& folder) {
    struct stat st;
    return stat(folder.c_str(), &st) != 0 && errno == EACCES ? kErrorAccessDenied
                                                             : kErrorFileNotFound;
}

// Serialises the writers of all processes, so that a value and its autostart entry change
// together and a key is never created while another writer works below it. A process that may
// not write the store can still take it; its writes then fail with the store's own access error.
uint32_t LockStore(CFileLock& lock) {
    return lock.Lock(StoreFolder() / ".lock", CFileLock::Fallback::ReadOnly);
}

struct ValueRecord {
    uint32_t type = REG_NONE;
    std::u16string name;  // as first written: later writes in another case keep it
    std::string data;
};

uint32_t ReadU32(const std::string& bytes, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void AppendU32(std::string& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t ReadValue(const fs::path& file, ValueRecord& record) {
    std::string bytes;
    if (const uint32_t e = ReadHostFile(file.string(), bytes)) return e;
    if (bytes.size() < kValueHeaderSize || std::memcmp(bytes.data(), kValueFileMagic, 4) != 0) {
        return kErrorBadDatabase;
    }
    record.type = ReadU32(bytes, 4);
    const size_t nameUnits = ReadU32(bytes, 8);
    if (nameUnits > (bytes.size() - kValueHeaderSize) / 2) return kErrorBadDatabase;
    record.name.resize(nameUnits);
    for (size_t i = 0; i < nameUnits; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + kValueHeaderSize;
        record.name[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    }
    record.data = bytes.substr(kValueHeaderSize + 2 * nameUnits);
    return 0;
}

std::string SerialiseValue(const ValueRecord& record) {
    std::string bytes(kValueFileMagic, 4);
    AppendU32(bytes, record.type);
    AppendU32(bytes, static_cast<uint32_t>(record.name.size()));
    for (const char16_t c : record.name) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    bytes += record.data;
    return bytes;
}

// ---- autostart mirror ---------------------------------------------------------------------

bool IsRunKey(HKEY key) {
    return !key->isRoot && key->path == kRunKeyPath;
}

// The entry's file name keeps the value's name where it is a plain file name; '/', '%', control
// characters and a leading '.' become %XX so that every name gives one visible file.
std::string EntryFileName(std::u16string_view valueName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : Utf8FromText(valueName)) {
        if (c == '/' || c == '%' || c < 0x20 || c == 0x7F || (c == '.' && out.empty())) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ".desktop";
}

// Splits the arguments after the program as the platform's command-line parser does: blanks
// separate, double quotes group, 2n backslashes before a quote give n and the quote toggles,
// 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::u16string> SplitArguments(std::u16string_view text) {
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (i >= text.size()) break;
        std::u16string arg;
        bool quoted = false;
        while (i < text.size() && (quoted || (text[i] != u' ' && text[i] != u'\t'))) {
            size_t backslashes = 0;
            while (i < text.size() && text[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < text.size() && text[i] == u'"') {
                arg.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    arg += u'"';
                } else if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                    arg += u'"';  // "" inside quotes is a literal quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, u'\\');
                if (i < text.size() && (quoted || (text[i] != u' ' && text[i] != u'\t'))) {
                    arg += text[i++];
                }
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// The program of a command line as a host path, and the arguments after it. A program without a
// drive (a bare name) is left for the desktop to find on its PATH.
std::pair<std::string, std::u16string_view> SplitProgram(std::u16string_view commandLine) {
    size_t i = 0;
    while (i < commandLine.size() && (commandLine[i] == u' ' || commandLine[i] == u'\t')) ++i;
    std::u16string program;
    if (i < commandLine.size() && commandLine[i] == u'"') {
        const size_t close = commandLine.find(u'"', i + 1);
        const size_t end = close == std::u16string_view::npos ? commandLine.size() : close;
        program = commandLine.substr(i + 1, end - i - 1);
        i = end == commandLine.size() ? end : end + 1;
    } else {
        const size_t end = std::min(commandLine.find_first_of(u" \t", i), commandLine.size());
        program = commandLine.substr(i, end - i);
        i = end;
    }
    std::string hostProgram;
    if (WindowsToHost(program, hostProgram) != 0) hostProgram = Utf8FromText(program);
    return {hostProgram, commandLine.substr(i)};
}

// One argument of an Exec line: quoted when it holds a reserved character, with " ` $ \ escaped
// inside the quotes, and % doubled everywhere (it starts a field code).
std::string ExecArgument(const std::string& arg) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
    std::string out;
    if (quote) out += '"';
    for (const char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

// The escapes of a string value, applied after the quoting: a literal backslash inside a quoted
// argument thus takes four.
std::string EscapeStringValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::u16string TextFromRegData(const std::string& data) {
    std::u16string text(data.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                        (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    }
    const size_t end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
    return text;
}

std::string DesktopEntry(const ValueRecord& value) {
    std::u16string commandLine = TextFromRegData(value.data);
    if (value.type == REG_EXPAND_SZ) commandLine = ExpandEnvironmentText(commandLine);
    std::string entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + EscapeStringValue(Utf8FromText(value.name)) + "\n";
    entry += "Exec=" + AutostartExecLine(commandLine) + "\n";
    entry += "TryExec=" + AutostartTryExecLine(commandLine) + "\n";
    entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return entry;
}

bool IsMirrored(const ValueRecord& value) {
    return !value.name.empty() && (value.type == REG_SZ || value.type == REG_EXPAND_SZ);
}

uint32_t RemoveEntry(const std::u16string& valueName) {
    const fs::path file = AutostartFolder() / EntryFileName(valueName);
    if (unlink(file.c_str()) != 0 && errno != ENOENT) return WinErrorFromErrno(errno);
    return 0;
}

// Makes the autostart folder agree with the value (written or, when null, deleted).
uint32_t MirrorValue(const std::u16string& valueName, const ValueRecord* value) {
    if (value == nullptr || !IsMirrored(*value)) return RemoveEntry(valueName);
    const fs::path folder = AutostartFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return WinErrorFromErrno(ec.value());
    return ReplaceHostFileContent((folder / EntryFileName(valueName)).string(),
                                  DesktopEntry(*value), 0644);
}

// ---- key resolution -----------------------------------------------------------------------

uint32_t CheckWritable(const fs::path& folder, uint32_t access) {
    if ((access & kWriteRights) == 0) return 0;
    return ::access(folder.c_str(), W_OK) == 0 ? 0 : WinErrorFromErrno(errno);
}

HKEY NewKey(const fs::path& folder, std::u16string path, uint32_t access) {
    auto* key = new RegistryKeyObject;
    key->folder = folder;
    key->path = std::move(path);
    key->access = access;
    return key;
}

uint32_t CheckHandle(HKEY key, uint32_t neededRight) {
    if (!IsValidKey(key)) return kErrorInvalidHandle;
    if ((key->access & neededRight) != neededRight) return kErrorAccessDenied;
    if (!IsFolder(KeyFolder(key))) return kErrorKeyDeleted;
    return 0;
}

}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

bool RunsElevatedForAPerson() {
    if (geteuid() != 0) return false;
    const auto person = FindDesktopPerson();
    return person && person->uid != 0;
}

fs::path AutostartFolder() {
    const char* env = std::getenv("KESTROVA_AUTOSTART_DIR");
    if (env && *env) return fs::path(env);
    // Root's own folder would start nothing at the person's log-on, and root never writes into
    // a folder of the person's.
    return RunsElevatedForAPerson() ? fs::path("/etc/xdg/autostart")
                                    : PersonConfigFolder() / "autostart";
}

std::string AutostartExecLine(std::u16string_view commandLine) {
    const auto [program, arguments] = SplitProgram(commandLine);
    // Started elevated, the program starts at log-on as the menu starts it.
    std::string line = (RunsElevatedForAPerson() ? "pkexec " : "") + ExecArgument(program);
    for (const auto& arg : SplitArguments(arguments)) {
        line += ' ';
        line += ExecArgument(Utf8FromText(arg));
    }
    return EscapeStringValue(line);
}

std::string AutostartTryExecLine(std::u16string_view commandLine) {
    return EscapeStringValue(SplitProgram(commandLine).first);
}

uint32_t RegConnectRegistry(const char16_t* machineName, HKEY root, HKEY* result) {
    if (result == nullptr) return kErrorInvalidParameter;
    if (machineName != nullptr && *machineName != u'\0') return kErrorBadNetPath;
    if (root != HKEY_LOCAL_MACHINE) return kErrorInvalidHandle;
    *result = root;
    return 0;
}

uint32_t RegOpenKeyEx(HKEY key, std::u16string_view subKey, uint32_t /*options*/, uint32_t access,
                      HKEY* result) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = nullptr;
    if (!IsValidKey(key)) return kErrorInvalidHandle;
    fs::path folder = KeyFolder(key);
    std::u16string path = key->path;
    for (const auto part : SplitKeyPath(subKey)) {
        folder /= KeyFileName(part);
        path = JoinKeyPath(path, part);
    }
    if (!IsFolder(folder)) return MissingKeyError(folder);
    if (const uint32_t e = CheckWritable(folder, access)) return e;
    *result = NewKey(folder, std::move(path), access);
    return 0;
}

uint32_t RegCreateKeyEx(HKEY key, std::u16string_view subKey, const char16_t* /*className*/,
                        uint32_t /*options*/, uint32_t access, const void* /*security*/,
                        HKEY* result, uint32_t* disposition) {
    if (result == nullptr) return kErrorInvalidParameter;
    *result = nullptr;
    if (!IsValidKey(key)) return kErrorInvalidHandle;
    fs::path folder = KeyFolder(key);
    std::u16string path = key->path;
    std::vector<fs::path> chain;
    for (const auto part : SplitKeyPath(subKey)) {
        folder /= KeyFileName(part);
        path = JoinKeyPath(path, part);
        chain.push_back(folder);
    }
    if (IsFolder(folder)) {
        if (const uint32_t e = CheckWritable(folder, access)) return e;
        *result = NewKey(folder, std::move(path), access);
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return 0;
    }
    if ((key->access & KEY_CREATE_SUB_KEY) == 0) return kErrorAccessDenied;
    CFileLock lock;
    if (const uint32_t e = LockStore(lock)) return e;
    bool created = false;
    for (const auto& step : chain) {
        if (mkdir(step.c_str(), 0755) == 0) {
            created = true;
            if (const uint32_t e = SyncHostFolder(step.parent_path().string())) return e;
        } else if (errno != EEXIST || !IsFolder(step)) {
            return errno == EEXIST ? kErrorBadDatabase : WinErrorFromErrno(errno);
        } else {
            created = false;
        }
    }
    if (const uint32_t e = CheckWritable(folder, access)) return e;
    *result = NewKey(folder, std::move(path), access);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return 0;
}

uint32_t RegCloseKey(HKEY key) {
    if (!IsValidKey(key)) return kErrorInvalidHandle;
    if (key->isRoot) return 0;
    key->magic = 0;
    delete key;
    return 0;
}

uint32_t RegQueryValueEx(HKEY key, std::u16string_view valueName, uint32_t* type, void* data,
                         uint32_t* size) {
    if (const uint32_t e = CheckHandle(key, KEY_QUERY_VALUE)) return e;
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    ValueRecord value;
    if (const uint32_t e = ReadValue(KeyFolder(key) / ValueFileName(valueName), value)) return e;
    if (type) *type = value.type;
    const auto length = static_cast<uint32_t>(value.data.size());
    if (data != nullptr) {
        if (*size < length) {
            *size = length;
            return kErrorMoreData;
        }
        std::memcpy(data, value.data.data(), length);
    }
    if (size) *size = length;
    return 0;
}

uint32_t RegSetValueEx(HKEY key, std::u16string_view valueName, uint32_t type, const void* data,
                       uint32_t size) {
    if (const uint32_t e = CheckHandle(key, KEY_SET_VALUE)) return e;
    if (data == nullptr && size != 0) return kErrorInvalidParameter;
    CFileLock lock;
    if (const uint32_t e = LockStore(lock)) return e;
    if (!IsFolder(KeyFolder(key))) return kErrorKeyDeleted;

    const fs::path file = KeyFolder(key) / ValueFileName(valueName);
    ValueRecord old;
    const uint32_t readError = ReadValue(file, old);
    const bool existed = readError == 0;
    if (readError != 0 && readError != kErrorFileNotFound) return readError;

    ValueRecord value;
    value.type = type;
    value.name = existed ? old.name : std::u16string(valueName);
    if (size != 0) value.data.assign(static_cast<const char*>(data), size);
    if (const uint32_t e = ReplaceHostFileContent(file.string(), SerialiseValue(value), 0644)) {
        return e;
    }
    if (IsRunKey(key)) {
        if (const uint32_t e = MirrorValue(value.name, &value)) {
            // The value and its entry change together or not at all.
            if (existed) {
                // Best effort: the mirror's failure is what the caller hears about.
                (void)ReplaceHostFileContent(file.string(), SerialiseValue(old), 0644);
            } else {
                unlink(file.c_str());
            }
            return e;
        }
    }
    return 0;
}

uint32_t RegDeleteValue(HKEY key, std::u16string_view valueName) {
    if (const uint32_t e = CheckHandle(key, KEY_SET_VALUE)) return e;
    CFileLock lock;
    if (const uint32_t e = LockStore(lock)) return e;
    const fs::path file = KeyFolder(key) / ValueFileName(valueName);
    ValueRecord old;
    if (const uint32_t e = ReadValue(file, old)) {
        // An entry whose value is gone (the prefix made anew, the home kept) would still start
        // the program: deleting the value takes it too, as far as it can.
        if (e == kErrorFileNotFound && IsRunKey(key)) {
            (void)MirrorValue(std::u16string(valueName), nullptr);
        }
        return e;
    }
    // The entry goes first: when it cannot be removed the value stays, and both still agree.
    if (IsRunKey(key)) {
        if (const uint32_t e = MirrorValue(old.name, nullptr)) return e;
    }
    if (unlink(file.c_str()) != 0) return WinErrorFromErrno(errno);
    return SyncHostFolder(file.parent_path().string());
}
