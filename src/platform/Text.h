#pragma once

#include <string>
#include <string_view>

// One text type below the GUI: UTF-16 in std::u16string. The ANSI code page is UTF-8 here, so the
// conversions are lossless for every valid text; an unpaired surrogate becomes '?'.

std::u16string TextFromUtf8(std::string_view utf8);
std::string Utf8FromText(std::u16string_view text);

// The system's ANSI conversion for what goes to the driver and into the check block.
std::string ToAnsi(std::u16string_view text);
std::u16string FromAnsi(std::string_view ansi);

// The longest beginning of a UTF-8 text that fits maxBytes without splitting a character.
std::string_view CutAtCharBoundary(std::string_view utf8, size_t maxBytes);

// Upper-casing as the system's path comparisons need it (ASCII letters; other characters kept).
char16_t UpperChar(char16_t c);
std::u16string UpperText(std::u16string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Removes trailing line feeds and carriage returns, as system error texts are shown.
std::u16string TrimLineEnds(std::u16string text);
