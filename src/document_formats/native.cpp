// The .kdoc record: member checks in a fixed order, unknown members kept.

#include <fmt/format.h>

#include <limits>
#include <string>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "data_boundary/json_codec.h"
#include "document_formats/document_formats.h"

namespace kestrova {

namespace {

// Every malformed-input case on the reading side ends here as a DataCorruptionError, while saving
// refuses with InvalidValueError instead.
[[noreturn]] void corrupt(std::string_view message) { throw DataCorruptionError(std::string(message)); }

// The five members from_dict reads itself; any other top-level key is kept in `extra`, so a member
// added to the format must also be listed here or it would be both read and carried along as
// unknown.
bool is_known_document_member(std::string_view key) {
    return key == "format_version" || key == "title" || key == "text" || key == "tags" || key == "metadata";
}

}  // namespace

// All three members must be present and be strings, else the range is refused as RANGE_INVALID;
// every other member is copied into `extra` in the order the object holds them.
TagRange TagRange::from_dict(const json::Object& data) {
    const json::Value* tag = data.find("tag");
    const json::Value* start = data.find("start");
    const json::Value* end = data.find("end");
    if (tag == nullptr || start == nullptr || end == nullptr || !tag->is_string() || !start->is_string() ||
        !end->is_string()) {
        corrupt(document_formats_messages::RANGE_INVALID);
    }
    TagRange range;
    range.tag = tag->as_string();
    range.start = start->as_string();
    range.end = end->as_string();
    for (const json::Member& member : data) {
        if (member.key != "tag" && member.key != "start" && member.key != "end") {
            range.extra.append(member.key, member.value);
        }
    }
    return range;
}

json::Object TagRange::to_dict() const {
    return merge_known_and_extra(json::Object{{"tag", tag}, {"start", start}, {"end", end}}, &extra);
}

// Checks run in a fixed order (root, version, title and text, tags, metadata, then each range),
// and nothing is copied until all whole-member checks pass, so a file bad in two ways always
// reports the earlier one.
KestrovaDocument KestrovaDocument::from_dict(const json::Value& data) {
    if (!data.is_object()) corrupt(document_formats_messages::INVALID_ROOT);
    const json::Object& object = data.as_object();

    // A missing format_version reads as version 1.
    std::int64_t version = 1;
    if (const json::Value* value = object.find("format_version")) {
        if (value->is_int()) {
            version = value->as_int();
        } else if (value->type() == json::Type::BigInt && !value->as_bigint().digits.starts_with('-')) {
            version = std::numeric_limits<std::int64_t>::max();
        } else {
            corrupt(document_formats_messages::INVALID_VERSION);
        }
        // Zero and negative versions are corrupt, not unsupported.
        if (version < 1) corrupt(document_formats_messages::INVALID_VERSION);
    }
    // Checked before title, text or tags, so a newer file is reported as unsupported even when its
    // other members would not parse.
    if (version > NATIVE_FORMAT_VERSION) throw UnsupportedSchemaVersion(version, NATIVE_FORMAT_VERSION);

    const json::Value* title = object.find("title");
    const json::Value* text = object.find("text");
    if ((title != nullptr && !title->is_string()) || (text != nullptr && !text->is_string())) {
        corrupt(document_formats_messages::TITLE_TEXT);
    }
    const json::Value* tags = object.find("tags");
    // The count limit is applied before any element is read, so 250,001 ranges are refused without
    // building a single TagRange.
    if (tags != nullptr && (!tags->is_array() || tags->as_array().size() > MAX_TAGS)) {
        corrupt(document_formats_messages::TAGS_INVALID);
    }
    const json::Value* metadata = object.find("metadata");
    if (metadata != nullptr && !metadata->is_object()) corrupt(document_formats_messages::METADATA);

    KestrovaDocument document;
    if (tags != nullptr) {
        document.tags.reserve(tags->as_array().size());
        for (const json::Value& element : tags->as_array()) {
            if (!element.is_object()) corrupt(document_formats_messages::RANGE_NOT_OBJECT);
            document.tags.push_back(TagRange::from_dict(element.as_object()));
        }
    }
    if (title != nullptr) document.title = title->as_string();
    if (text != nullptr) document.text = text->as_string();
    if (metadata != nullptr) document.metadata = metadata->as_object();
    // Holds the version that was read, which is at most NATIVE_FORMAT_VERSION here; to_dict
    // ignores it and always writes the current version.
    document.format_version = version;
    for (const json::Member& member : object) {
        if (!is_known_document_member(member.key)) document.extra.append(member.key, member.value);
    }
    return document;
}

json::Object KestrovaDocument::to_dict() const {
    json::Array ranges;
    ranges.reserve(tags.size());
    for (const TagRange& range : tags) ranges.emplace_back(range.to_dict());
    json::Object known;
    known.append("format_version", NATIVE_FORMAT_VERSION);
    known.append("title", title);
    known.append("text", text);
    known.append("tags", std::move(ranges));
    known.append("metadata", metadata);
    return merge_known_and_extra(known, &extra);
}

// The checks mirror what load_native refuses: a newer version, more than MAX_TAGS ranges, and more
// than MAX_NATIVE_BYTES of output.
std::string encode_native(const KestrovaDocument& document) {
    if (document.format_version > NATIVE_FORMAT_VERSION) {
        throw UnsupportedSchemaVersion(document.format_version, NATIVE_FORMAT_VERSION);
    }
    if (document.tags.size() > MAX_TAGS) throw InvalidValueError(std::string(document_formats_messages::SAVE_TOO_MANY_TAGS));
    // The text alone already over the limit: refuse before building a copy of it.
    if (document.text.size() > MAX_NATIVE_BYTES) throw InvalidValueError(std::string(document_formats_messages::SAVE_TOO_LARGE));
    std::string encoded = json_dumps_pretty(json::Value(document.to_dict()));
    // The encoded text can exceed the limit even when the raw text does not, because JSON escaping
    // and indentation add bytes, so the final size is checked as well.
    if (encoded.size() > MAX_NATIVE_BYTES) throw InvalidValueError(std::string(document_formats_messages::SAVE_TOO_LARGE));
    return encoded;
}

void save_native(const KestrovaDocument& document, const std::filesystem::path& path) {
    // encode_native throws before atomic_write_text is reached, so a document the reader would
    // refuse writes nothing to the path.
    const std::string encoded = encode_native(document);
    atomic_write_text(path, encoded);
}

KestrovaDocument load_native_bytes(std::string_view data) {
    const json::Value root = strict_json_load_bytes(data);
    // A non-object root is reported here as INVALID_DOCUMENT; from_dict called directly reports
    // the same case as INVALID_ROOT.
    if (!root.is_object()) corrupt(document_formats_messages::INVALID_DOCUMENT);
    return KestrovaDocument::from_dict(root);
}

KestrovaDocument load_native(const std::filesystem::path& path) {
    // This read limit equals the one encode_native enforces, so every file save_native writes fits
    // within it.
    return load_native_bytes(read_bounded(path, MAX_NATIVE_BYTES));
}

}  // namespace kestrova
