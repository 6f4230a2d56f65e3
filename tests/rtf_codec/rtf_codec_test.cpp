// The RTF reader and writer: visible text, code pages, limits and messages.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtf_codec/code_pages.h"
#include "rtf_codec/rtf_codec.h"
#include "support/error_of.h"

namespace {

using kestrova::plain_to_rtf;
using kestrova::rtf_to_plain;
using kestrova::RTFFormatError;

// Runs rtf_to_plain inside the shared helper for RTFFormatError, so the Refusals table can compare
// the thrown message word for word.
std::string error_of(const std::string& rtf) {
    return kestrova::test::error_of<RTFFormatError>([&] { rtf_to_plain(rtf); });
}

// Appends s to itself n times, so a count of zero or less gives an empty string; the nesting cases
// use it to build hundreds of braces.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The bytes 0x00 to 0x1F and 0x7F, and an RTF text of them as hexadecimal
// escapes in a code page.
const std::string CONTROLS = [] {
    // Holds 33 bytes: 0x00 through 0x1F in order, then 0x7F. The leading NUL stays in because
    // std::string keeps its own length.
    std::string bytes;
    for (int b = 0; b < 0x20; ++b) bytes += static_cast<char>(b);
    return bytes + '\x7F';
}();

// Declares the page with \ansicpg followed by one space. That space only ends the control word and
// is not text, so the expected output is exactly CONTROLS with no leading blank.
std::string controls_in(int code_page) {
    static const char* hex = "0123456789abcdef";
    std::string rtf = "{\\rtf1\\ansicpg" + std::to_string(code_page) + " ";
    // The loop variable is unsigned char, so the shifts see 0..255 and never a negative value;
    // 0x1A becomes \'1a and 0x7F becomes \'7f, always as two lower-case digits.
    for (const unsigned char b : CONTROLS) rtf += std::string("\\'") + hex[b >> 4] + hex[b & 15];
    return rtf + "}";
}

// One table row. name labels failures through SCOPED_TRACE; text holds the expected plain text in
// VisibleText and the expected error message in Refusals.
struct TextCase {
    const char* name;
    std::string rtf;
    std::string text;
};

TEST(RtfToPlain, VisibleText) {
    const std::vector<TextCase> cases = {
        {"paragraph", "{\\rtf1\\ansi Hello\\par World}", "Hello\nWorld"},
        {"unicode escape drops its fallback", "{\\rtf1\\ansi\\uc1\\u8364?}", "\u20AC"},
        {"surrogate pair from negative values", "{\\rtf1 \\u-10179?\\u-8704?}", "\U0001F600"},
        {"lone high surrogate at the end", "{\\rtf1 \\u-10179?}", "\uFFFD"},
        {"lone low surrogate at once", "{\\rtf1 \\u-8704?x}", "\uFFFDx"},
        {"high surrogate then plain unit", "{\\rtf1 \\u55357?\\u65?}", "\uFFFDA"},
        {"high surrogate then text", "{\\rtf1 \\u55357?xy}", "\uFFFDxy"},
        {"two high surrogates", "{\\rtf1 \\u55357?\\u55357?\\u56832?}", "\uFFFD\U0001F600"},
        {"uc2 counts control tokens and bytes", "{\\rtf1\\uc2\\u8364 \\par ab}", "\u20ACb"},
        {"fallback outlives the group", "{\\rtf1 {\\u8364}?x}", "\u20ACx"},
        {"fallback counts a hex escape as one unit", "{\\rtf1\\uc1\\u8364\\'80x}", "\u20ACx"},
        {"uc0 keeps everything", "{\\rtf1\\uc0\\u8364?}", "\u20AC?"},
        {"uc is per group", "{\\rtf1{\\uc3}\\u8364?x}", "\u20ACx"},
        {"bin bytes are not fallback units", "{\\rtf1\\u8364\\bin2 ab?c}", "\u20ACc"},
        {"skipped destination and control symbols", "{\\rtf1{\\*\\foo hidden}vis\\~ible}", "vis\u00A0ible"},
        {"soft and non-breaking hyphen", "{\\rtf1 a\\-b\\_c}", "a\u00ADb\u2011c"},
        {"other control symbols are ignored", "{\\rtf1 a\\|b\\:c}", "abc"},
        {"font table hidden, upper-case word", "{\\rtf1 {\\fonttbl{\\f0 Arial;}}\\PAR x}", "\nx"},
        {"field instruction hidden, result kept",
         "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}}", "link"},
        {"bin jumps over braces", "{\\rtf1 \\bin3 {}}def}", "def"},
        {"skipped raw bytes are not decoded", "{\\rtf1{\\*\\x \x81\x9D\r\n\x8D}ok}", "ok"},
        {"bin in a skipped group", "{\\rtf1 {\\*\\x\\bin2 }}}ok}", "ok"},
        {"text after the last brace", "{\\rtf1 x}y", "xy"},
        {"leading white space before the header", " \t\r\n{\\rtf1 x}", " x"},
        {"control bytes ignored", "{\\rtf1 a\rb\nc\td\x01}", "abcd"},
        {"text controls",
         "{\\rtf1\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\enspace\\emspace\\qmspace\\zwj\\zwnj}",
         "\u2014\u2013\u2022\u2018\u2019\u201C\u201D\u2002\u2003\u2005\u200D\u200C"},
        {"line, tab, page, sect", "{\\rtf1 a\\line b\\tab c\\page d\\sect e}", "a\nb\tc\n\nd\n\ne"},
        {"table cells and rows", "{\\rtf1 \\trowd a\\cell b\\cell\\row {c\\nestcell d\\nestcell\\nestrow}}",
         "a\tb\t\nc\td\t\n"},
        {"backslash LF is a paragraph break", "{\\rtf1 a\\\nb}", "a\nb"},
        {"backslash CR LF counts once", "{\\rtf1 a\\\r\nb}", "a\nb"},
        {"backslash CR CR is one break and an ignored CR", "{\\rtf1 a\\\r\rb}", "a\nb"},
        {"backslash LF is a fallback unit", "{\\rtf1\\u8364\\\nb}", "\u20ACb"},
        {"escaped syntax characters", "{\\rtf1 \\\\\\{\\}}", "\\{}"},
        {"minus without digits", "{\\rtf1 \\b-x\\u8364?}", "x\u20AC"},
        {"one space delimiter only", "{\\rtf1 \\b  x}", " x"},
        {"huge parameter of an ignored word", "{\\rtf1 \\fs" + std::string(500, '9') + " x}", "x"},
        {"96-letter control word", "{\\rtf1 \\" + std::string(96, 'z') + " x}", "x"},
        {"511 nested groups", "{\\rtf1 " + repeat("{", 510) + "x" + repeat("}", 510) + "}", "x"},
        {"cp1252 bytes", "{\\rtf1\\ansi caf\xE9 \\'80}", "caf\u00E9 \u20AC"},
        {"DEL is text", "{\\rtf1 \x7F}", "\x7F"},
        {"cp1251 raw and escaped", "{\\rtf1\\ansi\\ansicpg1251 \xCF\xF0\\'e8\\'e2\\'e5\xF2}", "Привет"},
        {"mac", "{\\rtf1\\mac \\'8e}", "é"},
        {"pc and pca", "{\\rtf1{\\pc \\'81}{\\pca \\'81}}", "üü"},
        {"code page of the enclosing group comes back", "{\\rtf1{\\ansicpg1251 \\'e8}\\'e8}", "иè"},
        {"932 hexadecimal pair", "{\\rtf1\\ansicpg932 \\'82\\'a0}", "あ"},
        {"932 raw backslash trail", "{\\rtf1\\ansicpg932 \x95\x5C}", "表"},
        {"932 escaped lead then escaped backslash", "{\\rtf1\\ansicpg932 \\'95\\\\}", "表"},
        {"932 lead escape, control word, trail escape", "{\\rtf1\\ansicpg932 \\'82\\b\\'a0}", "あ"},
        {"932 lead escape, group, trail escape", "{\\rtf1\\ansicpg932 \\'82{\\b}\\'a0}", "あ"},
        {"932 raw lead, skipped group, raw trail", "{\\rtf1\\ansicpg932 \x82{\\*\\x y}\xA0}", "あ"},
        {"932 raw lead, line break, raw trail", "{\\rtf1\\ansicpg932 \x82\r\n\xA0}", "あ"},
        {"932 raw run", "{\\rtf1\\ansicpg932 \x93\xFA\x96\x7B\x8C\xEA \\par x}", "日本語 \nx"},
        {"932 escaped lead, escaped brace trail", "{\\rtf1\\ansicpg932 \\'96\\{}", "本"},
        {"932 raw brace trail", "{\\rtf1\\ansicpg932 \x96{}", "本"},
        {"932 single-byte katakana", "{\\rtf1\\ansicpg932 \xB1}", "ｱ"},
        {"936", "{\\rtf1\\ansicpg936 \xD6\xD0\\'ce\\'c4}", "中文"},
        {"949", "{\\rtf1\\ansicpg949 \xC7\xD1\xB1\xB9}", "한국"},
        {"65001", "{\\rtf1\\ansicpg65001 \xC3\xA9}", "é"},
        // Every control byte and DEL are themselves in the DOS pages too,
        // whose tables in ICU swap three of them.
        {"437 controls", controls_in(437), CONTROLS},
        {"737 controls", controls_in(737), CONTROLS},
        {"775 controls", controls_in(775), CONTROLS},
        {"850 controls", controls_in(850), CONTROLS},
        {"852 controls", controls_in(852), CONTROLS},
        {"855 controls", controls_in(855), CONTROLS},
        {"857 controls", controls_in(857), CONTROLS},
        {"860 controls", controls_in(860), CONTROLS},
        {"861 controls", controls_in(861), CONTROLS},
        {"862 controls", controls_in(862), CONTROLS},
        {"863 controls", controls_in(863), CONTROLS},
        {"864 controls", controls_in(864), CONTROLS},
        {"865 controls", controls_in(865), CONTROLS},
        {"866 controls", controls_in(866), CONTROLS},
        {"869 controls", controls_in(869), CONTROLS},
        {"932 controls", controls_in(932), CONTROLS},
        {"932 controls beside a double-byte character", "{\\rtf1\\ansicpg932 \\'1a\\'82\\'a0\\'7f}", "\x1A\u3042\x7F"},
        {"pc controls", "{\\rtf1\\pc \\'1a\\'1c\\'7f}", "\x1A\x1C\x7F"},
        {"1252 controls", controls_in(1252), CONTROLS},
    };
    // Each row runs on its own. An exception that escaped the body would end the whole test, so it
    // is caught and recorded, and the remaining rows still run.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(rtf_to_plain(c.rtf), c.text);
        } catch (const RTFFormatError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Every row must fail with exactly the listed message, so a change to any wording shows up here.
TEST(RtfToPlain, Refusals) {
    const std::vector<TextCase> cases = {
        {"not RTF", "hello", "The file is not a recognizable RTF document."},
        {"header case matters", "{\\RTF1 x}", "The file is not a recognizable RTF document."},
        {"empty", "", "The file is not a recognizable RTF document."},
        {"512 nested groups", "{\\rtf1 " + repeat("{", 511) + repeat("}", 511) + "}",
         "RTF group nesting exceeds the safety limit."},
        {"unmatched closing", "{\\rtf1 x}}", "RTF contains an unmatched closing group."},
        {"unclosed", "{\\rtf1 {x}", "RTF contains an unclosed group."},
        {"trailing backslash", "{\\rtf1 x}\\", "RTF ends after an incomplete control marker."},
        {"cut hex", "{\\rtf1 \\'4", "RTF contains an incomplete hexadecimal escape."},
        {"bad hex", "{\\rtf1 \\'4g}", "RTF contains an invalid hexadecimal escape."},
        {"97-letter word", "{\\rtf1 \\" + std::string(97, 'z') + " x}", "RTF control word exceeds the safety limit."},
        {"bin without value", "{\\rtf1 \\bin x}", "RTF binary destination length is invalid."},
        {"bin negative", "{\\rtf1 \\bin-1 x}", "RTF binary destination length is invalid."},
        {"bin past the end", "{\\rtf1 \\bin3 x}", "RTF binary destination length is invalid."},
        {"bin huge", "{\\rtf1 \\bin" + std::string(40, '9') + " x}", "RTF binary destination length is invalid."},
        {"bin near the size limit", "{\\rtf1 \\bin18446744073709551615 x}", "RTF binary destination length is invalid."},
        {"uc without value", "{\\rtf1 \\uc x}", "RTF Unicode fallback count is invalid."},
        {"uc 33", "{\\rtf1 \\uc33 x}", "RTF Unicode fallback count is invalid."},
        {"uc negative", "{\\rtf1 \\uc-1 x}", "RTF Unicode fallback count is invalid."},
        {"u without value", "{\\rtf1 \\u x}", "RTF Unicode escape is missing its value."},
        {"u too large", "{\\rtf1 \\u65536 x}", "RTF Unicode escape is outside the UTF-16 range."},
        {"u too small", "{\\rtf1 \\u-32769 x}", "RTF Unicode escape is outside the UTF-16 range."},
        {"u huge", "{\\rtf1 \\u" + std::string(30, '9') + " x}", "RTF Unicode escape is outside the UTF-16 range."},
        {"ansicpg without value", "{\\rtf1 \\ansicpg x}", "RTF ANSI code page is missing its value."},
        {"ansicpg 0", "{\\rtf1 \\ansicpg0 x}", "RTF declares an invalid ANSI code page."},
        {"ansicpg 65536", "{\\rtf1 \\ansicpg65536 x}", "RTF declares an invalid ANSI code page."},
        {"ansicpg unknown", "{\\rtf1 \\ansicpg4242 x}", "RTF uses an unsupported code page: 4242"},
        {"UTF-16 page refused", "{\\rtf1 \\ansicpg1200 x}", "RTF uses an unsupported code page: 1200"},
        {"ISO-2022 page refused", "{\\rtf1 \\ansicpg50220 x}", "RTF uses an unsupported code page: 50220"},
        {"1252 undefined hex", "{\\rtf1 \\'81}", "RTF hexadecimal escape is invalid for code page cp1252."},
        {"1252 undefined raw", "{\\rtf1 x\x9D}", "RTF raw text byte is invalid for code page cp1252."},
        {"1250 undefined", "{\\rtf1\\ansicpg1250 \\'98}", "RTF hexadecimal escape is invalid for code page cp1250."},
        {"1251 undefined", "{\\rtf1\\ansicpg1251 \\'98}", "RTF hexadecimal escape is invalid for code page cp1251."},
        {"932 lead before the group end", "{\\rtf1{\\ansicpg932 \\'82}}",
         "RTF group code-page boundary ends with an incomplete or invalid code-page byte sequence."},
        {"932 lead before par", "{\\rtf1\\ansicpg932 \\'82\\par}",
         "RTF text before a control boundary ends with an incomplete or invalid code-page byte sequence."},
        {"932 lead before u", "{\\rtf1\\ansicpg932 \\'82\\u65?}",
         "RTF Unicode-control boundary ends with an incomplete or invalid code-page byte sequence."},
        {"932 lead before bin", "{\\rtf1\\ansicpg932 \\'82\\bin0 }",
         "RTF binary-control boundary ends with an incomplete or invalid code-page byte sequence."},
        {"932 lead before a page change", "{\\rtf1\\ansicpg932 \\'82\\ansicpg1252 x}",
         "RTF code-page change ends with an incomplete or invalid code-page byte sequence."},
        {"932 lead at the end", "{\\rtf1}\\ansicpg932 \x82",
         "RTF document ends with an incomplete or invalid code-page byte sequence."},
        {"932 bad trail", "{\\rtf1\\ansicpg932 \x82\\'20}",
         "RTF hexadecimal escape is invalid for code page cp932."},
        {"932 escaped lead then escaped backslash", "{\\rtf1\\ansicpg932 \\'82\\\\}",
         "RTF escaped text byte is invalid for code page cp932."},
        {"932 undefined lead", "{\\rtf1\\ansicpg932 \xA0}", "RTF raw text byte is invalid for code page cp932."},
        {"65001 bad sequence", "{\\rtf1\\ansicpg65001 \xC3\\'28}",
         "RTF hexadecimal escape is invalid for code page cp65001."},
    };
    // error_of yields the RTFFormatError message, and it is compared whole rather than by
    // substring.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.rtf), c.text);
    }
}

// Builds a document of exactly MAX_RTF_BYTES bytes, which must be read. One more byte must be
// refused.
TEST(RtfToPlain, SizeLimit) {
    std::string big = "{\\rtf1 ";
    // The seven header bytes are extended with 'a' up to MAX_RTF_BYTES-1 bytes; the closing brace
    // then makes exactly MAX_RTF_BYTES.
    big.resize(kestrova::MAX_RTF_BYTES - 1, 'a');
    big += '}';
    // Only the letters are text: MAX_RTF_BYTES minus the seven header bytes and the brace, so
    // MAX_RTF_BYTES-8.
    EXPECT_EQ(rtf_to_plain(big).size(), kestrova::MAX_RTF_BYTES - 8);
    // The added space sits after the last brace and would be ordinary text, but the total of
    // MAX_RTF_BYTES+1 bytes is refused before any reading.
    big += ' ';
    EXPECT_EQ(error_of(big), "RTF document exceeds the 64 MiB safety limit.");
}

TEST(RtfToPlain, ErrorIsAnInvalidValue) {
    // Catching std::invalid_argument shows that RTFFormatError derives from it. FAIL() is reached
    // only when no exception is thrown.
    try {
        rtf_to_plain("nope");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(kestrova::error_kind_name(e), "RTFFormatError");
    }
}

// Whole runs of raw double-byte text go to the decoder in one call; the
// result must equal the byte-at-a-time reading of hexadecimal escapes.
TEST(RtfToPlain, RawRunsMatchEscapedBytes) {
    // The run mixes double-byte characters, a single-byte katakana (0xB1), a plain ASCII 'A'
    // (0x41) and 表 as 0x95 0x5C, whose trail byte is the RTF backslash.
    const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA\x82\xA0\xB1\x41\x95\x5C";
    std::string escaped;
    for (unsigned char b : sjis) {
        // Being static, the digit table is built once, not on every pass of the loop.
        static const char* hex = "0123456789abcdef";
        escaped += std::string("\\'") + hex[b >> 4] + hex[b & 15];
    }
    EXPECT_EQ(rtf_to_plain("{\\rtf1\\ansicpg932 " + sjis + "}"), "日本語あｱA表");
    // The escaped spelling goes through the decoder one byte at a time and must give the same
    // seven characters as the raw run.
    EXPECT_EQ(rtf_to_plain("{\\rtf1\\ansicpg932 " + escaped + "}"), "日本語あｱA表");
}

// A lead byte followed by many braces asks the same question many times:
// the converter is copied once per distinct question, not once per brace.
TEST(CodePages, ProbesInOneStateCopyTheConverterOnce) {
    // After the lead byte 0x95 the decoder waits for a trail byte; accepts answers whether a given
    // next byte would be taken without consuming it.
    const auto decoder = kestrova::detail::ByteDecoder::create(932);
    ASSERT_NE(decoder, nullptr);
    std::string out;
    const unsigned char lead = 0x95;
    ASSERT_TRUE(decoder->feed(&lead, 1, out));
    ASSERT_TRUE(decoder->pending());
    const bool brace = decoder->accepts('{');
    const bool backslash = decoder->accepts('\\');
    // After the first two probes, 2000 repeated questions must return the same answers and add no
    // converter copies.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(decoder->accepts('{'), brace);
        EXPECT_EQ(decoder->accepts('\\'), backslash);
    }
    EXPECT_TRUE(backslash);  // 0x95 0x5C is a character
    // One copy for '{' and one for '\\' in this state.
    EXPECT_EQ(decoder->probe_clones(), 2u);
    // Another state is another question.
    const unsigned char trail = 0x5C;
    // The trail byte completes U+8868 (表) and clears the pending state.
    ASSERT_TRUE(decoder->feed(&trail, 1, out));
    EXPECT_FALSE(decoder->pending());
    EXPECT_EQ(out, "\u8868");
    const unsigned char other = 0x81;
    ASSERT_TRUE(decoder->feed(&other, 1, out));
    // The answer is ignored; only the count matters. A new pending lead byte is a new state, so
    // probing it adds a third copy.
    decoder->accepts('{');
    EXPECT_EQ(decoder->probe_clones(), 3u);
    // In the reader: a raw lead byte and thousands of groups before its trail byte.
    std::string groups;
    for (int i = 0; i < 5000; ++i) groups += "{}";
    // In UTF-8 the lead byte 0xE6 stays pending across 5000 empty groups, 10000 braces in all, and
    // 0x97 0xA5 then complete U+65E5.
    EXPECT_EQ(rtf_to_plain("{\\rtf1\\ansicpg65001 \xE6" + groups + "\x97\xA5}"), "\u65E5");
    // Escaped bytes in one long run, and a malformed one after it.
    std::string escaped;
    // Each \'93\'fa pair is one U+65E5, so 3000 pairs give 3000 copies.
    for (int i = 0; i < 3000; ++i) escaped += "\\'93\\'fa";
    std::string days;
    for (int i = 0; i < 3000; ++i) days += "\u65E5";
    EXPECT_EQ(rtf_to_plain("{\\rtf1\\ansicpg932 " + escaped + "}"), days);
    // A pending lead byte followed by the malformed escape \'zz must give the same
    // invalid-hexadecimal message as \'zz alone, not a message about an incomplete sequence.
    EXPECT_EQ(error_of("{\\rtf1\\ansicpg932 " + escaped + "\\'93\\'zz}"), error_of("{\\rtf1 \\'zz}"));
}

