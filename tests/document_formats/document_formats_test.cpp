// The Writer's document record, .kdoc, text, Markdown, HTML and RTF files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_boundary/json_codec.h"
#include "document_formats/document_formats.h"
#include "platform/platform.h"
#include "rtf_codec/rtf_codec.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace {

namespace fs = std::filesystem;
using kestrova::KestrovaDocument;
using kestrova::TagRange;

// Fixture whose tests work in their own temporary directory dir_: write creates an input there and
// returns its path, and slurp reads a file back for byte-exact comparison.
class Files : public kestrova::test::TempDirTest {};

// The error's kind and message, or "" when there is none.
std::string error_of(const std::function<void()>& f) {
    // Formats each caught error as its kind name, a colon and its message, so the expected strings
    // below pin both the exception type and its text.
    return kestrova::test::error_of(
        f, [](const std::exception& e) { return std::string(kestrova::error_kind_name(e)) + ": " + e.what(); });
}

// Runs the strict JSON parser and then from_dict, discarding the document, so a parse failure and
// a validation failure both come back as one string to compare.
std::string dict_error(const std::string& json) {
    return error_of([&] { KestrovaDocument::from_dict(kestrova::strict_json_loads(json)); });
}

TEST(KestrovaDocumentDict, EmptyObjectIsAnUntitledDocument) {
    const KestrovaDocument d = KestrovaDocument::from_dict(kestrova::strict_json_loads("{}"));
    EXPECT_EQ(d.title, "Untitled Document");
    EXPECT_EQ(d.text, "");
    EXPECT_TRUE(d.tags.empty());
    EXPECT_TRUE(d.metadata.empty());
    EXPECT_EQ(d.format_version, 1);
    EXPECT_TRUE(d.extra.empty());
}

// Most cases pair a bad member with a later bad one, so the message shows which check runs first:
// root, version, title and text, the tags container, metadata, then each range. {"title": 5,
// "tags": 1} reports title/text, and {"metadata": [], "tags": [1]} reports metadata before looking
// inside tags. A future version 2 wins over a bad title, and a version past the 64-bit range is
// reported as the largest signed 64-bit value.
TEST(KestrovaDocumentDict, ChecksInOrder) {
    // One message covers a boolean, a float equal to one, zero, an out-of-range negative and a
    // numeric string, so the version must be a JSON integer of at least 1.
    const std::string bad_version = "DataCorruptionError: Invalid Kestrova document format version.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "DataCorruptionError: Invalid Kestrova document root."},
        {R"({"format_version": true})", bad_version},
        {R"({"format_version": 1.0})", bad_version},
        {R"({"format_version": 0})", bad_version},
        {R"({"format_version": -99999999999999999999999})", bad_version},
        {R"({"format_version": "1"})", bad_version},
        {R"({"format_version": 2, "title": 5})",
         "UnsupportedSchemaVersion: Unsupported future schema version 2; this build supports 1."},
        {R"({"format_version": 99999999999999999999999})",
         "UnsupportedSchemaVersion: Unsupported future schema version 9223372036854775807; this build supports 1."},
        {R"({"title": 5, "tags": 1})", "DataCorruptionError: Kestrova document title/text must be strings."},
        {R"({"text": null})", "DataCorruptionError: Kestrova document title/text must be strings."},
        {R"({"tags": {}, "metadata": 1})",
         "DataCorruptionError: Kestrova document formatting data is invalid or too large."},
        {R"({"metadata": [], "tags": [1]})", "DataCorruptionError: Kestrova document metadata must be an object."},
        {R"({"tags": [{"tag": "b", "start": "1.0", "end": "1.1"}, 1]})",
         "DataCorruptionError: Kestrova document contains an invalid formatting range."},
        {R"({"tags": [{"tag": "b", "start": "1.0"}]})",
         "DataCorruptionError: Invalid formatting range in Kestrova document."},
        {R"({"tags": [{"tag": "b", "start": "1.0", "end": 3}]})",
         "DataCorruptionError: Invalid formatting range in Kestrova document."},
    };
    for (const auto& [json, message] : cases) EXPECT_EQ(dict_error(json), message) << json;
    // Range positions only have to be strings, so "abc" and "4.end" pass, as does the unknown tag
    // name "x".
    EXPECT_EQ(dict_error(R"({"tags": [{"tag": "x", "start": "abc", "end": "4.end"}]})"), "");
}

