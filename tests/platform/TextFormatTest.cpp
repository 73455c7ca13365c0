/*
 * Tests text conversion between UTF-16, UTF-8 and the ANSI form, cutting multibyte text only
 * between characters, and printf-style formatting of UTF-16 text, both unbounded and into a fixed
 * buffer.
 */
#include <gtest/gtest.h>

#include "platform/Format.h"
#include "platform/Text.h"

TEST(Text, Utf8RoundTripsAndReplacesUnpairedSurrogates) {
    struct Case {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"abc", "abc"},
        {u"保险箱", "\xE4\xBF\x9D\xE9\x99\xA9\xE7\xAE\xB1"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"", ""},
    };
    // Each case is checked in both directions.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromText(c.text), c.utf8);
        EXPECT_EQ(TextFromUtf8(c.utf8), c.text);
    }
    // An unpaired high surrogate in the middle, and an unpaired low one alone, each become a
    // single '?'.
    EXPECT_EQ(ToAnsi(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
    EXPECT_EQ(ToAnsi(std::u16string(1, char16_t(0xDC00))), "?");
}

TEST(Text, CutAtCharBoundaryNeverSplitsACharacter) {
    // Each of these characters takes 3 bytes in the ANSI form.
    const std::string chinese = ToAnsi(u"中文字");  // 9 bytes
    EXPECT_EQ(CutAtCharBoundary(chinese, 9), chinese);
    // A limit of 8 falls inside the third character, so the cut backs off to 6 bytes; a limit of 2
    // fits no character at all.
    EXPECT_EQ(CutAtCharBoundary(chinese, 8), ToAnsi(u"中文"));
    EXPECT_EQ(CutAtCharBoundary(chinese, 6), ToAnsi(u"中文"));
    EXPECT_EQ(CutAtCharBoundary(chinese, 2), "");
    EXPECT_EQ(CutAtCharBoundary("abcdef", 4), "abcd");
}

TEST(Format, ConversionsOfTheSystemsTexts) {
    EXPECT_EQ(FormatText(u"ErrCode=0x%08X(%s)", 5u, u"拒绝访问。"),
              u"ErrCode=0x00000005(拒绝访问。)");
    EXPECT_EQ(FormatText(u"%d M", 8), u"8 M");
    EXPECT_EQ(FormatText(u"%d|%i|%u", -12, 7, 4294967295u), u"-12|7|4294967295");
    EXPECT_EQ(FormatText(u"%04d/%02d/%02d %03d", 2026, 1, 9, 7), u"2026/01/09 007");
    EXPECT_EQ(FormatText(u"%x %X %#x %08x", 255u, 255u, 255u, 0xABCu), u"ff FF 0xff 00000abc");
    EXPECT_EQ(FormatText(u"%lu %ld %llu", 3000000000ul, -5l, 1ull << 40),
              u"3000000000 -5 1099511627776");
    EXPECT_EQ(FormatText(u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abcd"), u"[   ab][ab   ][ab]");
    EXPECT_EQ(FormatText(u"%c:\\", u'E'), u"E:\\");
    // "%%" gives one percent sign, and a null %s prints "(null)".
    EXPECT_EQ(FormatText(u"100%% %s", static_cast<const char16_t*>(nullptr)), u"100% (null)");
    // An unknown conversion is copied and reads no argument.
    EXPECT_EQ(FormatText(u"%q%d", 3), u"%q3");
    // The '+' flag forces a sign, the space flag puts a space before a positive number, and '-'
    // pads on the right.
    EXPECT_EQ(FormatText(u"%+d % d %-4d|", 3, 3, 3), u"+3  3 3   |");
}

TEST(Format, BoundedFormattingReportsTextThatDoesNotFit) {
    char16_t buffer[6];
    // Six units hold 5 characters plus the terminator, and the call returns 5. Six characters do
    // not fit, so it returns -1.
    EXPECT_EQ(FormatTextBounded(buffer, 6, u"%s", u"abcde"), 5);
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    EXPECT_EQ(FormatTextBounded(buffer, 6, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buffer), u"abcde");  // terminated beginning

    const std::u16string longText(100000, u'x');
    // FormatText has no fixed size limit: 100000 characters plus the two brackets.
    EXPECT_EQ(FormatText(u"<%s>", longText.c_str()).size(), longText.size() + 2);
}
