// The deck model and ".kdeck": defaults, limits, member order, unknown
// members, picture rules, themes, and the file round trip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_boundary/boundary.h"
#include "data_boundary/json_codec.h"
#include "pictures.h"
#include "platform/platform.h"
#include "slides/model/base64.h"
#include "slides/model/deck_model.h"
#include "slides/model/picture.h"
#include "slides/model/errors.h"
#include "slides/model/themes.h"
#include "support/temp_dir.h"

namespace kestrova::slides {
namespace {

namespace fs = std::filesystem;
using namespace kestrova_slides_test;

// Parses strictly, so duplicate keys fail before the model sees the data, then builds the deck.
// Every error is passed on to the caller.
DeckModel load(const std::string& text) { return DeckModel::from_dict(strict_json_loads(text)); }

// "{Kind}: {message}" of a failed load, or "ok".
std::string outcome(const std::string& text) {
    try {
        load(text);
    } catch (const std::exception& error) {
        // Prefixes the message with the error's kind name. For "[]" the result is
        // "DataCorruptionError: Invalid Kestrova presentation root."
        return std::string(error_kind_name(error)) + ": " + error.what();
    }
    return "ok";
}

// repeat("é", 3) gives three characters, which are six bytes in UTF-8.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// slides_of(3) gives {"slides": [{},{},{}]}, and slides_of(0) gives an empty list.
std::string slides_of(std::size_t count) {
    std::string out = "{\"slides\": [";
    for (std::size_t i = 0; i < count; ++i) out += i ? ",{}" : "{}";
    return out + "]}";
}

// A default-constructed deck holds the welcome slide. A loaded deck with no slides gets one
// default slide instead.
TEST(DeckModel, NewDeckHasTheWelcomeSlideAndAnEmptyListOneDefaultSlide) {
    const DeckModel fresh;
    EXPECT_EQ(fresh.title, "Untitled Presentation");
    ASSERT_EQ(fresh.slides().size(), 1u);
    EXPECT_EQ(fresh.slide(0).title, "Kestrova Slides");
    EXPECT_EQ(fresh.slide(0).body, "Focused presentations without the clutter.");
    for (const char* text : {"{}", "{\"slides\": []}"}) {
        const DeckModel deck = load(text);
        ASSERT_EQ(deck.slides().size(), 1u) << text;
        EXPECT_EQ(deck.slide(0).title, "New Slide");
        EXPECT_EQ(deck.slide(0).body, "Add your content here.");
        EXPECT_EQ(deck.slide(0).theme, "Midnight");
        EXPECT_EQ(deck.slide(0).notes, "");
    }
    // Removing the only slide throws, so a deck can never become empty.
    DeckModel one = load("{}");
    EXPECT_THROW(one.remove_slide(0), InvalidValueError);
}

TEST(DeckModel, LoaderChecksInOrderWithItsMessages) {
    // jpeg64 is a valid picture that is not a PNG. big64 is a PNG header of 8000 x 5001 pixels,
    // which is 40,008,000 pixels and just over the 40,000,000 allowed for one picture.
    const std::string jpeg64 = base64_encode(encode(sample(8, 8), "jpeg", 90));
    const std::string big64 = base64_encode(png(8000, 5001, 0, 1, std::string(5001, '\0')));
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each case expects the first check that fails. The limits count characters, not bytes: 4096
    // "é" (8192 bytes) is a valid title, and 4097 is not. Likewise 16384 "é" passes as a slide
    // title, while 16385 "x" fails. Title is checked before notes. JPEG data is accepted when no
    // media type is given, but refused when it claims image/jpeg. Data longer than MAX_IMAGE_DATA
    // is refused before it is decoded.
    const std::vector<Case> cases = {
        {"[]", "DataCorruptionError: Invalid Kestrova presentation root."},
        {R"({"format_version": 2})", "UnsupportedSchemaVersion: Unsupported future schema version 2; this build supports 1."},
        {R"({"format_version": true})", "DataCorruptionError: Invalid presentation format version."},
        {R"({"format_version": 1.0})", "DataCorruptionError: Invalid presentation format version."},
        {R"({"format_version": 0})", "DataCorruptionError: Invalid presentation format version."},
        {R"({"format_version": 1, "title": 5})", "DataCorruptionError: Invalid presentation title."},
        {"{\"title\": \"" + repeat("é", 4096) + "\"}", "ok"},
        {"{\"title\": \"" + repeat("é", 4097) + "\"}", "DataCorruptionError: Invalid presentation title."},
        {R"({"slides": {}})", "DataCorruptionError: Invalid or oversized slide list."},
        {slides_of(10000), "ok"},
        {slides_of(10001), "DataCorruptionError: Invalid or oversized slide list."},
        // Every element is checked before the first is loaded.
        {R"({"slides": [{"title": 5}, 7]})", "DataCorruptionError: Every presentation slide must be an object."},
        {"{\"slides\": [{\"title\": \"" + repeat("é", 16384) + "\"}]}", "ok"},
        {"{\"slides\": [{\"title\": \"" + std::string(16385, 'x') + "\"}]}", "DataCorruptionError: Invalid slide title."},
        {R"({"slides": [{"body": null}]})", "DataCorruptionError: Invalid slide body."},
        {"{\"slides\": [{\"theme\": \"" + std::string(257, 't') + "\"}]}", "DataCorruptionError: Invalid slide theme."},
        {R"({"slides": [{"notes": [], "title": 1}]})", "DataCorruptionError: Invalid slide title."},
        {R"({"slides": [{"notes": false}]})", "DataCorruptionError: Invalid slide notes."},
        {R"({"slides": [{"image_data": 5}]})", "DataCorruptionError: Invalid embedded slide image."},
        {R"({"slides": [{"image_media_type": 5}]})", "DataCorruptionError: Invalid embedded slide image media type."},
        {R"({"slides": [{"image_media_type": "image/png"}]})",
         "DataCorruptionError: Slide image media type is present without image data."},
        {R"({"slides": [{"image_media_type": "image/png", "image_data": ""}]})",
         "DataCorruptionError: Slide image media type is present without image data."},
        {"{\"slides\": [{\"image_data\": \"" + jpeg64 + "\", \"image_media_type\": \"image/jpeg\"}]}",
         "DataCorruptionError: Kestrova slide images must use normalized PNG data."},
        {"{\"slides\": [{\"image_data\": \"" + jpeg64 + "\"}]}", "ok"},
        {"{\"slides\": [{\"image_data\": \"" + jpeg64.substr(0, 12) + "\\n" + jpeg64.substr(12) + "\"}]}",
         "DataCorruptionError: Embedded slide image is not valid base64."},
        {"{\"slides\": [{\"image_data\": \"" + big64 + "\"}]}",
         "ImageValidationError: Image dimensions exceed the safety limit."},
        {"{\"slides\": [{\"image_data\": \"" + std::string(MAX_IMAGE_DATA + 4, 'A') + "\"}]}",
         "DataCorruptionError: Invalid embedded slide image."},
    };
    // Only the first 120 characters of a case are printed, since some cases are megabytes long.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text.substr(0, 120);
}

// A deck whose slides hold these pictures, as stored.
std::string deck_with_pictures(const std::vector<std::string>& pictures) {
    // Puts each picture, Base64-encoded, on its own slide.
    std::string out = "{\"slides\": [";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        out += std::string(i ? "," : "") + "{\"image_data\": \"" + base64_encode(pictures[i]) + "\"}";
    }
    return out + "]}";
}

// `count` pictures of 8000 x 5000 pixels, each its own, none decodable;
// long text chunks before or after the pixel data make them larger.
std::vector<std::string> hollow_pictures(std::size_t count, std::size_t before = 0, std::size_t after = 0) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        // The leading index makes every picture's bytes different, so none counts as a repeat of
        // another.
        out.push_back(hollow_png(8000, 5000, std::to_string(i) + std::string(before, '-'), after));
    }
    return out;
}

