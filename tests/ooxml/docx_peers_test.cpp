// The DOCX reader and writer against real peers: packages written by
// LibreOffice and pandoc (tests/ooxml/data/make_docx_fixtures.sh made them),
// and our packages read by LibreOffice's text export.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ooxml/docx_reader.h"
#include "ooxml/docx_writer.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace kestrova::ooxml {
namespace {

namespace fs = std::filesystem;

using kestrova::test::slurp;

TEST(DocxPeers, ReadsWhatPandocAndLibreOfficeWrite) {
    // Same headings, list, table and hyperlink from each peer; LibreOffice's
    // third heading holds a line break, so the lines after it shift by one.
    const struct {
        const char* file;
        const char* text;
        std::vector<TagRange> tags;
    } cases[] = {
        {"peers.pandoc.docx",
         "Überschrift eins\nErster Absatz mit einem Verweis darin.\nZweite Ebene\nPunkt eins\nPunkt zwei\n"
         "Dritte Ebene\nVierte Ebene\nEnde – «fin».",
         {{"heading_1", "1.0", "1.end", {}}, {"heading_2", "3.0", "3.end", {}}, {"heading_3", "6.0", "6.end", {}}}},
        {"peers.lo.docx",
         "Überschrift eins\nErster Absatz mit einem Verweis darin.\nZweite Ebene\nPunkt eins\nPunkt zwei\n"
         "Dritte\nEbene\nVierte Ebene\nEnde – «fin».",
         {{"heading_1", "1.0", "1.end", {}}, {"heading_2", "3.0", "3.end", {}}, {"heading_3", "6.0", "7.end", {}}}},
    };
    for (const auto& c : cases) {
        const KestrovaDocument document = load_docx(fs::path(KESTROVA_TEST_DATA) / c.file);
        EXPECT_EQ(document.text, c.text) << c.file;
        EXPECT_EQ(document.tags, c.tags) << c.file;
    }
}

TEST(DocxPeers, LibreOfficeReadsOurPackagesLineForLine) {
    const kestrova::test::TempDir temp;
    const fs::path& dir = temp.path();
    KestrovaDocument document;
    document.title = "Peer check";
    document.text =
        "Überschrift eins\nПривет мир — ελληνικά\n\tTab line\nline with trailing   \n\nlast\f\nafter page\x01"
        "\r\ncarriage\u2028separator";
    document.tags.push_back({"heading_1", "1.0", "1.end", {}});
    save_docx(document, dir / "ours.docx");

    const std::string command = "cd '" + dir.string() +
                                "' && soffice --headless --nologo --norestore '-env:UserInstallation=file://" +
                                dir.string() + "/profile' --convert-to 'txt:Text (encoded):UTF8' --outdir out ours.docx "
                                ">/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "LibreOffice (soffice) is installed by scripts/setup";
    std::string text = slurp(dir / "out" / "ours.txt");
    if (text.starts_with("\uFEFF")) text.erase(0, 3);
    EXPECT_EQ(text,
              "Überschrift eins\nПривет мир — ελληνικά\n\tTab line\nline with trailing   \n\nlast\n\nafter page\uFFFD\n"
              "carriage\nseparator\n");
}

}  // namespace
}  // namespace kestrova::ooxml
