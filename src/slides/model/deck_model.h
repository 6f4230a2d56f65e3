#pragma once
// A presentation: a title and an ordered, never empty list of slides, each
// with a title, body, theme, speaker notes and at most one normalised PNG;
// and its native ".kdeck" file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data_boundary/json.h"

namespace kestrova::slides {

inline constexpr std::int64_t DECK_FORMAT_VERSION = 1;
inline constexpr std::size_t MAX_SLIDES = 10000;
inline constexpr std::size_t MAX_DECK_TITLE = 4096;
inline constexpr std::size_t MAX_SLIDE_TITLE = 16384;
inline constexpr std::size_t MAX_SLIDE_TEXT = 4000000;  // body and notes
inline constexpr std::size_t MAX_THEME_NAME = 256;
inline constexpr std::size_t MAX_IMAGE_DATA = 27962042;  // Base64 of 20 MiB, plus 16
inline constexpr std::uint64_t DECK_FILE_LIMIT = 134217728;

class SlideModel {
public:
    std::string title = "New Slide";
    std::string body = "Add your content here.";
    std::string theme = "Midnight";
    std::string notes;
    std::string image_data;        // Base64 of a normalised PNG, or empty
    std::string image_media_type;  // "image/png" exactly when image_data is set
    json::Object extra;

    // Strict reading: DataCorruptionError with the loader's messages, or
    // ImageValidationError for a picture that fails normalisation.
    static SlideModel from_dict(const json::Value& payload);
    // The same, taking texts, the picture and unknown members from the
    // payload instead of copying them.
    static SlideModel from_dict(json::Value&& payload);
    json::Object to_dict() const;

    // Throws the loader's DataCorruptionError when a text is beyond what a
    // stored file may hold (imports and writers use it so that the suite
    // never makes a deck it cannot read back).
    void check_limits() const;
};

class DeckModel {
public:
    std::string title = "Untitled Presentation";
    std::int64_t format_version = DECK_FORMAT_VERSION;
    json::Object extra;

    DeckModel();  // the welcome slide

    const std::vector<SlideModel>& slides() const { return slides_; }
    std::vector<SlideModel>& slides() { return slides_; }  // never leave it empty
    SlideModel& slide(std::size_t index) { return slides_.at(index); }
    const SlideModel& slide(std::size_t index) const { return slides_.at(index); }
    // Replaces every slide in one step: an empty list gives one default
    // slide; more than MAX_SLIDES fails with the loader's message.
    void set_slides(std::vector<SlideModel> slides);
    // Refuses to remove the last slide (InvalidValueError).
    void remove_slide(std::size_t index);

    static DeckModel from_dict(const json::Value& payload);
    static DeckModel from_dict(json::Value&& payload);
    json::Object to_dict() const;

    // The loader's limits on the title, the number of slides, each slide and
    // the pixels of all pictures together.
    void check_limits() const;
    // The loader's refusal (DataCorruptionError) of pictures whose distinct
    // ones hold more than MAX_LOAD_PIXELS pixels together.
    void check_picture_budget() const;

private:
    std::vector<SlideModel> slides_;
};

// Code points of UTF-8 text (the unit of every length limit).
std::size_t character_count(std::string_view text) noexcept;

// Reads a ".kdeck" file: at most 128 MiB, strict JSON, from_dict.
DeckModel read_deck(const std::filesystem::path& path);
// The file's text: to_dict in the layout of the profile's JSON files.
// Refuses (InvalidValueError) a deck the loader would not read back.
std::string deck_json(const DeckModel& deck);
// deck_json written atomically; the old file stays when anything fails.
void write_deck(const std::filesystem::path& path, const DeckModel& deck);

}  // namespace kestrova::slides