// The budget is 200,000,000 pixels. Five pictures of 8000 x 5000 reach exactly 200,000,000, and
// six reach 240,000,000. Sizes come from the headers, so a load over the budget decodes nothing.
// Identical pictures count once.
TEST(DeckModel, PicturesOfOneLoadShareAPixelBudgetCheckedBeforeAnyDecode) {
    const std::string budget = "DataCorruptionError: Presentation pictures exceed the 200-megapixel safety limit in total.";
    const std::string undecodable = "ImageValidationError: Image could not be validated.";
    const std::string one = hollow_png(8000, 5000, "same");
    std::vector<std::string> with_oversized = hollow_pictures(5);
    // The oversized picture goes first. Its own check refuses it before the budget is summed, so
    // its 40,008,000 pixels are never counted.
    with_oversized.insert(with_oversized.begin(), png(8000, 5001, 0, 1, std::string(5001, '\0')));
    struct Case {
        std::string name;
        std::vector<std::string> pictures;
        std::string expected;
        std::uint64_t decodes;  // pictures whose pixels the load decoded
    };
    const std::vector<Case> cases = {
        // Five pictures at the pixel limit are within the budget: the first
        // one's own failure stops the load.
        {"five at the limit", hollow_pictures(5), undecodable, 1},
        {"six at the limit", hollow_pictures(6), budget, 0},
        {"six with long chunks before the pixels", hollow_pictures(6, 100000), budget, 0},
        {"six with long chunks after the pixels", hollow_pictures(6, 0, 100000), budget, 0},
        {"five with long chunks after the pixels", hollow_pictures(5, 0, 100000), undecodable, 1},
        {"one picture on 300 slides counts once", std::vector<std::string>(300, one), undecodable, 1},
        // A picture the per-picture checks refuse costs the budget nothing.
        {"an oversized one and five at the limit", with_oversized, "ImageValidationError: Image dimensions exceed the safety limit.", 0},
    };
    for (const Case& c : cases) {
        // The cache is cleared so that decodes counts only this case, and no verdict from an
        // earlier case skips a decode.
        clear_normalization_cache();
        EXPECT_EQ(outcome(deck_with_pictures(c.pictures)), c.expected) << c.name;
        // A count of 1 means the first hollow picture failed to decode and stopped the load,
        // before the others were touched.
        EXPECT_EQ(normalization_cache_stats().decodes, c.decodes) << c.name;
    }

    // The suite writes no deck it would refuse to read back.
    DeckModel deck;
    std::vector<SlideModel> slides(6);
    const std::vector<std::string> six = hollow_pictures(6);
    for (std::size_t i = 0; i < slides.size(); ++i) {
        slides[i].image_data = base64_encode(six[i]);
        slides[i].image_media_type = "image/png";
    }
    deck.set_slides(slides);
    try {
        deck_json(deck);
        ADD_FAILURE() << "a deck past the picture budget was written";
    } catch (const InvalidValueError& error) {
        EXPECT_EQ(std::string("DataCorruptionError: ") + error.what(), budget);
    }
    slides.pop_back();
    deck.set_slides(slides);
    EXPECT_NO_THROW(deck_json(deck));
}

