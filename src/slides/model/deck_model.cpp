/*
 * Converts slides and decks between JSON and the in-memory model under strict checks, and reads
 * and writes the native deck file. Loading checks each known member's type and its length in code
 * points, and keeps unknown members in extra. Before any slide is built, all distinct stored
 * pictures are charged to one pixel budget. Saving runs the same limits first and reports the
 * loader's DataCorruptionError as InvalidValueError, so a written file is one the loader accepts.
 * Both from_dict overloads share templates that move parts out of an rvalue payload and copy them
 * out of a const one.
 */
#include "slides/model/deck_model.h"

#include <optional>
#include <type_traits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "data_boundary/text.h"
#include "slides/model/base64.h"
#include "slides/model/picture.h"
#include "slides/model/errors.h"

namespace kestrova::slides {

namespace {

[[noreturn]] void corrupt(std::string_view message) { throw DataCorruptionError(std::string(message)); }

[[noreturn]] void invalid_field(std::string_view field) {
    corrupt(fmt::format(fmt::runtime(slides_messages::INVALID_SLIDE_FIELD), field));
}

// Binds a JSON member name to its SlideModel string through a pointer to member, so the loader and
// check_limits walk one table with one limit per field.
struct TextField {
    std::string_view name;
    std::string SlideModel::*member;
    std::size_t limit;
};

// In the order the loader checks them.
constexpr TextField TEXT_FIELDS[] = {
    {"title", &SlideModel::title, MAX_SLIDE_TITLE},
    {"body", &SlideModel::body, MAX_SLIDE_TEXT},
    {"theme", &SlideModel::theme, MAX_THEME_NAME},
    {"notes", &SlideModel::notes, MAX_SLIDE_TEXT},
};

// For example, a 4000-byte text under a 4096 limit passes without counting; a 5000-byte text is
// counted and passes only if it holds at most 4096 code points.
bool within(std::string_view text, std::size_t limit) {
    // Every code point takes at least one byte: short texts need no count.
    return text.size() <= limit || character_count(text) <= limit;
}

// Keys named here are never copied into extra; image_path is named but not read, so it is dropped
// on load.
bool is_known_slide_member(std::string_view key) {
    return key == "title" || key == "body" || key == "theme" || key == "notes" || key == "image_data" ||
           key == "image_media_type" || key == "image_path";
}

// A payload's part for the model: moved out of a payload given to consume,
// copied out of one to keep.
template <typename T>
std::remove_const_t<T> take(T& value) {
    // With a const payload T is const and the part is copied; otherwise it is moved out, leaving
    // the payload's part moved-from.
    if constexpr (std::is_const_v<T>) {
        return value;
    } else {
        return std::move(value);
    }
}

// The header pixels of a stored picture text; 0 when it is not Base64. A
// PNG's header comes before its pixel data, so the start of the text is
// decoded first (4 characters give 3 bytes): enough unless chunks before
// the pixel data are long.
std::uint64_t stored_pixels(std::string_view text) {
    // 65536 / 3 * 4 = 87380 characters, which decode to 65535 bytes; only longer texts take the
    // head path.
    constexpr std::size_t HEAD_CHARACTERS = 65536 / 3 * 4;
    if (text.size() > HEAD_CHARACTERS) {
        const std::optional<std::string> head = base64_decode_strict(text.substr(0, HEAD_CHARACTERS));
        if (!head) return 0;
        // The full decoded size follows from the length alone: 4 characters give 3 bytes, less the
        // padding. For example, 8 characters ending in one '=' give 5 bytes.
        const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
        if (text.size() / 4 * 3 - padding > MAX_IMAGE_BYTES) return 0;  // refused undecoded
        if (head->starts_with("\x89PNG\r\n\x1a\n")) {
            if (const std::uint64_t pixels = header_pixels(*head)) return pixels;
        }
    }
    const std::optional<std::string> bytes = base64_decode_strict(text);
    return bytes ? header_pixels(*bytes) : 0;
}

// Charges the header pixels of each distinct stored picture text to one
// budget, so that a deck whose pictures would take too long to decode is
// refused before any is. Texts the slide loader refuses anyway are left to
// it.
void charge_stored_pictures(const std::vector<const std::string*>& texts) {
    PictureBudget budget;
    std::unordered_set<std::string_view> seen;
    for (const std::string* text : texts) {
        // Empty texts, texts over MAX_IMAGE_DATA and repeats cost nothing; the set holds views
        // into the caller's strings.
        if (text->empty() || text->size() > MAX_IMAGE_DATA || !seen.insert(*text).second) continue;
        // add throws DataCorruptionError once the sum passes the limit; a text with no readable
        // header adds 0.
        budget.add(stored_pixels(*text));
    }
}

}  // namespace

std::size_t character_count(std::string_view text) noexcept { return text::code_points(text); }

namespace {

template <typename Payload>
SlideModel slide_from_dict(Payload& payload) {
    if (!payload.is_object()) corrupt(slides_messages::INVALID_SLIDE);
    auto& object = payload.as_object();
    SlideModel slide;
    for (const TextField& field : TEXT_FIELDS) {
        auto* value = object.find(field.name);
        if (!value) continue;
        // A present member of the wrong type or over its limit refuses the whole slide; an absent
        // one keeps the SlideModel default, so a slide without a title stays "New Slide".
        if (!value->is_string() || !within(value->as_string(), field.limit)) invalid_field(field.name);
        slide.*field.member = take(value->as_string());
    }
    auto* image = object.find("image_data");
    // Both image members are type-checked before either is taken.
    if (image && (!image->is_string() || !within(image->as_string(), MAX_IMAGE_DATA))) corrupt(slides_messages::INVALID_IMAGE);
    auto* media = object.find("image_media_type");
    if (media && !media->is_string()) corrupt(slides_messages::INVALID_MEDIA_TYPE);
    if (image) slide.image_data = take(image->as_string());
    if (media) {
        slide.image_media_type = take(media->as_string());
    } else if (!slide.image_data.empty()) {
        slide.image_media_type = PNG_MEDIA_TYPE;
    }
    if (!slide.image_data.empty()) {
        if (slide.image_media_type != PNG_MEDIA_TYPE) corrupt(slides_messages::NOT_NORMALIZED_PNG);
        // Text that is not Base64 gives DataCorruptionError; a picture that fails normalisation
        // gives ImageValidationError, which passes on unchanged.
        validate_embedded_image(slide.image_data);
    } else if (!slide.image_media_type.empty()) {
        corrupt(slides_messages::MEDIA_TYPE_WITHOUT_IMAGE);
    }
    // Known members are skipped by key, and their keys were never moved, so values moved out above
    // never reach extra.
    for (auto& member : object) {
        if (!is_known_slide_member(member.key)) slide.extra.append(take(member.key), take(member.value));
    }
    return slide;
}

}  // namespace

SlideModel SlideModel::from_dict(const json::Value& payload) { return slide_from_dict(payload); }
SlideModel SlideModel::from_dict(json::Value&& payload) { return slide_from_dict(payload); }

json::Object SlideModel::to_dict() const {
    json::Object known;
    known.append("title", title);
    known.append("body", body);
    known.append("theme", theme);
    known.append("notes", notes);
    known.append("image_data", image_data);
    known.append("image_media_type", image_media_type);
    return merge_known_and_extra(known, &extra);
}

void SlideModel::check_limits() const {
    for (const TextField& field : TEXT_FIELDS) {
        if (!within(this->*field.member, field.limit)) invalid_field(field.name);
    }
    if (image_data.size() > MAX_IMAGE_DATA) corrupt(slides_messages::INVALID_IMAGE);
    if (!image_data.empty() && image_media_type != PNG_MEDIA_TYPE) corrupt(slides_messages::NOT_NORMALIZED_PNG);
    if (image_data.empty() && !image_media_type.empty()) corrupt(slides_messages::MEDIA_TYPE_WITHOUT_IMAGE);
}

// The default deck starts with one welcome slide, so the never-empty rule holds from construction.
DeckModel::DeckModel() : slides_(1) {
    slides_.front().title = "Kestrova Slides";
    slides_.front().body = "Focused presentations without the clutter.";
}

void DeckModel::set_slides(std::vector<SlideModel> slides) {
    // The size is checked before the empty case: 0 slides give one default slide, while MAX_SLIDES
    // + 1 throws.
    if (slides.size() > MAX_SLIDES) corrupt(slides_messages::INVALID_SLIDE_LIST);
    if (slides.empty()) slides.emplace_back();
    slides_ = std::move(slides);
}

void DeckModel::remove_slide(std::size_t index) {
    // Only the count is checked here; index must be below slides().size().
    if (slides_.size() <= 1) throw InvalidValueError(std::string(slides_messages::LAST_SLIDE));
    slides_.erase(slides_.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace {

template <typename Payload>
DeckModel deck_from_dict(Payload& payload) {
    if (!payload.is_object()) corrupt(slides_messages::INVALID_ROOT);
    auto& object = payload.as_object();
    DeckModel deck;
    // format_version is optional; when it is absent the deck keeps DECK_FORMAT_VERSION.
    if (const json::Value* version = object.find("format_version")) {
        // An int of 1 or more is taken. A non-negative integer beyond int64 is reported as
        // INT64_MAX. Anything else is corrupt. For example, 2 passes here and then throws
        // UnsupportedSchemaVersion(2, 1) below.
        if (version->is_int() && version->as_int() >= 1) {
            deck.format_version = version->as_int();
        } else if (version->is_integer() && !version->is_int() && version->as_bigint().digits[0] != '-') {
            throw UnsupportedSchemaVersion(INT64_MAX, DECK_FORMAT_VERSION);  // beyond 64 bits: newer in any case
        } else {
            corrupt(slides_messages::INVALID_FORMAT_VERSION);
        }
        if (deck.format_version > DECK_FORMAT_VERSION) throw UnsupportedSchemaVersion(deck.format_version, DECK_FORMAT_VERSION);
    }
    if (auto* title = object.find("title")) {
        if (!title->is_string() || !within(title->as_string(), MAX_DECK_TITLE)) corrupt(slides_messages::INVALID_TITLE);
        deck.title = take(title->as_string());
    }
    std::vector<SlideModel> slides;
    if (auto* list = object.find("slides")) {
        if (!list->is_array() || list->as_array().size() > MAX_SLIDES) corrupt(slides_messages::INVALID_SLIDE_LIST);
        // A first pass over the raw JSON gathers picture texts, so the budget can refuse the deck
        // before any picture is decoded. A non-object element fails here first.
        std::vector<const std::string*> pictures;
        for (const json::Value& element : list->as_array()) {
            if (!element.is_object()) corrupt(slides_messages::SLIDE_NOT_OBJECT);
            const json::Value* image = element.as_object().find("image_data");
            // A non-string image_data is not collected here; the slide loader refuses it.
            if (image && image->is_string()) pictures.push_back(&image->as_string());
        }
        charge_stored_pictures(pictures);
        slides.reserve(list->as_array().size());
        for (auto& element : list->as_array()) {
            if constexpr (std::is_const_v<Payload>) {
                slides.push_back(SlideModel::from_dict(element));
            } else {
                slides.push_back(SlideModel::from_dict(std::move(element)));
            }
        }
    }
    // A file without slides loads with one default "New Slide", not the constructor's welcome
    // slide.
    deck.set_slides(std::move(slides));
    for (auto& member : object) {
        if (member.key != "title" && member.key != "slides" && member.key != "format_version") {
            deck.extra.append(take(member.key), take(member.value));
        }
    }
    return deck;
}

}  // namespace

DeckModel DeckModel::from_dict(const json::Value& payload) { return deck_from_dict(payload); }
DeckModel DeckModel::from_dict(json::Value&& payload) { return deck_from_dict(payload); }

json::Object DeckModel::to_dict() const {
    json::Array slides;
    slides.reserve(slides_.size());
    for (const SlideModel& slide : slides_) slides.emplace_back(slide.to_dict());
    json::Object known;
    // Always writes the current version, whatever format_version the deck was loaded with.
    known.append("format_version", DECK_FORMAT_VERSION);
    known.append("title", title);
    known.append("slides", std::move(slides));
    return merge_known_and_extra(known, &extra);
}

void DeckModel::check_limits() const {
    if (!within(title, MAX_DECK_TITLE)) corrupt(slides_messages::INVALID_TITLE);
    // slides() hands out mutable access, so emptiness is checked again here.
    if (slides_.empty() || slides_.size() > MAX_SLIDES) corrupt(slides_messages::INVALID_SLIDE_LIST);
    for (const SlideModel& slide : slides_) slide.check_limits();
    check_picture_budget();
}

void DeckModel::check_picture_budget() const {
    std::vector<const std::string*> pictures;
    pictures.reserve(slides_.size());
    for (const SlideModel& slide : slides_) pictures.push_back(&slide.image_data);
    charge_stored_pictures(pictures);
}

DeckModel read_deck(const std::filesystem::path& path) {
    return DeckModel::from_dict(strict_json_load_bytes(read_bounded(path, DECK_FILE_LIMIT)));
}

std::string deck_json(const DeckModel& deck) {
    try {
        // The loader's error kind is turned into InvalidValueError, because the deck being saved
        // is at fault, not a file.
        deck.check_limits();
    } catch (const DataCorruptionError& error) {
        throw InvalidValueError(error.what());
    }
    std::string text = json_dumps_pretty(json::Value(deck.to_dict()));
    // The text is measured against the same limit read_deck applies, so an oversized deck is
    // refused before anything is written.
    if (text.size() > DECK_FILE_LIMIT) {
        throw InvalidValueError(fmt::format(fmt::runtime(slides_messages::DECK_TOO_LARGE), DECK_FILE_LIMIT));
    }
    return text;
}

void write_deck(const std::filesystem::path& path, const DeckModel& deck) { atomic_write_text(path, deck_json(deck)); }

}  // namespace kestrova::slides
