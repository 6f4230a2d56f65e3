// Our PPTX reader and writer: which shapes an import reads and how it builds
// slides from them, the loader's limits on imports, the export's layout and
// its round trip, the package limits, and opening by extension.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ooxml/pptx_deck.h"
#include "ooxml/pptx_reader.h"
#include "platform/platform.h"
#include "pptx_fixture.h"
#include "slides/files/presentation_files.h"
#include "slides/model/base64.h"
#include "slides/model/picture.h"
#include "slides/model/errors.h"
#include "slides/pictures.h"
#include "support/temp_dir.h"

namespace kestrova::ooxml {
namespace {

namespace fs = std::filesystem;
using namespace kestrova_pptx_test;
using kestrova_slides_test::encode;
using kestrova_slides_test::sample;
using slides::open_presentation;
using slides::OpenedDeck;

std::string text_of_deck_error(const std::string& package) {
    try {
        import_pptx(prepared(package));
    } catch (const std::exception& error) {
        return std::string(error_kind_name(error)) + ": " + error.what();
    }
    return "ok";
}

TEST(PptxImport, TopLevelShapesInSlideOrderMakeTitleBodyPictureAndNotes) {
    const std::string jpeg = encode(sample(30, 20), "jpeg", 90);
    FixtureSlide first;
    first.shapes =
        text_shape(para(run("  Quarterly ") + run("Review\t")), "title") +
        // A group's and a table's texts are not read.
        "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/>" + text_shape(para(run("in a group"))) + picture("rIdG") + "</p:grpSp>" +
        "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody>" + para(run("cell")) +
        "</a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>" +
        text_shape(para(run("One") + "<a:br/>" + run("line two")) + para(run("second paragraph"))) +
        text_shape(para(run(" \xC2\xA0 "))) +  // blank only: dropped
        picture("rIdP", true) +                // a picture placeholder is not read
        picture("rIdBad") +                    // fails normalisation: skipped
        text_shape(para("<a:fld id=\"{1}\" type=\"slidenum\"><a:t>7</a:t></a:fld>")) + picture("rIdGood") +
        picture("rIdLater");
    first.media = {{"rIdG", jpeg}, {"rIdP", jpeg}, {"rIdBad", "not a picture"}, {"rIdGood", jpeg},
                   {"rIdLater", encode(sample(5, 5), "png")}};
    first.notes_shapes = text_shape(para(run("slide image")), "sldImg") +
                         text_shape(para(run("Say hello")) + para(run(" then &amp; more ")), "body");
    FixtureSlide empty;  // no text, no picture, no notes
    empty.shapes = "<p:cxnSp/>";

    const slides::DeckModel deck = import_pptx(prepared(presentation_package({empty, first}, {1, 0})), "Q3");
    EXPECT_EQ(deck.title, "Q3");
    ASSERT_EQ(deck.slides().size(), 2u);
    const slides::SlideModel& s = deck.slide(0);
    EXPECT_EQ(s.title, "Quarterly Review");
    EXPECT_EQ(s.body, "One\nline two\nsecond paragraph\n\n7");
    EXPECT_EQ(s.notes, "Say hello\n then & more ");
    EXPECT_EQ(s.theme, "Midnight");
    EXPECT_EQ(s.image_media_type, "image/png");
    EXPECT_EQ(s.image_data, slides::normalize_image_bytes(jpeg).image_data) << "the first picture that passes";
    const slides::SlideModel& e = deck.slide(1);
    EXPECT_EQ(e.title, "Slide");
    EXPECT_EQ(e.body, "");
    EXPECT_EQ(e.notes, "");
    EXPECT_EQ(e.image_data, "");

    // No slides at all: one default slide; no title given: the stream's default.
    const slides::DeckModel none = import_pptx(prepared(presentation_package({}, {})));
    EXPECT_EQ(none.title, "Imported Presentation");
    ASSERT_EQ(none.slides().size(), 1u);
    EXPECT_EQ(none.slide(0).title, "New Slide");
}

// A slide part listed many times is read once: its shapes, relationships and
// notes, and its picture decoded once for all the slides that show it.
TEST(PptxImport, ASlideListedManyTimesIsReadOnce) {
    FixtureSlide slide;
    slide.shapes = text_shape(para(run("Again")), "title") + picture("rIdP");
    slide.media = {{"rIdP", encode(sample(8, 6), "png")}};
    slide.notes_shapes = text_shape(para(run("Notes")), "body");
    const PreparedOOXML package = prepared(presentation_package({slide}, std::vector<int>(300, 0)));
    const PptxReader reader(package);
    ASSERT_EQ(reader.slide_count(), 300u);
    for (std::size_t i = 0; i < reader.slide_count(); ++i) {
        const PptxSlide read = reader.read_slide(i);
        ASSERT_EQ(read.shapes.size(), 2u);
        EXPECT_EQ(read.notes, "Notes");
    }
    // Root and presentation relationships, the presentation, the slide, its
    // relationships and its notes.
    EXPECT_LE(reader.parts_read(), 6u);
    const slides::DeckModel deck = import_pptx(package);
    ASSERT_EQ(deck.slides().size(), 300u);
    EXPECT_EQ(deck.slide(299).image_data, deck.slide(0).image_data);
    EXPECT_FALSE(deck.slide(299).image_data.empty());

    // Copies of one picture count towards the deck file's limit: 4000 slides
    // of a picture whose Base64 text is over 34 KB would pass 128 MiB.
    QImage noise(100, 100, QImage::Format_RGB32);
    std::uint32_t seed = 1;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    }
    slide.media = {{"rIdP", encode(noise, "png")}};
    ASSERT_GT(slides::normalize_image_bytes(slide.media.front().second).image_data.size(), 34000u);
    EXPECT_EQ(text_of_deck_error(presentation_package({slide}, std::vector<int>(4000, 0))),
              "DataCorruptionError: Presentation exceeds the 134217728-byte safety limit.");
}

TEST(PptxImport, PicturesShareOnePixelBudgetFailedOnesIncluded) {
    // Pictures of 8000 x 5000 pixels whose decode fails at once: each costs
    // the import its pixels, and the next picture of the slide is tried.
    const auto hollow = [](int i) { return kestrova_slides_test::hollow_png(8000, 5000, std::to_string(i)); };
    const auto one_slide = [](const std::vector<std::string>& pictures) {
        FixtureSlide slide;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            slide.shapes += picture("rIdP" + std::to_string(i));
            slide.media.emplace_back("rIdP" + std::to_string(i), pictures[i]);
        }
        return presentation_package({slide}, {0});
    };
    const std::string budget = "DataCorruptionError: Presentation pictures exceed the 200-megapixel safety limit in total.";
    struct Case {
        std::string name;
        std::string package;
        std::string expected;
        std::uint64_t decodes;
    };
    const auto one_each = [&](int count) {
        std::vector<FixtureSlide> slides(static_cast<std::size_t>(count));
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            slides[i].shapes = picture("rIdP");
            slides[i].media = {{"rIdP", hollow(i)}};
            order.push_back(i);
        }
        return presentation_package(slides, order);
    };
    const std::vector<Case> cases = {
        {"five on five slides", one_each(5), "ok", 5},
        // The first picture of every slide is known before any decode.
        {"six on six slides", one_each(6), budget, 0},
        // Later ones are tried only when earlier ones fail.
        {"six tried on one slide", one_slide({hollow(0), hollow(1), hollow(2), hollow(3), hollow(4), hollow(5)}), budget, 5},
        {"one picture in six parts counts once", one_slide(std::vector<std::string>(6, hollow(0))), "ok", 1},
    };
    for (const Case& c : cases) {
        slides::clear_normalization_cache();
        EXPECT_EQ(text_of_deck_error(c.package), c.expected) << c.name;
        EXPECT_EQ(slides::normalization_cache_stats().decodes, c.decodes) << c.name;
    }

    // Nor is a package written that the import would refuse.
    std::vector<slides::SlideModel> six(6);
    for (int i = 0; i < 6; ++i) {
        six[i].image_data = slides::base64_encode(hollow(i));
        six[i].image_media_type = "image/png";
    }
    slides::DeckModel deck;
    deck.set_slides(six);
    try {
        export_pptx(deck);
        ADD_FAILURE() << "a package past the picture budget was written";
    } catch (const OOXMLWriteError& error) {
        EXPECT_EQ(std::string("DataCorruptionError: ") + error.what(), budget);
    }
}

