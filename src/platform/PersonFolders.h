#pragma once

#include <filesystem>
#include <string>

// The folders of the person who runs the program, as the XDG base directories name them: the
// person may write there, whoever installed the programs. A variable that is unset, empty or not
// an absolute path gives its default below $HOME.

std::filesystem::path PersonHomeFolder();    // $HOME, else the account's home
std::filesystem::path PersonConfigFolder();  // ${XDG_CONFIG_HOME:-~/.config}
std::filesystem::path PersonStateFolder();   // ${XDG_STATE_HOME:-~/.local/state}/kestrova
std::filesystem::path PersonCacheFolder();   // ${XDG_CACHE_HOME:-~/.cache}/kestrova

// Makes the folder and each missing folder above it with mode 0700, as the base directories ask
// of a folder the program makes; what exists stays as it is. False when no folder is there after.
bool CreatePersonFolder(const std::filesystem::path& folder);

// The programs' log folder in Windows form: <state>/log.
std::u16string GetLogFolder();
// The person's home in Windows form (C:\home\<person>); empty when no drive holds it.
std::u16string GetHomeFolder();
// Where the updater keeps the installer it downloads, in Windows form; made when missing.
std::u16string GetDownloadFolder();