// Members the model does not know, at the root and inside a range, are written first in their read
// order, then the known members in a fixed order, with start before end whatever the input order.
// The missing title is written as its default, and the accented character stays unescaped.
TEST_F(Files, NativeRoundTripKeepsUnknownMembersFirst) {
    const fs::path path = write("doc.kdoc", R"({
  "zeta": [1, {"b": 2}],
  "text": "héllo\nworld",
  "tags": [{"tag": "fmt_bold", "note": "x", "end": "1.5", "start": "1.0"}],
  "metadata": {"zoom": 1.25, "saved_at": "2026-01-01T10:00:00"},
  "alpha": null
})");
    const KestrovaDocument d = kestrova::load_native(path);
    EXPECT_EQ(d.title, "Untitled Document");
    ASSERT_EQ(d.tags.size(), 1u);
    EXPECT_EQ(d.tags[0], (TagRange{"fmt_bold", "1.0", "1.5", {}}));
    kestrova::save_native(d, dir_ / "out.kdoc");
    EXPECT_EQ(slurp(dir_ / "out.kdoc"), R"({
  "zeta": [
    1,
    {
      "b": 2
    }
  ],
  "alpha": null,
  "format_version": 1,
  "title": "Untitled Document",
  "text": "héllo\nworld",
  "tags": [
    {
      "note": "x",
      "tag": "fmt_bold",
      "start": "1.0",
      "end": "1.5"
    }
  ],
  "metadata": {
    "zoom": 1.25,
    "saved_at": "2026-01-01T10:00:00"
  }
})");
    // Reading the rewritten file gives a document equal to the first load.
    EXPECT_EQ(kestrova::load_native(dir_ / "out.kdoc"), d);
}

// load_native refuses a non-object root with its own message, not from_dict's, refuses repeated
// keys through the parser and skips a leading UTF-8 byte-order mark.
TEST_F(Files, NativeReadingRefusals) {
    EXPECT_EQ(error_of([&] { kestrova::load_native(write("a.kdoc", "[1]")); }),
              "DataCorruptionError: Invalid Kestrova document.");
    EXPECT_EQ(error_of([&] { kestrova::load_native(write("b.kdoc", R"({"title": "a", "title": "b"})")); }),
              "DuplicateKeyError: Duplicate JSON key: 'title'");
    EXPECT_EQ(kestrova::load_native(write("bom.kdoc", "\xEF\xBB\xBF{\"title\": \"T\"}")).title, "T");
    // rfind from position 0 can only match at the start, so comparing with 0 is a starts-with
    // test.
    EXPECT_EQ(error_of([&] { kestrova::load_native(dir_ / "missing.kdoc"); }).rfind("DataCorruptionError: Could not inspect", 0), 0u);
    // With "{}" in front and spaces after, the file would parse as an empty document, so only its
    // size, one byte over MAX_NATIVE_BYTES, makes it fail.
    std::string big(kestrova::MAX_NATIVE_BYTES + 1, ' ');
    big[0] = '{';
    big[1] = '}';
    EXPECT_EQ(error_of([&] { kestrova::load_native(write("big.kdoc", big)); }),
              "DataCorruptionError: big.kdoc exceeds the 33554432-byte safety limit.");
}

// Exactly MAX_TAGS ranges load; one more gives the same message as a tags member that is not an
// array.
TEST_F(Files, TagLimitOnReadAndSave) {
    const kestrova::json::Value range(kestrova::json::Object{{"tag", "b"}, {"start", "1.0"}, {"end", "1.1"}});
    kestrova::json::Value root(kestrova::json::Object{{"tags", kestrova::json::Array(kestrova::MAX_TAGS, range)}});
    const KestrovaDocument d = KestrovaDocument::from_dict(root);
    EXPECT_EQ(d.tags.size(), kestrova::MAX_TAGS);
    root.as_object().find("tags")->as_array().push_back(range);
    EXPECT_EQ(error_of([&] { KestrovaDocument::from_dict(root); }),
              "DataCorruptionError: Kestrova document formatting data is invalid or too large.");

    // One more than the reader takes: the saver refuses and keeps the old file.
    const fs::path path = write("keep.kdoc", "{}");
    // The saver applies the reader's range limit, refusing one range over it before anything is
    // written.
    KestrovaDocument over = d;
    over.tags.push_back(over.tags.front());
    EXPECT_EQ(error_of([&] { kestrova::save_native(over, path); }),
              "InvalidValueError: Kestrova document has more than 250,000 formatting ranges and cannot be saved as "
              ".kdoc.");
    EXPECT_EQ(slurp(path), "{}");
}