TEST(DeckModel, UnknownMembersSurviveBeforeTheKnownOnesAndImagePathGoes) {
    const std::string jpeg64 = base64_encode(encode(sample(8, 8), "jpeg", 90));
    const DeckModel deck = load(R"({"zeta": 1, "slides": [{"theme": "Neon", "image_path": "/tmp/x.png",
        "custom": {"a": [1, 2]}, "image_data": ")" + jpeg64 + R"(", "title": "T"}], "alpha": null, "format_version": 1})");
    // The media type is set to image/png, yet the JPEG text is stored as it was.
    EXPECT_EQ(deck.slide(0).image_media_type, "image/png");
    EXPECT_EQ(deck.slide(0).image_data, jpeg64) << "the stored text is kept as it was";
    // Unknown members come first in their original order, followed by the known ones in a fixed
    // order. This holds for the deck (zeta, alpha, then format_version, title, slides) and for
    // each slide (custom, then title to image_media_type). image_path is dropped.
    const std::string expected = R"({
  "zeta": 1,
  "alpha": null,
  "format_version": 1,
  "title": "Untitled Presentation",
  "slides": [
    {
      "custom": {
        "a": [
          1,
          2
        ]
      },
      "title": "T",
      "body": "Add your content here.",
      "theme": "Neon",
      "notes": "",
      "image_data": ")" + jpeg64 + R"(",
      "image_media_type": "image/png"
    }
  ]
})";
    EXPECT_EQ(deck_json(deck), expected);
    // An unknown theme is kept but drawn and exported as Midnight.
    EXPECT_FALSE(is_known_theme("Neon"));
    // theme_for falls back to Midnight for a name it does not know.
    EXPECT_EQ(theme_for("Neon").name, "Midnight");
    EXPECT_EQ(theme_for("Ocean").background, "#073b4c");
    EXPECT_EQ(THEMES.size(), 5u);
}

