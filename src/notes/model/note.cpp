/*
 * Converts notes between stored JSON rows and Note values, checking a row fully before reading it
 * and keeping any key it does not know in extra so that to_dict writes it back through
 * merge_known_and_extra. Edits trim the text fields and fill in defaults, and only a real change
 * touches updated_at and calls forget_search_text, so the lowercased text that search_text caches
 * is not reused after an edit. Import reads a size-bounded file and replaces ill-formed UTF-8 with
 * U+FFFD. Export file names have reserved characters replaced and always end in ".md".
 */
#include "notes/model/note.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>

#include "core/profile.h"
#include "core/uuid.h"
#include "data_boundary/boundary.h"
#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/text.h"
#include "data_boundary/utf8.h"
#include "notes/model/errors.h"

namespace kestrova::notes {

namespace {

// The string-valued keys; with "pinned" these are the only keys from_dict reads into fields, and
// every other key goes to extra.
constexpr std::array<std::string_view, 7> TEXT_KEYS = {"note_id", "title", "body", "notebook",
                                                       "tags", "created_at", "updated_at"};

bool is_known_key(std::string_view key) {
    if (key == "pinned") return true;
    for (std::string_view known : TEXT_KEYS) {
        if (key == known) return true;
    }
    return false;
}

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode(text)); }

}  // namespace

Note Note::create(std::string title) {
    Note note;
    note.note_id = new_uuid();
    note.title = std::move(title);
    note.created_at = local_timestamp();
    note.updated_at = note.created_at;
    return note;
}

// The checks run in a fixed order: the row is an object, each text key present is a string, pinned
// is a bool, and note_id is a UUID. The first failure throws DataCorruptionError, so no partly
// read Note is ever returned. Text keys may be absent, but an absent note_id reaches is_uuid_text
// as empty text.
Note Note::from_dict(const json::Value& row) {
    if (!row.is_object()) throw DataCorruptionError(std::string(notes_messages::INVALID_ROW));
    const json::Object& object = row.as_object();
    for (std::string_view key : TEXT_KEYS) {
        const json::Value* value = object.find(key);
        if (value && !value->is_string()) throw DataCorruptionError(std::string(notes_messages::INVALID_TEXT_FIELD));
    }
    const json::Value* pinned = object.find("pinned");
    if (pinned && !pinned->is_bool()) throw DataCorruptionError(std::string(notes_messages::INVALID_PINNED));
    const json::Value* id = object.find("note_id");
    // The loop above has already rejected a note_id that is not a string, so as_string here only
    // ever meets a string.
    if (!is_uuid_text(id ? std::string_view(id->as_string()) : std::string_view())) {
        throw DataCorruptionError(std::string(notes_messages::INVALID_IDENTIFIER));
    }

    Note note;
    for (const json::Member& member : object) {
        const std::string& key = member.key;
        if (!is_known_key(key)) {
            // Unknown members keep their values and their order, ready for to_dict.
            note.extra.append(key, member.value);
        } else if (key == "pinned") {
            note.pinned = member.value.as_bool();
        } else {
            const std::string& text = member.value.as_string();
            if (key == "note_id") note.note_id = text;
            else if (key == "title") note.title = text;
            else if (key == "body") note.body = text;
            else if (key == "notebook") note.notebook = text;
            else if (key == "tags") note.tags = text;
            else if (key == "created_at") note.created_at = text;
            else note.updated_at = text;
        }
    }
    return note;
}

// The known keys come first in a fixed order with pinned last; extras are merged in only when
// there are any.
json::Object Note::to_dict() const {
    json::Object known;
    known.reserve(8);
    known.append("note_id", note_id);
    known.append("title", title);
    known.append("body", body);
    known.append("notebook", notebook);
    known.append("tags", tags);
    known.append("created_at", created_at);
    known.append("updated_at", updated_at);
    known.append("pinned", pinned);
    if (extra.empty()) return known;
    return merge_known_and_extra(known, &extra);
}

// Joins title, body, notebook and tags with three newlines, lowercases the result, and caches it.
// Later calls return the cached text until the ready flag is cleared.
const std::string& Note::search_text() const {
    if (!search_ready_) {
        std::string joined;
        joined.reserve(title.size() + body.size() + notebook.size() + tags.size() + 3);
        joined.append(title).append(1, '\n').append(body).append(1, '\n').append(notebook).append(1, '\n').append(tags);
        search_text_ = lower_text(joined);
        search_ready_ = true;
    }
    return search_text_;
}