TEST_F(Files, SaveRefusesWhatCannotBeReopened) {
    const fs::path path = write("keep.kdoc", "{\"title\": \"old\"}");
    KestrovaDocument newer;
    newer.format_version = 2;
    EXPECT_EQ(error_of([&] { kestrova::save_native(newer, path); }),
              "UnsupportedSchemaVersion: Unsupported future schema version 2; this build supports 1.");
    KestrovaDocument large;
    // Each control character takes six bytes in JSON: small text, large file.
    large.text.assign(kestrova::MAX_NATIVE_BYTES / 6 + 10, '\x01');
    EXPECT_EQ(error_of([&] { kestrova::save_native(large, path); }),
              "InvalidValueError: Kestrova document exceeds the 32 MiB .kdoc size limit and cannot be saved.");
    EXPECT_EQ(slurp(path), "{\"title\": \"old\"}");
    // The directory still holds only keep.kdoc, so a refused save leaves no other file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// read_text_document decodes UTF-8 without normalising: a byte-order mark stays as U+FEFF and CR
// or CRLF endings stay as written. Each invalid byte becomes U+FFFD, except a sequence cut short
// at the end, which becomes one; an encoded surrogate gives three and an overlong form two, and
// the valid four-byte character after it survives.
TEST_F(Files, TextFilesAreReadAsTheyAre) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"bom.txt", "\xEF\xBB\xBFhi\r\nthere\r", "\uFEFFhi\r\nthere\r"},
        {"latin1.txt", "caf\xE9 \xFF\xFE", "caf\uFFFD \uFFFD\uFFFD"},
        {"cut.txt", "a\xE2\x82", "a\uFFFD"},
        {"surrogate.txt", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"overlong.txt", "\xC0\xAF\xF0\x9F\x98\x80", "\uFFFD\uFFFD\U0001F600"},
        {"notes.md", "# Title\n\n* item", "# Title\n\n* item"},
        {"noext", "plain", "plain"},
    };
    for (const auto& c : cases) {
        const KestrovaDocument d = kestrova::read_text_document(write(c.name, c.bytes));
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_TRUE(d.tags.empty());
        EXPECT_EQ(d.format_version, 1);
    }
    // The title is the file name without its extension.
    EXPECT_EQ(kestrova::read_text_document(dir_ / "notes.md").title, "notes");
}

TEST_F(Files, TextSizeLimit) {
    std::string data(kestrova::MAX_TEXT_BYTES, 'a');
    EXPECT_EQ(kestrova::read_text_document(write("max.txt", data)).text.size(), kestrova::MAX_TEXT_BYTES);
    // Deleting the first file before the larger one is written means the two never sit in dir_
    // together.
    fs::remove(dir_ / "max.txt");
    data += 'a';
    EXPECT_EQ(error_of([&] { kestrova::read_text_document(write("over.txt", data)); }),
              "DataCorruptionError: over.txt exceeds the 67108864-byte safety limit.");
}