// Provides dir_, a temporary directory for the deck files.
class DeckFile : public kestrova::test::TempDirTest {};

// A payload handed over is taken apart, not copied: texts and unknown
// members keep the very buffers the parser made.
TEST(DeckModel, APayloadHandedOverIsMovedIntoTheDeck) {
    // The strings are 5000 characters long so that they live on the heap; a short string's bytes
    // can sit inside the string object and would move to a new address even when nothing is
    // copied.
    const std::string body(5000, 'b');
    const std::string unknown(5000, 'u');
    json::Value payload = strict_json_loads("{\"x\":\"" + unknown + "\",\"slides\":[{\"body\":\"" + body +
                                            "\",\"y\":[\"" + unknown + "\"]}]}");
    json::Object& deck_object = payload.as_object();
    json::Object& slide_object = deck_object.find("slides")->as_array()[0].as_object();
    const char* body_bytes = slide_object.find("body")->as_string().data();
    const char* deck_extra_bytes = deck_object.find("x")->as_string().data();
    const char* slide_extra_bytes = slide_object.find("y")->as_array()[0].as_string().data();

    // Loading from an lvalue copies the data, so its body gets a new buffer.
    const DeckModel copied = DeckModel::from_dict(payload);
    EXPECT_NE(copied.slide(0).body.data(), body_bytes);
    const DeckModel deck = DeckModel::from_dict(std::move(payload));
    EXPECT_EQ(deck.slide(0).body, body);
    // Loading from an rvalue keeps the parser's buffers: body, deck extras and slide extras all
    // point at their original bytes.
    EXPECT_EQ(deck.slide(0).body.data(), body_bytes);
    EXPECT_EQ(deck.extra.find("x")->as_string().data(), deck_extra_bytes);
    EXPECT_EQ(deck.slide(0).extra.find("y")->as_array()[0].as_string().data(), slide_extra_bytes);
    // Both ways of loading serialise to the same deck.
    EXPECT_EQ(json_dumps_pretty(json::Value(deck.to_dict())), json_dumps_pretty(json::Value(copied.to_dict())));
}

TEST_F(DeckFile, WritesAndReadsBackAndRefusesWhatItCouldNotReopen) {
    DeckModel deck;
    deck.title = "Quarterly";
    SlideModel second;
    second.title = "Pictures ☃";
    second.notes = "line one\nline two";
    // The BMP is normalised first, because the loader accepts only PNG data with a media type.
    const NormalizedImage picture = normalize_image_bytes(encode(sample(20, 10), "bmp"));
    second.image_data = picture.image_data;
    second.image_media_type = picture.media_type;
    deck.slides().push_back(second);
    const fs::path path = dir_ / "deck.kdeck";
    write_deck(path, deck);
    const DeckModel back = read_deck(path);
    // The two decks are compared by their serialised form, which includes title, slides and
    // picture data.
    EXPECT_EQ(deck_json(back), deck_json(deck));
    EXPECT_EQ(back.slide(1).notes, "line one\nline two");

    // A title the loader would refuse is not written, and the file stays.
    deck.slide(1).title = repeat("x", MAX_SLIDE_TITLE + 1);
    try {
        write_deck(path, deck);
        ADD_FAILURE() << "an unreadable deck was written";
    } catch (const InvalidValueError& error) {
        EXPECT_STREQ(error.what(), "Invalid slide title.");
    }
    EXPECT_EQ(deck_json(read_deck(path)), deck_json(back));

    // A newer format version raises UnsupportedSchemaVersion.
    std::ofstream(dir_ / "future.kdeck") << R"({"format_version": 3})";
    EXPECT_THROW(read_deck(dir_ / "future.kdeck"), UnsupportedSchemaVersion);
    // A repeated key raises DuplicateKeyError from the strict parser.
    std::ofstream(dir_ / "dup.kdeck") << R"({"title": "a", "title": "b"})";
    EXPECT_THROW(read_deck(dir_ / "dup.kdeck"), DuplicateKeyError);
}

}  // namespace
}  // namespace kestrova::slides
