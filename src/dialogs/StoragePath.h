#pragma once

#include <QString>

#include <string_view>

class QLineEdit;

// What the dialogs' path fields share: a host path typed in, the checks of a storage folder's
// drive and the folder's written form.

// The refusal for a path whose drive cannot hold safe boxes, or nullptr when it can: the path
// must begin with a root "X:\" whose volume opens, on a fixed local disk.
const char16_t* StorageDriveRefusal(std::u16string_view path);

// The folder with exactly one backslash at its end.
QString WithOneBackslash(QString folder);

// A path typed in the host's form (/home/me/保险箱) in the Windows form the drive map gives it
// (C:\home\me\保险箱); any other text, and a host path no drive holds, as it is.
QString WindowsFormOfTyped(const QString& typed);

// Puts a path field's host form into its Windows form, so that the person sees the path the
// checks judge; the field keeps its text when there is nothing to change.
void ShowWindowsForm(QLineEdit* pathField);