// The extension picks the format both ways, whatever its case. Only .kdoc keeps the formatting
// range; .rtf and .html go through plain_to_rtf and plain_to_html, and .txt, .md and a bare name
// hold the text byte for byte.
TEST_F(Files, FormatChosenByExtension) {
    KestrovaDocument d;
    d.title = "A & B";
    d.text = "one <two>\n\nthree\r\n€";
    d.tags = {TagRange{"fmt_italic", "1.0", "1.3", {}}};
    for (const char* name : {"d.kdoc", "d.KDOC", "d.rtf", "d.html", "d.HTM", "d.txt", "d.md", "d"}) {
        kestrova::write_text_document(d, dir_ / name);
        const KestrovaDocument back = kestrova::read_text_document(dir_ / name);
        const std::string ext = fs::path(name).extension().string();
        if (ext == ".kdoc" || ext == ".KDOC") {
            EXPECT_EQ(back, d) << name;
        } else if (ext == ".rtf") {
            // The CRLF comes back from RTF as a single LF.
            EXPECT_EQ(back.text, "one <two>\n\nthree\n€");
            EXPECT_EQ(slurp(dir_ / name), kestrova::plain_to_rtf(d.text));
        } else if (ext == ".html" || ext == ".HTM") {
            // The title goes to plain_to_html unescaped and is escaped there; read back, it comes
            // first, followed by the stylesheet text.
            EXPECT_EQ(slurp(dir_ / name), kestrova::plain_to_html(d.text, "A & B"));
            EXPECT_TRUE(back.text.starts_with("A & B\n\nbody {")) << back.text;
            // The CR stays before the line break, and the <br> with the newline written after it
            // give two LFs.
            EXPECT_TRUE(back.text.ends_with("one <two>\n\nthree\r\n\n€")) << back.text;
        } else {
            EXPECT_EQ(slurp(dir_ / name), d.text) << name;
            EXPECT_EQ(back.text, d.text);
            EXPECT_TRUE(back.tags.empty());
        }
    }
    EXPECT_EQ(kestrova::read_text_document(dir_ / "d.rtf").title, "d");
    // With no code page declared the reader uses cp1252, and a hex escape invalid there fails the
    // whole read.
    EXPECT_EQ(error_of([&] { kestrova::read_text_document(write("bad.rtf", "{\\rtf1 \\'81}")); }),
              "RTFFormatError: RTF hexadecimal escape is invalid for code page cp1252.");
}

// Single newlines become <br> plus a newline inside one paragraph and a blank line starts a new
// <p>; empty text gives one empty paragraph and the title "Document". The five characters & < > "
// ' are escaped in title and body, and three newlines give a paragraph that opens with <br>.
TEST(PlainToHtml, FixedPage) {
    EXPECT_EQ(kestrova::plain_to_html("a\nb\n\nc", "T"),
              "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>T</title>\n"
              "<style>\nbody { max-width: 850px; margin: 48px auto; padding: 0 24px; font-family: Arial, "
              "sans-serif; line-height: 1.55; color: #202124; }\np { margin: 0 0 1em; }\n</style>\n</head>\n"
              "<body>\n<p>a<br>\nb</p>\n<p>c</p>\n</body>\n</html>\n");
    const std::string empty = kestrova::plain_to_html("");
    EXPECT_NE(empty.find("<title>Document</title>"), std::string::npos);
    EXPECT_NE(empty.find("<body>\n<p></p>\n</body>"), std::string::npos);
    EXPECT_NE(kestrova::plain_to_html("<&>\"'", "\"x'").find("<title>&quot;x&#x27;</title>"), std::string::npos);
    EXPECT_NE(kestrova::plain_to_html("<&>\"'").find("<p>&lt;&amp;&gt;&quot;&#x27;</p>"), std::string::npos);
    EXPECT_NE(kestrova::plain_to_html("a\n\n\nb").find("<p>a</p>\n<p><br>\nb</p>"), std::string::npos);
}

// The page is sized before it is written: one allocation of exactly its
// length, however much of the text needs escaping.
TEST(PlainToHtml, PageIsAllocatedOnce) {
    std::string mixed;
    for (int i = 0; i < 20000; ++i) mixed += "a<b & \"c\" 'd'\n\n\ne\n";
    // The inputs need no escaping, need it for every character (each & grows to five bytes), or
    // mix escaping with paragraph markup.
    for (const std::string& text : {std::string(100000, 'x'), std::string(30000, '&'), mixed}) {
        const std::string page = kestrova::plain_to_html(text, "<T>");
        EXPECT_EQ(page.capacity(), page.size());
    }
}

