#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder browser and the file-open dialog, on Windows paths as the dialogs speak them. They
// show the toolkit's dialogs unless a test has installed an answerer, so that a test can answer
// them as it answers message boxes.

struct ChooserRequest {
    enum class Kind { Folder, OpenFile };
    Kind kind = Kind::Folder;
    QWidget* owner = nullptr;
    QString title;
    QString filter;  // the toolkit's form, e.g. "Morvane保险箱文件 (*.KVA *.kva)"; files only
    QString start;   // Windows path of the folder to start in; empty: the toolkit's choice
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
