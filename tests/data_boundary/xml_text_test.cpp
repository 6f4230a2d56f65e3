/*
 * Checks that xml_safe_text replaces what XML forbids with U+FFFD and that is_xml_safe_text holds
 * exactly when nothing would change. It also checks the text and attribute escapers.
 */
#include <gtest/gtest.h>

#include <string>

#include "data_boundary/xml_text.h"

namespace kestrova {
namespace {

TEST(XmlSafeText, ReplacesWhatXmlForbidsAndKeepsTheRest) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    // Tab, LF, CR and DEL are kept. A malformed sequence, such as a lone surrogate, a cut-short
    // lead or an overlong form, yields one replacement rather than one per byte.
    const Case cases[] = {
        {"plain", "plain"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("a\0b", 3), "a" + R + "b"},
        {"\x01\x1f\x7f", R + R + "\x7f"},
        {"\xEF\xBF\xBE|\xEF\xBF\xBF", R + "|" + R},       // U+FFFE, U+FFFF
        {"\xED\xA0\x80", R},                              // a lone surrogate, once
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xC3", R},                                       // cut short
        {"\xC0\xAF|", R + "|"},                            // overlong, once
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml_safe_text(c.in), c.out);
        EXPECT_EQ(is_xml_safe_text(c.in), c.in == c.out);
    }
}

TEST(XmlSafeText, EscapesTextAndAttributes) {
    std::string text;
    // Text escaping leaves the double quote and newline as they are, while attribute escaping also
    // writes quote, tab and newline as references.
    append_xml_escaped_text(text, "a<b>&\"\x02\n");
    EXPECT_EQ(text, "a&lt;b&gt;&amp;\"\xEF\xBF\xBD\n");
    std::string attribute;
    append_xml_escaped_attribute(attribute, "\"x\"\t\n");
    EXPECT_EQ(attribute, "&quot;x&quot;&#9;&#10;");
}

}  // namespace
}  // namespace kestrova