// List items get a bullet; block tags end lines whatever their case; entities decode only once, so
// &amp;lt; gives &lt;; numeric references work in decimal or hex, with or without a semicolon;
// legacy names such as &copy, &not and &amp decode without one, taking the longest that matches,
// while unknown names stay literal.
TEST(HtmlToPlain, Text) {
    // Further rules: zero, surrogates and out-of-range references give U+FFFD, &#x80; gives the
    // euro sign and &#1; gives nothing; blank-line runs collapse to one; cells run together with
    // rows on new lines; style and script contents stay raw; comments, doctype and processing
    // instructions vanish; a stray < or unfinished tag stays as text; whitespace including
    // no-break spaces is trimmed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<ul><li>One</li><li>Two</li></ul>", "\u2022 One\n\u2022 Two"},
        {"<p>a<br/>b</p>", "a\nb"},
        {"<P>a<BR>b</P><DIV>c</Div>", "a\nb\nc"},
        {"&amp;lt;", "&lt;"},
        {"a &amp;lt; b", "a &lt; b"},
        {"&lt;p&gt; &#60; &#x3C; &#X3c &quot;&apos;", "<p> < < < \"'"},
        {"&copy2024 &notit; &notin; &amp &ampx &AMP;", "\u00A92024 \u00ACit; \u2209 & &x &"},
        {"&NotNestedGreaterGreater; &fjlig;", "\u2AA2\u0338 fj"},
        // Bare names inside long runs of name characters: the longest, and the shortest.
        {"&frac12abcdefghijklmnopqrstuvwxyz0123 &ltabcdefghijklmnopqrstuvwxyz012345", "\u00BDabcdefghijklmnopqrstuvwxyz0123 <abcdefghijklmnopqrstuvwxyz012345"},
        // Names that only begin like a reference, bare names inside longer ones, and none at all.
        {"&a &ab &aacute &aacutex &Aacute; &zwnj &0ab &\u00E9t;", "&a &ab \u00E1 \u00E1x \u00C1 &zwnj &0ab &\u00E9t;"},
        {"&supe &sup2x &sup &suplarr; &notinva; &notinvx &amp&lt&gt;", "&supe \u00B2x &sup \u297B \u2209 \u00ACinvx &<>"},
        {"&#0; &#x80; &#xD800; &#1114112; &#x1F600; &#1; x", "\uFFFD \u20AC \uFFFD \uFFFD \U0001F600  x"},
        {"&unknown; & &; &#; &#x;", "&unknown; & &; &#; &#x;"},
        {"<p>one</p><p>two</p>", "one\ntwo"},
        {"<h1>T</h1>\n\n\n\n<p>x</p>", "T\n\nx"},
        {"<tr><td>a</td><td>b</td></tr><tr><td>c</td></tr>", "ab\nc"},
        {"<style>p { x: '&amp;' }</style>body", "p { x: '&amp;' }body"},
        {"<script>if (a<b && c>d) x = '</p>';</script>y", "if (a<b && c>d) x = '</p>';y"},
        {"a<!-- <p>hidden</p> -->b<!doctype html><?php x ?>c", "abc"},
        {"a < b and c<3", "a < b and c<3"},
        {"<a href=\"x>y\" title='q'>link</a>", "link"},
        {"</p></p>x", "x"},
        {"text <b unfinished", "text <b unfinished"},
        {"  \u00A0 both ends \t\n", "both ends"},
        {"", ""},
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(kestrova::html_to_plain(html), text) << html;
}

// plain_to_html's page reads back as its title, a blank line, the stylesheet text, another blank
// line, then the body.
TEST(HtmlToPlain, ReadsTheSuitesOwnPage) {
    EXPECT_EQ(kestrova::html_to_plain(kestrova::plain_to_html("Hello", "T")),
              "T\n\nbody { max-width: 850px; margin: 48px auto; padding: 0 24px; font-family: Arial, sans-serif; "
              "line-height: 1.55; color: #202124; }\np { margin: 0 0 1em; }\n\nHello");
    // br and the LF after it both count; a written "&lt;" stays literal.
    const std::string back = kestrova::html_to_plain(kestrova::plain_to_html("a\nb &lt; <c>", "T"));
    // The written "&lt;" was escaped to &amp;lt;, and since entities decode once it returns as
    // &lt;.
    EXPECT_TRUE(back.ends_with("\n\na\n\nb &lt; <c>")) << back;
}

}  // namespace