// A lead byte and its trail byte fed apart, again and again (braces between
// them in the reader): each distinct step reaches the converter once, and
// the converter catches up before it is needed again.
TEST(CodePages, RepeatedStepsReachTheConverterOnce) {
    const auto decoder = kestrova::detail::ByteDecoder::create(932);
    ASSERT_NE(decoder, nullptr);
    const unsigned char lead = 0x95;
    const unsigned char trail = 0x5C;
    std::string out;
    std::string expected;
    // A hundred identical rounds of lead byte, probe and trail byte.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(decoder->feed(&lead, 1, out));
        ASSERT_TRUE(decoder->pending());
        EXPECT_TRUE(decoder->accepts('\\'));
        ASSERT_TRUE(decoder->feed(&trail, 1, out));
        EXPECT_FALSE(decoder->pending());
        expected += "\u8868";
    }
    EXPECT_EQ(out, expected);
    // Across all 100 rounds only two steps reach the converter, one for the lead byte and one for
    // the trail byte, and only one probe copy is made.
    EXPECT_EQ(decoder->converter_calls(), 2u);
    EXPECT_EQ(decoder->probe_clones(), 1u);
    // A lead byte from a remembered step, completed by a long run the
    // converter reads: the run starts with the trail byte.
    const std::string run = "\x5C" + std::string(40, 'a');
    // This lead byte comes from a remembered step. The following 41-byte run goes to the
    // converter, which must first catch up on the lead byte so that 0x5C pairs with it.
    ASSERT_TRUE(decoder->feed(&lead, 1, out));
    ASSERT_TRUE(decoder->feed(reinterpret_cast<const unsigned char*>(run.data()), run.size(), out));
    EXPECT_EQ(out, expected + "\u8868" + std::string(40, 'a'));
    // A remembered lead byte left alone is still incomplete at the end.
    ASSERT_TRUE(decoder->feed(&lead, 1, out));
    // finish returns false while a lead byte is still pending.
    EXPECT_FALSE(decoder->finish(out));
    // The same questions across a reset are answered the same.
    std::string again;
    // again starts empty, and the same lead and trail bytes must again decode to 表 and finish
    // cleanly.
    ASSERT_TRUE(decoder->feed(&lead, 1, again));
    ASSERT_TRUE(decoder->feed(&trail, 1, again));
    ASSERT_TRUE(decoder->finish(again));
    EXPECT_EQ(again, "\u8868");
}

