#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder browser and the file-open dialog, on Windows paths as the dialogs speak them. They
// show the toolkit's own dialog unless a test has installed an answerer, so that a test can answer
// them as it answers message boxes.
//
// The programs run as root: the dialog is read-only (no delete, rename or new folder), never a
// platform's native one (which brings its own), and offers the computer's root and the desktop
// person's home. It starts in the folder of `start`, or the nearest folder above it that exists,
// else in the person's home: never in the folder the program happened to be started in. A file
// filter shows by its name alone, and its patterns match in any letter case.

struct ChooserRequest {
    enum class Kind { Folder, OpenFile };
    Kind kind = Kind::Folder;
    QWidget* owner = nullptr;
    QString title;
    QString filter;  // the toolkit's form, e.g. "Morvane保险箱文件 (*.KVA)"; files only
    QString start;   // Windows path of the folder (or of a file in the folder) to start in
};

// Returns the chosen Windows path, or an empty text for "cancelled".
using ChooserAnswerer = std::function<QString(const ChooserRequest&)>;

// Installs the answerer (an empty one restores the toolkit's dialogs); returns the previous.
ChooserAnswerer SetChooserAnswerer(ChooserAnswerer answerer);

// A folder, or empty when cancelled or when the chosen folder lies on no drive.
QString ChooseFolder(QWidget* owner, const QString& title, const QString& start = {});

// An existing file, or empty when cancelled or when the chosen file lies on no drive.
QString ChooseOpenFile(QWidget* owner, const QString& title, const QString& filter,
                       const QString& start = {});
