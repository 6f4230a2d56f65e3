// Real peers: pandoc writes a presentation we import; LibreOffice's ODP and
// PPT (converted back to PPTX by LibreOffice on opening) import with the
// same titles, bodies and notes; LibreOffice opens our export, and its PDF
// holds every slide's texts and the picture. LibreOffice runs are slow:
// three in all.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ooxml/pptx_deck.h"
#include "platform/platform.h"
#include "slides/files/presentation_files.h"
#include "slides/model/base64.h"
#include "slides/model/picture.h"
#include "support/temp_dir.h"

namespace kestrova::ooxml {
namespace {

namespace fs = std::filesystem;
using slides::open_presentation;
using slides::OpenedDeck;

const fs::path DATA = fs::path(KESTROVA_TEST_DATA) / "pptx";

bool on_path(const std::string& program) { return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0; }

class PptxPeers : public kestrova::test::TempDirTest {
protected:
    static std::string q(const fs::path& path) { return "'" + path.string() + "'"; }
    int sh(const std::string& command) { return std::system(("cd " + q(dir_) + " && " + command + " >/dev/null 2>&1").c_str()); }
};

// Titles, bodies and notes of the peer deck as the import rules give them.
void expect_peer_deck(const slides::DeckModel& deck, const std::string& origin) {
    ASSERT_EQ(deck.slides().size(), 3u) << origin;
    EXPECT_EQ(deck.slide(0).title, "Agenda") << origin;
    EXPECT_EQ(deck.slide(0).body, "Budget review\nHiring plan") << origin;
    EXPECT_EQ(deck.slide(0).notes, "Mention the deadline.\n\nSecond paragraph of notes.") << origin;
    EXPECT_EQ(deck.slide(1).title, "Picture slide") << origin;
    EXPECT_EQ(deck.slide(2).title, "Closing") << origin;
    EXPECT_EQ(deck.slide(2).body, "Thanks to everyone.") << origin;
    EXPECT_EQ(deck.slide(2).notes, "") << origin;
    for (const slides::SlideModel& slide : deck.slides()) EXPECT_EQ(slide.theme, "Midnight");
}

TEST_F(PptxPeers, PandocPresentation) {
    if (!on_path("pandoc")) GTEST_SKIP() << "pandoc is not installed (scripts/setup installs it)";
    fs::copy_file(DATA / "peer.md", dir_ / "peer.md");
    fs::copy_file(DATA / "pic.png", dir_ / "pic.png");
    ASSERT_EQ(sh("pandoc peer.md -o peer.pptx"), 0);
    const slides::DeckModel deck = import_pptx_file(dir_ / "peer.pptx");
    EXPECT_EQ(deck.title, "peer");
    expect_peer_deck(deck, "pandoc");
    EXPECT_EQ(deck.slide(1).image_data, slides::normalize_image_bytes(slurp(DATA / "pic.png")).image_data);
}

TEST_F(PptxPeers, LibreOfficeConvertsForUsAndReadsOurExport) {
    if (!on_path("soffice") || !on_path("pdftotext") || !on_path("pdfimages")) {
        GTEST_SKIP() << "LibreOffice or poppler's tools are not installed (scripts/setup installs them)";
    }
    // ODP and PPT open through LibreOffice's conversion to PPTX.
    const OpenedDeck odp = open_presentation(DATA / "peer.odp");
    EXPECT_EQ(odp.deck.title, "peer");
    EXPECT_EQ(odp.note, "Converted from a foreign/legacy format. Original file was not modified.");
    expect_peer_deck(odp.deck, "ODP");
    EXPECT_FALSE(odp.deck.slide(1).image_data.empty()) << "the picture survives the conversion";

    gzFile packed = gzopen((DATA / "peer.ppt.gz").c_str(), "rb");
    ASSERT_NE(packed, nullptr);
    std::string ppt;
    char block[65536];
    for (int got; (got = gzread(packed, block, sizeof block)) > 0;) ppt.append(block, static_cast<std::size_t>(got));
    gzclose(packed);
    std::ofstream(dir_ / "Legacy Deck.ppt", std::ios::binary) << ppt;
    const OpenedDeck legacy = open_presentation(dir_ / "Legacy Deck.ppt");
    EXPECT_EQ(legacy.deck.title, "Legacy Deck");
    expect_peer_deck(legacy.deck, "PPT");

    // Our export opens in LibreOffice: its PDF holds the texts and the picture.
    slides::DeckModel deck = odp.deck;
    deck.slide(0).body = "Budget review\nHiring plan\nQuarterly figures";
    deck.slide(1).body = "A red and a blue pixel";
    deck.slide(1).theme = "Sunrise";
    write_pptx(dir_ / "ours.pptx", deck);
    ASSERT_EQ(sh("soffice -env:UserInstallation=file://" + (dir_ / "profile").string() +
                 " --headless --norestore --convert-to pdf --outdir " + q(dir_) + " ours.pptx"),
              0);
    ASSERT_EQ(sh("pdftotext -layout ours.pdf ours.txt && { pdfimages -list ours.pdf > images.txt; }"), 0);
    const std::string text = slurp(dir_ / "ours.txt");
    for (const char* expected : {"Agenda", "Budget review", "Quarterly figures", "Picture slide", "A red and a blue pixel",
                                 "Closing", "Thanks to everyone."}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " missing from the PDF:\n" << text;
    }
    const std::string images = slurp(dir_ / "images.txt");
    // One row per picture below the header: page 2, an image.
    EXPECT_NE(images.find("\n   2 "), std::string::npos) << "no picture on page 2:\n" << images;
    EXPECT_NE(images.find(" image "), std::string::npos) << images;
}

}  // namespace
}  // namespace kestrova::ooxml
