#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/UniqueHandle.h"

// The registry: the root HKEY_LOCAL_MACHINE stored below <prefix>/registry. Keys are folders,
// values are files holding their type and raw data; key and value names are compared without
// case. Every call returns a Windows error code, 0 for success.
//
// Values under SOFTWARE\Microsoft\Windows\CurrentVersion\Run are mirrored as XDG autostart
// entries ("<value name>.desktop") in the autostart folder of the person who writes them, so that
// they start the program when that person logs on to a Linux desktop.

struct RegistryKeyObject;
using HKEY = RegistryKeyObject*;

// The one root this registry has. Closing it does nothing.
extern const HKEY HKEY_LOCAL_MACHINE;

// Value types. Data is kept and returned as given: REG_DWORD_BIG_ENDIAN is never swapped.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;

// Access rights.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_NOTIFY = 0x0010;
inline constexpr uint32_t KEY_CREATE_LINK = 0x0020;
inline constexpr uint32_t KEY_DELETE = 0x00010000;
inline constexpr uint32_t KEY_READ = 0x00020019;
inline constexpr uint32_t KEY_WRITE = 0x00020006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;

// Dispositions of RegCreateKeyEx.
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Error codes the registry adds to the platform's table.
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorKeyDeleted = 1018;

// There is no remote registry: a machine name (other than none or empty) fails with 53.
[[nodiscard]] uint32_t RegConnectRegistry(const char16_t* machineName, HKEY root, HKEY* result);

// Opens an existing key below key. Asking for any write right fails with 5 when the store may
// not be written by this process.
[[nodiscard]] uint32_t RegOpenKeyEx(HKEY key, std::u16string_view subKey, uint32_t options,
                                    uint32_t access, HKEY* result);

// Creates the key and every missing key above it, or opens it when it exists. className,
// options and security are accepted as the callers pass them and have no effect here.
[[nodiscard]] uint32_t RegCreateKeyEx(HKEY key, std::u16string_view subKey,
                                      const char16_t* className, uint32_t options, uint32_t access,
                                      const void* security, HKEY* result, uint32_t* disposition);

uint32_t RegCloseKey(HKEY key);
// Owns an opened key (a root owned so is never closed): nothing closes one by hand.
using CRegKeyHandle = CUniqueHandle<HKEY, RegCloseKey>;

// As the platform's call: with data null only the type and size are returned; a buffer that is
// too small gives 234 with the size needed. A missing value gives 2.
[[nodiscard]] uint32_t RegQueryValueEx(HKEY key, std::u16string_view valueName, uint32_t* type,
                                       void* data, uint32_t* size);

[[nodiscard]] uint32_t RegSetValueEx(HKEY key, std::u16string_view valueName, uint32_t type,
                                     const void* data, uint32_t size);

[[nodiscard]] uint32_t RegDeleteValue(HKEY key, std::u16string_view valueName);

// True while the program runs as root for a desktop person who started it through pkexec or
// sudo (the menu's way of starting the manager).
bool RunsElevatedForAPerson();

// The folder that receives the autostart entries: $KESTROVA_AUTOSTART_DIR when set (tests set
// it); while running elevated for a person, the desktop's own /etc/xdg/autostart; otherwise the
// person's own ${XDG_CONFIG_HOME:-~/.config}/autostart.
std::filesystem::path AutostartFolder();

// The Exec line of an autostart entry for a Windows command line: the program path translated to
// the host path and the arguments kept, each quoted and escaped as desktop entries require;
// through pkexec while running elevated for a person.
std::string AutostartExecLine(std::u16string_view commandLine);

// The TryExec line of that entry: the program's host path alone, so that the desktop skips the
// entry once the program is gone (a person's entry outlives an uninstallation).
std::string AutostartTryExecLine(std::u16string_view commandLine);
