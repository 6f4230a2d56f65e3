// Member-name rules of backup archives.

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <vector>

#include "backup_integrity/backup_integrity.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/text.h"
#include "platform/device_names.h"

namespace kestrova {

namespace msg = backup_integrity_messages;

namespace {

[[noreturn]] void refuse(std::string_view message) { throw BackupIntegrityError(std::string(message)); }

// Quotes the name with quoted_literal before it goes into the template, so control bytes and
// quotes in a refused name cannot alter the message.
[[noreturn]] void refuse_named(std::string_view format, std::string_view name) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), quoted_literal(name)));
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A device name reserves every name that starts with it and a dot ("nul.txt").
bool is_reserved_device(std::string_view component) {
    // With no dot, find returns npos and substr keeps the whole component; "con.tar.gz" tests
    // "con".
    return platform::is_reserved_device_name(component.substr(0, component.find('.')));
}

}  // namespace

// Returns the name with "\" turned into "/", and "." and empty components dropped. The order
// matters: text, length and NUL first, then the absolute forms, and only then the per-component
// rules on the split name.
std::string safe_member(std::string_view name) {
    if (!is_valid_utf8(name)) refuse(msg::MEMBER_NOT_TEXT);
    if (name.empty() || text::code_points(name) > MAX_MEMBER_NAME_CHARS || name.find('\0') != std::string_view::npos) {
        refuse_named(msg::MEMBER_UNSAFE, name);
    }
    // A letter and a colon count as device-qualified even without a slash: "C:x" is refused here.
    if (name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')) {
        refuse_named(msg::MEMBER_ABSOLUTE, name);
    }
    std::string slashed(name);
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    std::vector<std::string_view> components;
    const std::string_view text(slashed);
    std::size_t start = 0;
    // The loop test is <= so that the part after the last slash is visited too; "a//./b/" gives
    // the components "a" and "b", which normalize to "a/b".
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view part = text.substr(start, slash - start);
        if (part == "..") refuse_named(msg::MEMBER_UNSAFE, name);
        if (!part.empty() && part != ".") components.push_back(part);
        start = slash + 1;
    }
    // Nothing left ("./", "/./") names no file at all.
    if (components.empty()) refuse_named(msg::MEMBER_UNSAFE, name);
    std::string normalized;
    normalized.reserve(slashed.size());
    for (std::string_view part : components) {
        // Only kept components are checked, so "." was already dropped and never trips the
        // trailing-dot rule.
        if (part.back() == ' ' || part.back() == '.') refuse(msg::MEMBER_TRAILING);
        for (unsigned char c : part) {
            if (c < 0x20 || c == 0x7F) refuse(msg::MEMBER_CONTROL);
        }
        if (part.find(':') != std::string_view::npos) refuse(msg::MEMBER_STREAM);
        if (is_reserved_device(part)) refuse(msg::MEMBER_DEVICE);
        if (!normalized.empty()) normalized += '/';
        normalized += part;
    }
    return normalized;
}

// Uses ICU's default full case folding, not a plain lower-casing, so some characters fold to more
// than one; the result serves as the key for both duplicate detection and manifest ordering.
std::string backup_fold_key(std::string_view name) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    text.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kestrova
