#pragma once

#include <QWidget>

#include "skin/Controls.h"

class QComboBox;
class QLineEdit;

// A refusal of the dialog's input: the error box, owned by the dialog, then the focus on the
// field to mend.
void Refuse(QWidget* dialog, const char16_t* text, QWidget* focus);

// The drive list: "自动分配" for 0, then every free letter from D up. The entry of `selected`
// is chosen, "自动分配" for 0; a letter that is not free leaves no entry chosen.
void FillDriveList(QComboBox* list, char16_t selected = 0);

// The letter the drive list reads: 0 for "自动分配" and for no entry, else its first character.
char16_t ChosenDriveLetter(const QComboBox* list);

// Where a chooser for a path field starts: the field's path, or the default storage folder when
// the field is empty.
QString ChooserStart(const QString& fieldPath);

// The open dialog's checks of a box's password: present and at most 32 characters. False after
// the refusal, with the focus back in the field. The characters are counted, not the bytes: a box
// made before new passwords were held to the key field still opens with all it was given.
bool CheckAccessPassword(QWidget* dialog, QLineEdit* password);

// Creation's checks of a new password and its confirmation: present, the same twice, at most 32
// bytes as the driver takes them (FitsKeyField), in that order. False after the refusal, with
// the focus on the password.
bool CheckNewPassword(QWidget* dialog, QLineEdit* password, QLineEdit* confirm);