TEST(CodePages, EveryOfferedPageOpensAndWindowsHolesAreRefused) {
    int offered = 0;
    // Every code page from 1 to 65535 is asked for; each page reported as supported must produce a
    // decoder.
    for (int cp = 1; cp <= 65535; ++cp) {
        if (!kestrova::rtf_code_page_supported(cp)) continue;
        ++offered;
        EXPECT_NE(kestrova::detail::ByteDecoder::create(cp), nullptr) << cp;
    }
    // Guards against the supported list shrinking to almost nothing.
    EXPECT_GE(offered, 40);
    EXPECT_NE(kestrova::detail::ByteDecoder::create(kestrova::detail::MAC_ROMAN), nullptr);
    // With no \ansicpg the reader uses cp1252, as the refusal message below names. These escapes
    // are all defined there.
    for (const char* defined : {"\\'80", "\\'8e", "\\'9f", "\\'a0", "\\'ff"}) {
        EXPECT_NO_THROW(rtf_to_plain(std::string("{\\rtf1 ") + defined + "}")) << defined;
    }
    // The five undefined cp1252 bytes must be refused, not passed through as C1 controls.
    for (const char* hole : {"81", "8d", "8f", "90", "9d"}) {
        EXPECT_EQ(error_of(std::string("{\\rtf1 \\'") + hole + "}"),
                  "RTF hexadecimal escape is invalid for code page cp1252.");
    }
}