TEST(PptxImport, RespectsTheNativeLoadersLimits) {
    const auto with_text = [](const std::string& title, const std::string& body, const std::string& notes) {
        FixtureSlide slide;
        slide.shapes = text_shape(para(run(title))) + text_shape(para(run(body)));
        slide.notes_shapes = text_shape(para(run(notes)), "body");
        return presentation_package({slide}, {0});
    };
    const std::string ok_title(slides::MAX_SLIDE_TITLE, 't');
    EXPECT_EQ(text_of_deck_error(with_text(ok_title, "b", "n")), "ok");
    EXPECT_EQ(text_of_deck_error(with_text(ok_title + "t", "b", "n")), "DataCorruptionError: Invalid slide title.");
    EXPECT_EQ(text_of_deck_error(with_text("t", std::string(slides::MAX_SLIDE_TEXT + 1, 'b'), "n")),
              "DataCorruptionError: Invalid slide body.");
    EXPECT_EQ(text_of_deck_error(with_text("t", "b", std::string(slides::MAX_SLIDE_TEXT + 1, 'n'))),
              "DataCorruptionError: Invalid slide notes.");
}

slides::DeckModel sample_deck(const std::string& picture_bytes) {
    slides::DeckModel deck;
    deck.title = "Round trip";
    slides::SlideModel second;
    second.title = "Two\nlines";
    second.body = "First point\n\nAfter a blank line\r\nand CR LF \x01 control";
    second.theme = "Ocean";
    second.notes = "Note one\nNote two";
    // A stored picture may be any decodable format labelled PNG.
    second.image_data = slides::base64_encode(picture_bytes);
    second.image_media_type = "image/png";
    slides::SlideModel third;
    third.theme = "Neon";
    deck.slides().push_back(second);
    deck.slides().push_back(third);
    return deck;
}

