/*
 * Checks the text helpers: lowercasing that touches only ASCII letters, counting code points by
 * their lead bytes, and trimming by either the ASCII or the wider Unicode white-space set. It also
 * checks the membership test behind the Unicode trim.
 */
#include <gtest/gtest.h>

#include <string>

#include "data_boundary/text.h"

namespace kestrova {
namespace {

TEST(TextHelpers, AsciiLowerChangesOnlyAsciiLetters) {
    EXPECT_EQ(text::ascii_lower("Content-Length: 12"), "content-length: 12");
    EXPECT_EQ(text::ascii_lower("@[`{AZ]"), "@[`{az]");
    // Non-ASCII letters and malformed bytes stay as they are.
    EXPECT_EQ(text::ascii_lower("\xC3\x89T\xC3\x89 \xFF"), "\xC3\x89t\xC3\x89 \xFF");
    EXPECT_EQ(text::ascii_lower(""), "");
}

// Each byte that is not a 10xxxxxx continuation byte counts as one, so malformed lead bytes count
// while stray continuations add nothing.
TEST(TextHelpers, CodePointsCountEveryByteThatStartsACharacter) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9t\xC3\xA9", 3},        // été
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", 2},  // euro sign, emoji
        {"\xFF\xFE", 2},                 // malformed lead bytes count one each
        {"a\x80\x80", 1},                // stray continuation bytes count none
    };
    for (const Case& c : cases) EXPECT_EQ(text::code_points(c.text), c.count) << c.text;
}

TEST(TextHelpers, TrimsAsciiOrUnicodeWhiteSpace) {
    struct Case {
        std::string in;
        std::string ascii;
        std::string unicode;
    };
    const std::string nbsp = "\xC2\xA0";
    const std::string ideographic = "\xE3\x80\x80";
    const std::string zero_width = "\xE2\x80\x8B";  // not white space
    // The Unicode trim also drops U+001C to U+001F, U+0085, the no-break, ideographic and
    // line-separator spaces, but never the zero-width space. The ASCII trim removes the spaces
    // around a no-break space and stops at it.
    const Case cases[] = {
        {"", "", ""},
        {" \t\n\v\f\rx y\r\n", "x y", "x y"},
        {"\x1C" "x" "\x1F", "\x1C" "x" "\x1F", "x"},
        {nbsp + "x" + ideographic, nbsp + "x" + ideographic, "x"},
        {"\xC2\x85x\xE2\x80\xA8", "\xC2\x85x\xE2\x80\xA8", "x"},  // NEL, line separator
        {zero_width + "x" + zero_width, zero_width + "x" + zero_width, zero_width + "x" + zero_width},
        {" " + nbsp + " ", nbsp, ""},
        {"\xC3\xA9 \xC3\xA9", "\xC3\xA9 \xC3\xA9", "\xC3\xA9 \xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::trim_ascii_space(c.in), c.ascii) << c.in;
        EXPECT_EQ(text::trim_unicode(c.in), c.unicode) << c.in;
    }
}

TEST(TextHelpers, UnicodeSpaceIsTheTrimmedSet) {
    // Both ends of the U+2000 to U+200A run are in the set, while U+180E, U+200B and U+FEFF are
    // outside it.
    for (const char32_t cp : {0x09, 0x0D, 0x1C, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
                              0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(text::is_unicode_space(cp)) << static_cast<unsigned>(cp);
    }
    for (const char32_t cp : {0x08, 0x0E, 0x1B, 0x21, 0x84, 0x180E, 0x200B, 0xFEFF, 0x3001}) {
        EXPECT_FALSE(text::is_unicode_space(cp)) << static_cast<unsigned>(cp);
    }
}

}  // namespace
}  // namespace kestrova
