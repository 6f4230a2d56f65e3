// A large part checked in two halves on two threads must be accepted only
// when the sequential check accepts it: every start tag of small tricky
// parts is tried as the split point.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ooxml_preflight/errors.h"
#include "ooxml_preflight/xml_check.h"

namespace {

using namespace kestrova;
using namespace kestrova::ooxml_detail;

const XmlBounds BOUNDS{500000, 256, 7};  // small pieces: tokens cross piece ends
const std::function<void()> NO_BUDGET = [] {};

bool sequential_passes(const std::string& xml, const XmlBounds& bounds = BOUNDS) {
    try {
        check_xml(xml, "part.xml", bounds, NO_BUDGET, false);
        return true;
    } catch (const OOXMLPreflightError&) {
        return false;
    }
}

std::vector<std::size_t> start_tags(const std::string& xml) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 1 < xml.size(); ++i) {
        const char c = xml[i + 1];
        if (xml[i] == '<' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) at.push_back(i);
    }
    return at;
}

const std::string W = "xmlns:w=\"urn:w\"";

TEST(XmlHalves, NeverAcceptWhatTheSequentialCheckRefuses) {
    const std::vector<std::string> parts = {
        // Well-formed, with the markup that must not fool the split.
        "<w:d " + W + "><w:b><w:p>a</w:p><w:p>b &amp; c</w:p></w:b></w:d>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:d " + W + "><w:p><!-- <w:x> --><w:t>x</w:t></w:p></w:d>",
        "<w:d " + W + "><w:p><![CDATA[<w:x a='1'>]]></w:p><w:p/></w:d>",
        "<w:d " + W + "><w:p a=\"&lt;w:x&gt;\"><w:q/></w:p><?pi <w:y?><w:z/></w:d>",
        // Malformed only in a way the second half alone cannot see.
        "<w:d " + W + "><w:p><!-- <w:x a='--'/></w:q> --></w:p></w:d>",
        "<w:d " + W + "><w:p><!-- <w:x/></w:p> --></w:p></w:d>",
        "<w:d " + W + "><w:p><![CDATA[ <w:x/></w:p> ]]></w:p></w:d>",
        "<w:d " + W + "><w:p a='<w:x/>'></w:p></w:d>",
        "<w:d " + W + "><w:p b='1' <w:x/></w:p></w:d>",
        // A prefix bound below the root is not the wrapper's.
        "<w:d " + W + "><w:b xmlns:v=\"urn:v\"><v:p/><w:p/></w:b></w:d>",
        "<w:d " + W + "><w:b xmlns:w=\"urn:other\"><w:p/><w:p/></w:b></w:d>",
        "<w:d " + W + "><w:b><v:p/><w:p/></w:b></w:d>",
        // Two prefixes of one namespace make one attribute twice, but only
        // with the bindings in scope, not with the root's.
        "<w:d " + W + " xmlns:p=\"urn:1\" xmlns:q=\"urn:2\"><w:b xmlns:q=\"urn:1\"><w:x p:a=\"1\" q:a=\"2\"/></w:b></w:d>",
        // Unbalanced or mismatched in either half.
        "<w:d " + W + "><w:b><w:p></w:b></w:p></w:d>",
        "<w:d " + W + "><w:b><w:p/></w:b><w:c></w:d>",
        "<w:d " + W + "><w:b><w:p/></w:b></w:d><w:e/>",
        "<w:d " + W + "><w:b><w:p/></w:b></w:d></w:d>",
        "<w:d " + W + "><w:b><w:p/><kestrova-split-wrapper/></w:b></w:d>",
        "<w:d " + W + "><w:b><w:p/></kestrova-split-wrapper></w:b></w:d>",
        "<w:d " + W + "><w:b><w:p>&undefined;</w:p><w:p/></w:b></w:d>",
        "<w:d " + W + "><w:b><w:p a='1' a='2'/><w:p/></w:b></w:d>",
        "<w:d " + W + "><w:b><w:p>]]></w:p><w:p/></w:b></w:d>",
    };
    int accepted = 0;
    for (const std::string& xml : parts) {
        const bool sequential = sequential_passes(xml);
        const std::vector<std::size_t> tags = start_tags(xml);
        for (std::size_t k = 0; k <= xml.size(); ++k) {
            const bool halves = check_xml_halves_at(xml, k, "part.xml", BOUNDS, NO_BUDGET);
            if (std::find(tags.begin(), tags.end(), k) == tags.end()) {
                // Anywhere but at a start tag (in text, a comment, a tag, a
                // value, past the end) the split is not made.
                EXPECT_FALSE(halves) << "split at " << k << ", not a start tag: " << xml;
                continue;
            }
            if (halves) ++accepted;
            EXPECT_TRUE(!halves || sequential) << "accepted when split at " << k << ": " << xml;
        }
    }
    // The split is used, not refused every time.
    EXPECT_GT(accepted, 10);
}

TEST(XmlHalves, BoundsAddUpAcrossTheSplit) {
    std::string xml = "<w:d " + W + ">";
    for (int i = 0; i < 6; ++i) xml += "<w:a>";
    xml += "<w:p/>";
    for (int i = 0; i < 6; ++i) xml += "</w:a>";
    xml += "</w:d>";  // 8 elements, 8 deep
    const std::size_t k = xml.find("<w:a><w:a><w:a><w:p/>");
    const std::function<void()> none = [] {};
    EXPECT_TRUE(check_xml_halves_at(xml, k, "part.xml", XmlBounds{8, 8, 7}, none));
    EXPECT_FALSE(check_xml_halves_at(xml, k, "part.xml", XmlBounds{7, 8, 7}, none));
    EXPECT_FALSE(check_xml_halves_at(xml, k, "part.xml", XmlBounds{8, 7, 7}, none));
}

TEST(XmlHalves, CancelOnTheCallingThreadStopsBoth) {
    std::string xml = "<w:d " + W + ">";
    for (int i = 0; i < 2000; ++i) xml += "<w:p>text</w:p>";
    xml += "</w:d>";
    int calls = 0;
    const std::function<void()> cancel = [&calls] {
        if (++calls > 5) throw OOXMLPreflightCancelled("cancelled");
    };
    EXPECT_THROW(check_xml_halves_at(xml, xml.find("<w:p>", xml.size() / 2), "part.xml", BOUNDS, cancel),
                 OOXMLPreflightCancelled);
}

// A part in memory goes to the parser in one call (the budget runs before
// each call and every 256 elements): fed in pieces, the parser would read a
// long attribute again from its start on every piece.
TEST(XmlCheck, PartInMemoryIsParsedInOneCall) {
    const std::string xml = "<w:d " + W + " w:v=\"" + std::string(3 << 20, 'x') + "\"><!--" + std::string(1 << 20, '.') +
                            "--></w:d>";
    int calls = 0;
    const std::function<void()> counting = [&calls] { ++calls; };
    ASSERT_TRUE(check_xml(xml, "part.xml", XmlBounds{10, 10}, counting, true));
    EXPECT_LE(calls, 3);
    // Small pieces still read the same part the same way.
    EXPECT_TRUE(check_xml(xml, "part.xml", XmlBounds{10, 10, 4096}, NO_BUDGET, true));
}

}  // namespace