TEST(PptxExport, LayoutTextsPictureAndNotesRoundTrip) {
    const std::string jpeg = encode(sample(40, 20), "jpeg", 90);
    const slides::DeckModel deck = sample_deck(jpeg);
    const PreparedOOXML package = prepared(export_pptx(deck));

    const OOXMLPackage parts(package);
    const std::string presentation = parts.read("ppt/presentation.xml");
    EXPECT_NE(presentation.find("<p:sldSz cx=\"12191695\" cy=\"6858000\"/>"), std::string::npos);
    const std::string slide2 = parts.read("ppt/slides/slide2.xml");
    EXPECT_NE(slide2.find("<a:srgbClr val=\"073b4c\"/>"), std::string::npos) << "Ocean background";
    EXPECT_NE(slide2.find("<a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"10241280\" cy=\"1097280\"/>"), std::string::npos);
    EXPECT_NE(slide2.find("<a:off x=\"960120\" y=\"2194560\"/><a:ext cx=\"9966960\" cy=\"3108960\"/>"), std::string::npos);
    EXPECT_NE(slide2.find("sz=\"3000\" b=\"1\""), std::string::npos);
    EXPECT_NE(slide2.find("sz=\"2000\" dirty"), std::string::npos);
    EXPECT_NE(slide2.find("<a:off x=\"8229600\" y=\"4297680\"/><a:ext cx=\"2926080\" cy=\"1463040\"/>"), std::string::npos)
        << "3.2 in wide, aspect kept";
    EXPECT_NE(slide2.find("LF \xEF\xBF\xBD control"), std::string::npos) << "forbidden characters become U+FFFD";
    EXPECT_NE(parts.read("ppt/slides/slide3.xml").find("<a:srgbClr val=\"111827\"/>"), std::string::npos)
        << "unknown theme: Midnight";
    // The embedded picture is the normalised PNG, not the stored JPEG.
    EXPECT_EQ(parts.read("ppt/media/image2.png"), *slides::normalized_png(jpeg));
    EXPECT_FALSE(parts.contains("ppt/media/image1.png"));
    EXPECT_FALSE(parts.contains("ppt/notesSlides/notesSlide1.xml")) << "no notes, no notes slide";

    const slides::DeckModel back = import_pptx(package, "back");
    ASSERT_EQ(back.slides().size(), 3u);
    EXPECT_EQ(back.slide(0).title, "Kestrova Slides");
    EXPECT_EQ(back.slide(0).body, "Focused presentations without the clutter.");
    EXPECT_EQ(back.slide(1).title, "Two\nlines");
    EXPECT_EQ(back.slide(1).body, "First point\n\nAfter a blank line\nand CR LF \xEF\xBF\xBD control");
    EXPECT_EQ(back.slide(1).notes, "Note one\nNote two");
    EXPECT_EQ(back.slide(1).image_data, slides::normalize_image_bytes(jpeg).image_data);
    EXPECT_EQ(back.slide(2).title, "New Slide");
}