TEST(PlainToRtf, WritesAsciiEscapes) {
    // The fixed header that the writer puts in front of every file: ANSI cp1252, uc1, one font and
    // the default font size.
    const std::string header =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil\\fcharset0 Segoe UI;}}\n\\viewkind4\\pard\\f0\\fs22 ";
    EXPECT_EQ(plain_to_rtf("a{b}\\c\t\u00E9\n\U0001F600"),
              header + "a\\{b\\}\\\\c\\tab \\u233?\\par\n\\u-10179?\\u-8704?}");
    // Empty text gives only the header and the closing brace.
    EXPECT_EQ(plain_to_rtf(""), header + "}");
    EXPECT_EQ(plain_to_rtf("a\r\nb\rc\x01\x7F\uFFFF"), header + "a\\par\nb\\par\nc\\u1?\\u127?\\u-1?}");
    // The lone byte 0xFF is not valid UTF-8. It is written as U+FFFD, that is 65533-65536=-3.
    EXPECT_EQ(plain_to_rtf("\xFF"), header + "\\u-3?}");
}

// The file is sized before it is written: one allocation of exactly its
// length, however much of the text needs escaping.
TEST(PlainToRtf, OutputIsAllocatedOnce) {
    // Each of the 20000 repetitions hits every escaping path: braces, backslash, tab, a BMP
    // character, a surrogate pair, CR LF, a control byte and an invalid byte.
    std::string mixed;
    for (int i = 0; i < 20000; ++i) mixed += "ab{c}\\\t\u00E9\u3042\U0001F600\r\n\x01\xFF";
    for (const std::string& text : {std::string(100000, 'x'), std::string(30000, '\n'), mixed}) {
        const std::string rtf = plain_to_rtf(text);
        // A string whose capacity equals its size has no spare room from growing in steps.
        EXPECT_EQ(rtf.capacity(), rtf.size());
    }
}

