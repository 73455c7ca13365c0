#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// printf-style formatting of char16_t formats, the system's own formatter (no wchar_t, no wide
// printf). Conversions: %s (const char16_t*), %c, %d, %i, %u, %x, %X, with the flags - 0 + blank
// #, a width, a precision, the length modifiers l and ll, and %%.

// Formats into buffer[0..capacity). Returns the number of code units written, without the
// terminator, or -1 when the text did not fit (the buffer then holds a terminated beginning).
int FormatTextInto(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);

int FormatTextBounded(char16_t* buffer, size_t capacity, const char16_t* format, ...);

// Formats into a string; texts longer than kMaxFormattedText are cut there.
std::u16string FormatTextV(const char16_t* format, va_list args);
std::u16string FormatText(const char16_t* format, ...);

inline constexpr size_t kMaxFormattedText = 16 * 1024 * 1024;