TEST(PptxExport, PackagesAlwaysPassOurOwnPreflight) {
    // A picture that fails its check is left out; the export goes on.
    slides::DeckModel deck = sample_deck("not a picture");
    EXPECT_FALSE(OOXMLPackage(prepared(export_pptx(deck))).contains("ppt/media/image2.png"));

    // Long runs of one letter deflate far beyond the ratio limit: stored.
    deck.slide(0).body = std::string(3000000, 'a');
    EXPECT_EQ(import_pptx(prepared(export_pptx(deck))).slide(0).body.size(), 3000000u);
}

TEST(PptxExport, RefusesPackagesBeyondTheTotalXmlBudget) {
    slides::DeckModel deck;
    // Bodies whose XML passes the package's total budget are refused
    // before anything is written.
    std::vector<slides::SlideModel> many(17);
    for (slides::SlideModel& slide : many) slide.body = std::string(slides::MAX_SLIDE_TEXT, 'x');
    deck.set_slides(std::move(many));
    try {
        export_pptx(deck);
        ADD_FAILURE() << "a package beyond the XML budget was written";
    } catch (const OOXMLWriteError& error) {
        EXPECT_STREQ(error.what(), "Office package exceeds the total XML budget.");
    }
}

class PptxOpen : public kestrova::test::TempDirTest {};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(PptxOpen, ByExtension) {
    const std::string pptx = export_pptx(sample_deck(encode(sample(8, 8), "bmp")));
    const OpenedDeck opened = open_presentation(write("Talk.PPTX", pptx));
    EXPECT_EQ(opened.deck.title, "Talk");
    EXPECT_EQ(opened.deck.slides().size(), 3u);
    EXPECT_EQ(opened.note, "");

    // Compatibility formats: converted to PPTX, checked, read; titled after
    // the original file.
    const fs::path converted = write("converted.bin", pptx);
    const fs::path fake = write("fake-soffice",
                                "#!/bin/sh\nfor a; do [ -n \"$next\" ] && OUT=\"$a\" && next=; [ \"$a\" = --outdir ] && next=1; "
                                "LAST=\"$a\"; done\nSTEM=$(basename \"$LAST\"); cp '" + converted.string() +
                                    "' \"$OUT/${STEM%.*}.pptx\"\n");
    fs::permissions(fake, fs::perms::owner_all);
    {
        ScopedEnv soffice("KESTROVA_SOFFICE", fake.string());
        const OpenedDeck odp = open_presentation(write("Board Meeting.odp", "legacy"));
        EXPECT_EQ(odp.deck.title, "Board Meeting");
        EXPECT_EQ(odp.deck.slide(1).notes, "Note one\nNote two");
        EXPECT_EQ(odp.note, "Converted from a foreign/legacy format. Original file was not modified.");
    }
    {
        ScopedEnv soffice("KESTROVA_SOFFICE", "");
        ScopedEnv path("PATH", "/nonexistent");
        try {
            open_presentation(write("deck.ppt", "legacy"));
            ADD_FAILURE() << "opened without LibreOffice";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "This document needs the Kestrova compatibility engine. Install LibreOffice (or "
                                       "set KESTROVA_SOFFICE to soffice) and try again.");
        }
    }
    // .kdeck and anything unknown: the native reader.
    EXPECT_EQ(open_presentation(write("notes.txt", R"({"title": "Native"})")).deck.title, "Native");
    EXPECT_THROW(open_presentation(write("bad.kdeck", "[]")), DataCorruptionError);
    // A presentation's package is checked before the reader sees it.
    EXPECT_THROW(open_presentation(write("bad.pptx", "PK\x03\x04 not really")), OOXMLPreflightError);
}

}  // namespace
}  // namespace kestrova::ooxml
