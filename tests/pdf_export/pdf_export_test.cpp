// The PDF export, read back by poppler's pdftotext and pdfinfo (installed by
// scripts/setup): the text, the title and the author, on US Letter pages.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <zlib.h>

#include <vector>

#include "pdf_export/pdf_export.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace kestrova::pdf {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns its standard output, read in 4 KiB chunks until fread returns
// 0. Standard error and the exit status are not looked at. If popen fails the result is empty.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    pclose(pipe);
    return out;
}

// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> info(const fs::path& pdf) {
    // Example: "Page size:      612 x 792 pts (letter)" gives the key "Page size" and the value
    // "612 x 792 pts (letter)". The key is the text before the first colon, and the spaces after
    // it are skipped.
    std::map<std::string, std::string> fields;
    const std::string text = run("pdfinfo -enc UTF-8 '" + pdf.string() + "'");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // For a last line with no newline, end is npos and substr takes the rest of the text. The
        // break below then ends the loop.
        const std::string line = text.substr(start, end - start);
        const std::size_t colon = line.find(':');
        // Lines without a colon are skipped. A key seen twice keeps its last value.
        if (colon != std::string::npos) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return fields;
}

// Text without layout, white space runs and page breaks folded to one blank.
std::string words(const std::string& text) {
    // Example: "\n a\n\n\fb \n" gives "a b". A leading blank is dropped because out is still
    // empty, and runs collapse because only one space follows a non-space.
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\f' || c == '\t' || c == '\r';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class PdfExport : public kestrova::test::TempDirTest {};

TEST_F(PdfExport, PopplerReadsTheTextTitleAndAuthor) {
    KestrovaDocument document;
    // Includes backslash and parentheses, which PDF string syntax treats specially, as well as
    // non-ASCII characters.
    document.title = "Résumé (draft) \\ «Überblick»";
    document.text = "First paragraph & <markup> stays text\nwith a line break\n\nΠρώτη Привет café\n\n\nlast";
    document.tags.push_back({"heading_1", "1.0", "1.end", {}});
    save_pdf(document, dir_ / "out.pdf");

    const auto fields = info(dir_ / "out.pdf");
    EXPECT_EQ(fields.at("Title"), document.title);
    EXPECT_EQ(fields.at("Author"), "Quorvin Works");
    EXPECT_EQ(fields.at("Pages"), "1");
    // 612 x 792 points at 72 points an inch is 8.5 x 11 inches, the US Letter size.
    EXPECT_EQ(fields.at("Page size"), "612 x 792 pts (letter)");

    // -layout keeps the printed line breaks, so the search below can see them; words folds them
    // away for the text comparison.
    const std::string text = run("pdftotext -enc UTF-8 -layout '" + (dir_ / "out.pdf").string() + "' -");
    EXPECT_EQ(words(text), "First paragraph & <markup> stays text with a line break Πρώτη Привет café last");
    // The line break inside the first paragraph starts a new printed line.
    EXPECT_NE(text.find("stays text\n"), std::string::npos) << text;
}

TEST_F(PdfExport, LongTextsFlowOverPages) {
    KestrovaDocument document;
    document.title = "Long";
    std::string expected;
    // 400 two-line paragraphs need well over 20 pages. The check below only asks for more than 20.
    for (int i = 0; i < 400; ++i) {
        const std::string paragraph = "Paragraph " + std::to_string(i) +
                                      " with enough words to wrap across the width of a US Letter page at ten points "
                                      "so that every paragraph takes two lines of the page.";
        document.text += (i ? "\n\n" : "") + paragraph;
        // The expected text joins paragraphs with one space because words folds the blank line
        // between them.
        expected += (i ? " " : "") + paragraph;
    }
    save_pdf(document, dir_ / "long.pdf");
    const auto fields = info(dir_ / "long.pdf");
    EXPECT_GT(std::stoi(fields.at("Pages")), 20);
    EXPECT_EQ(fields.at("Author"), "Quorvin Works");
    EXPECT_EQ(words(run("pdftotext -enc UTF-8 '" + (dir_ / "long.pdf").string() + "' -")), expected);
}

TEST_F(PdfExport, EmptyDocumentsAndFailuresLeaveNoHalfFile) {
    KestrovaDocument empty;
    // A document with nothing set still gives one page and a default title.
    save_pdf(empty, dir_ / "empty.pdf");
    const auto fields = info(dir_ / "empty.pdf");
    EXPECT_EQ(fields.at("Pages"), "1");
    EXPECT_EQ(fields.at("Title"), "Untitled Document");

    // A folder where the file should go: nothing is written.
    fs::create_directory(dir_ / "taken.pdf");
    EXPECT_ANY_THROW(save_pdf(empty, dir_ / "taken.pdf"));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.pdf"));
    // Exactly two entries, empty.pdf and the taken.pdf folder, show that the failed save left no
    // temporary or partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// The pages' drawing operators: every compressed stream that shows text,
// inflated, in file order.
std::vector<std::string> page_contents(const std::string& pdf) {
    // Finds each "stream\n" ... "endstream" body, inflates it with zlib and keeps those containing
    // the text-showing operator Tj. Streams that do not inflate are skipped.
    std::vector<std::string> pages;
    for (std::size_t at = pdf.find("stream\n"); at != std::string::npos; at = pdf.find("stream\n", at + 1)) {
        const std::size_t start = at + 7;
        const std::size_t end = pdf.find("endstream", start);
        if (end == std::string::npos) break;
        // Starts with 1 MiB and quadruples on Z_BUF_ERROR until the buffer reaches 256 MiB. At
        // that size an error ends the attempt.
        std::string out(1 << 20, '\0');
        for (;;) {
            uLongf size = out.size();
            const int result = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                          reinterpret_cast<const Bytef*>(pdf.data() + start), end - start);
            if (result == Z_BUF_ERROR && out.size() < (1u << 28)) {
                out.resize(out.size() * 4);
                continue;
            }
            if (result == Z_OK && std::string_view(out.data(), size).find(" Tj") != std::string_view::npos) {
                pages.emplace_back(out.data(), size);
            }
            break;
        }
        at = end + 9;  // past "endstream", which holds "stream" itself
    }
    return pages;
}

// A paragraph's lines go to the layout in batches: the pages are the same
// whatever the batch, for line breaks at the start, the end and in a row,
// lines that wrap, other scripts and fonts, and page breaks.
TEST_F(PdfExport, LinesLaidOutInBatchesDrawTheSamePages) {
    KestrovaDocument document;
    document.title = "Batches";
    std::string lines;
    for (int i = 0; i < 130; ++i) {
        // Every 7th line mixes scripts, an emoji, a combining mark, a ligature-prone ffi and a
        // tab. Every 11th line adds 40 spaces and text long enough to wrap.
        lines += "line " + std::to_string(i) + (i % 7 == 0 ? " Ελληνικά кириллица 漢字 😀 e\u0301 ffi\tTab" : "") +
                 (i % 11 == 0 ? std::string(40, ' ') + "a line long enough to wrap over the width of the page, twice "
                                "over, with words that keep going and going until it wraps" : "") + "\n";
        if (i % 13 == 0) lines += "\n\n\n";  // a new paragraph starting with a line break
    }
    // Line breaks at the very start, in a row, before right-to-left text and at the end.
    document.text = "\nfirst\nsecond\n\n" + lines + "\n\nשלום world\nמשפט.\nabc\n\nend\n";
    std::size_t whole_largest = 0;
    // Batch size 0 lays out each paragraph whole, as the next test shows. The second option
    // receives the size of the largest layout used.
    const std::vector<std::string> whole = page_contents(render_pdf(document, {0, &whole_largest}));
    ASSERT_GT(whole.size(), 2u);
    // For every batch size the inflated page streams must be byte-identical to the whole-paragraph
    // ones, and no layout may be larger.
    for (const std::size_t batch : {1, 3, 256}) {
        std::size_t largest = 0;
        const std::vector<std::string> batched = page_contents(render_pdf(document, {batch, &largest}));
        EXPECT_EQ(batched.size(), whole.size()) << batch;
        EXPECT_TRUE(batched == whole) << batch << " lines a layout";
        EXPECT_LE(largest, whole_largest);
    }
}

TEST(PdfLayout, ALayoutHoldsABatchOfLinesExceptRightToLeftParagraphs) {
    struct Case {
        std::string text;
        std::size_t batch;
        std::size_t largest;
    };
    std::string many;
    // many holds 1000 lines and 5000 characters.
    for (int i = 0; i < 1000; ++i) many += "line\n";  // 5 characters a line with its break
    const std::vector<Case> cases = {
        {many, 256, 256 * 5 - 1},
        {many, 1, 4},
        {many, 0, many.size()},
        {"short\n\nparagraphs\n\nonly", 256, 10},
        // Right-to-left text and embeddings are ordered over the whole paragraph.
        {"שלום\n" + many, 256, many.size() + 5},
        {"\u202Bembedded\u202C\n" + many, 256, many.size() + 11},
    };
    for (const Case& c : cases) {
        KestrovaDocument document;
        document.text = c.text;
        std::size_t largest = 0;
        render_pdf(document, {c.batch, &largest});
        EXPECT_EQ(largest, c.largest) << c.text.substr(0, 20) << " / " << c.batch;
    }
}

TEST(PdfAuthor, RefusesWhatIsNotACompletePdf) {
    // In order: no bytes, a header alone, a trailer with no /Root or /Info, and a startxref offset
    // past the end of the data.
    for (const char* bytes : {"", "%PDF-1.4\n", "%PDF-1.4\ntrailer\n<< /Size 2 >>\nstartxref\n0\n%%EOF\n",
                              "%PDF-1.4\ntrailer\n<< /Size 2 /Root 1 0 R /Info 2 0 R >>\nstartxref\n999\n%%EOF\n"}) {
        EXPECT_THROW(add_pdf_author(bytes, "A"), PdfExportError) << bytes;
    }
}

}  // namespace
}  // namespace kestrova::pdf
