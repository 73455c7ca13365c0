#pragma once

#include <QString>

#include <string_view>

// What the dialogs that take a storage folder for container files share: the checks of the
// folder's drive and the folder's written form.

// The refusal for a path whose drive cannot hold safe boxes, or nullptr when it can: the path
// must begin with a root "X:\" whose volume opens, on a fixed local disk.
const char16_t* StorageDriveRefusal(std::u16string_view path);

// The folder with exactly one backslash at its end.
QString WithOneBackslash(QString folder);