// Returns false and leaves the note untouched when the trimmed fields equal the stored ones; the
// body is compared and stored untrimmed. For example, a title of "  " becomes DEFAULT_TITLE, while
// empty tags stay empty.
bool edit_note(Note& note, const NoteFields& fields) {
    std::string title = trimmed(fields.title);
    if (title.empty()) title = std::string(DEFAULT_TITLE);
    std::string notebook = trimmed(fields.notebook);
    if (notebook.empty()) notebook = std::string(DEFAULT_NOTEBOOK);
    std::string tags = trimmed(fields.tags);
    if (title == note.title && notebook == note.notebook && tags == note.tags && fields.pinned == note.pinned &&
        fields.body == note.body) {
        return false;
    }
    note.title = std::move(title);
    note.notebook = std::move(notebook);
    note.tags = std::move(tags);
    note.pinned = fields.pinned;
    note.body = fields.body;
    note.updated_at = local_timestamp();
    note.forget_search_text();
    return true;
}

// The copy gets a new identifier and new timestamps from create; the title "Plan" becomes "Plan
// Copy".
Note duplicate_note(const Note& note) {
    Note copy = Note::create(note.title + " Copy");
    copy.body = note.body;
    copy.notebook = note.notebook;
    copy.tags = note.tags;
    copy.pinned = note.pinned;
    copy.extra = note.extra;
    return copy;
}

Note welcome_note() {
    Note note = Note::create(std::string(WELCOME_TITLE));
    note.body = std::string(WELCOME_BODY);
    return note;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    // Each maximal ill-formed part becomes one U+FFFD, as UTF-8 decoders
    // replace them: a lead byte with as many of its continuation bytes as
    // are valid at their place.
    std::string out;
    out.reserve(bytes.size() + 16);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        int need = 0;
        unsigned char low = 0x80, high = 0xBF;
        // Bytes 0x80–0xC1 and 0xF5–0xFF leave need at 0 and each become one replacement. The
        // narrowed first-continuation ranges reject overlong forms (E0, F0), surrogates (ED) and
        // code points above U+10FFFF (F4).
        if (lead >= 0xC2 && lead <= 0xDF) need = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (need == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int got = 0;
        while (got < need && j < bytes.size()) {
            const unsigned char c = byte(j);
            // Only the first continuation byte uses the narrowed range.
            const unsigned char lo = got == 0 ? low : 0x80;
            const unsigned char hi = got == 0 ? high : 0xBF;
            if (c < lo || c > hi) break;
            ++j;
            ++got;
        }
        // For example, the bytes E2 82 41 give need 2 and got 1, because 41 breaks the loop; one
        // U+FFFD is written and i stops at 41, which the next pass copies. A sequence cut off at
        // the end is handled the same way.
        if (got == need) out.append(bytes.substr(i, j - i));
        else out.append("\xEF\xBF\xBD");
        i = j;
    }
    return out;
}

Note import_note(const std::filesystem::path& file) {
    // NOTES_READ_LIMIT bounds how much of the file is read; the file stem gives the title, so
    // "ideas.txt" gives "ideas".
    const std::string bytes = read_bounded(file, NOTES_READ_LIMIT);
    Note note = Note::create(file.stem().string());
    note.body = decode_utf8_lossy(bytes);
    return note;
}

// For example, "a/b: c." becomes "a_b_ c." after replacement, then "a_b_ c" once the trailing dot
// is dropped, giving "a_b_ c.md".
std::string export_file_name(std::string_view title) {
    std::string name;
    name.reserve(title.size() + 3);
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        const bool reserved = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                              c == '"' || c == '<' || c == '>' || c == '|';
        name += reserved ? '_' : c;
    }
    // Windows drops trailing dots and blanks from names; a name of only
    // those would vanish.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // Trimming also removes Unicode white space, so a title such as "..." or "  " falls back to
    // DEFAULT_TITLE.
    const std::string_view core = text::trim_unicode(name);
    if (core.empty()) return std::string(DEFAULT_TITLE) + ".md";
    return std::string(core) + ".md";
}

std::string lower_text(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII takes the fast path; other text is lowercased by ICU in the root locale, so no
    // language-specific casing rules apply.
    if (ascii) return text::ascii_lower(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

}  // namespace kestrova::notes
