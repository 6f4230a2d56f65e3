// The PDF export, read back by poppler's pdftotext and pdfinfo (installed by
// scripts/setup): the text, the title and the author, on US Letter pages.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "pdf_export/pdf_export.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace kestrova::pdf {
namespace {

namespace fs = std::filesystem;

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
    std::map<std::string, std::string> fields;
    const std::string text = run("pdfinfo -enc UTF-8 '" + pdf.string() + "'");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const std::size_t colon = line.find(':');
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
    document.title = "Résumé (draft) \\ «Überblick»";
    document.text = "First paragraph & <markup> stays text\nwith a line break\n\nΠρώτη Привет café\n\n\nlast";
    document.tags.push_back({"heading_1", "1.0", "1.end", {}});
    save_pdf(document, dir_ / "out.pdf");

    const auto fields = info(dir_ / "out.pdf");
    EXPECT_EQ(fields.at("Title"), document.title);
    EXPECT_EQ(fields.at("Author"), "Quorvin Works");
    EXPECT_EQ(fields.at("Pages"), "1");
    EXPECT_EQ(fields.at("Page size"), "612 x 792 pts (letter)");

    const std::string text = run("pdftotext -enc UTF-8 -layout '" + (dir_ / "out.pdf").string() + "' -");
    EXPECT_EQ(words(text), "First paragraph & <markup> stays text with a line break Πρώτη Привет café last");
    // The line break inside the first paragraph starts a new printed line.
    EXPECT_NE(text.find("stays text\n"), std::string::npos) << text;
}

TEST_F(PdfExport, LongTextsFlowOverPages) {
    KestrovaDocument document;
    document.title = "Long";
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        const std::string paragraph = "Paragraph " + std::to_string(i) +
                                      " with enough words to wrap across the width of a US Letter page at ten points "
                                      "so that every paragraph takes two lines of the page.";
        document.text += (i ? "\n\n" : "") + paragraph;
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
    save_pdf(empty, dir_ / "empty.pdf");
    const auto fields = info(dir_ / "empty.pdf");
    EXPECT_EQ(fields.at("Pages"), "1");
    EXPECT_EQ(fields.at("Title"), "Untitled Document");

    // A folder where the file should go: nothing is written.
    fs::create_directory(dir_ / "taken.pdf");
    EXPECT_ANY_THROW(save_pdf(empty, dir_ / "taken.pdf"));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.pdf"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST(PdfAuthor, RefusesWhatIsNotACompletePdf) {
    for (const char* bytes : {"", "%PDF-1.4\n", "%PDF-1.4\ntrailer\n<< /Size 2 >>\nstartxref\n0\n%%EOF\n",
                              "%PDF-1.4\ntrailer\n<< /Size 2 /Root 1 0 R /Info 2 0 R >>\nstartxref\n999\n%%EOF\n"}) {
        EXPECT_THROW(add_pdf_author(bytes, "A"), PdfExportError) << bytes;
    }
}

}  // namespace
}  // namespace kestrova::pdf