TEST(PlainToRtf, RoundTrip) {
    // A fixed seed makes every run test the same 300 texts.
    std::mt19937 rng(5);
    const std::vector<std::string> pieces = {"a", "Z", " ", "\n", "\t", "\\", "{", "}", "?", "é", "€", "\u3042",
                                             "\U0001F600", "\U0010FFFF", "\x01", "\x7F", "\uFFFD", "\u00A0", "\\par"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Each text has 0 to 39 pieces. CR is left out of the pieces because the reader turns it
        // into LF, as the last check shows.
        const int length = static_cast<int>(rng() % 40);
        for (int i = 0; i < length; ++i) text += pieces[rng() % pieces.size()];
        const std::string rtf = plain_to_rtf(text);
        // The writer's output must be pure 7-bit ASCII, whatever the input text.
        for (char c : rtf) ASSERT_LT(static_cast<unsigned char>(c), 128) << text;
        // Reading back must give the text exactly, including the literal piece "\\par", which must
        // stay text rather than become a break.
        ASSERT_EQ(rtf_to_plain(rtf), text) << rtf;
    }
    // Line endings come back as LF only, so CR LF and a lone CR do not survive the round trip.
    EXPECT_EQ(rtf_to_plain(plain_to_rtf("a\r\nb\rc")), "a\nb\nc");
}

}  // namespace
