#pragma once

#include <QString>

#include <string_view>

// A text of the layers below the GUI (UTF-16) as the toolkit's string: the one conversion.
inline QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
