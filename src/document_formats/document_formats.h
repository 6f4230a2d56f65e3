#pragma once
// The Writer's document record and its simple file formats: the native
// .kdoc, plain text, Markdown, HTML and RTF (text only).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data_boundary/errors.h"
#include "data_boundary/json.h"
#include "document_formats/errors.h"

namespace kestrova {

inline constexpr std::int64_t NATIVE_FORMAT_VERSION = 1;
inline constexpr std::uint64_t MAX_NATIVE_BYTES = 33554432;
inline constexpr std::uint64_t MAX_TEXT_BYTES = 67108864;
inline constexpr std::size_t MAX_TAGS = 250000;

// One formatting range: an editor tag over a stretch of text ("12.37", "4.end").
struct TagRange {
    std::string tag;
    std::string start;
    std::string end;
    json::Object extra;  // unknown members, written back; not compared

    static TagRange from_dict(const json::Object& data);
    json::Object to_dict() const;
    bool operator==(const TagRange& other) const {
        return tag == other.tag && start == other.start && end == other.end;
    }
};

// A Writer document outside the editor: text plus ordered formatting ranges.
struct KestrovaDocument {
    std::string title = "Untitled Document";
    std::string text;
    std::vector<TagRange> tags;
    json::Object metadata;
    std::int64_t format_version = NATIVE_FORMAT_VERSION;
    json::Object extra;  // unknown top-level members, written back; not compared

    static KestrovaDocument from_dict(const json::Value& data);
    json::Object to_dict() const;
    bool operator==(const KestrovaDocument& other) const {
        return title == other.title && text == other.text && tags == other.tags && metadata == other.metadata &&
               format_version == other.format_version;
    }
};

// The .kdoc text of a document; refuses documents the reader would refuse.
std::string encode_native(const KestrovaDocument& document);
void save_native(const KestrovaDocument& document, const std::filesystem::path& path);
KestrovaDocument load_native(const std::filesystem::path& path);
// The .kdoc reader on bytes already read (for callers holding the bytes).
KestrovaDocument load_native_bytes(std::string_view data);

std::string plain_to_html(std::string_view text, std::string_view title = "Document");
std::string html_to_plain(std::string_view source);

// UTF-8 with every invalid sequence replaced by U+FFFD; a BOM and CR stay.
std::string decode_utf8_replacing(std::string_view data);

KestrovaDocument read_text_document(const std::filesystem::path& path);
// The file bytes for an extension in lower case: ".kdoc" native, ".htm" and
// ".html" HTML, ".rtf" RTF, anything else the plain text.
std::string encode_text_document(const KestrovaDocument& document, std::string_view extension);
void write_text_document(const KestrovaDocument& document, const std::filesystem::path& path);

}  // namespace kestrova
