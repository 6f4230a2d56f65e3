/*
 * Holds the name rules of package members. canonical_member_name turns a decoded stored name into
 * its canonical form or refuses it with the first rule it breaks. fold_key gives the case- and
 * composition-insensitive key used to detect colliding names and extensions, and ends_with_folded
 * tests a suffix on an already folded name.
 */
#include "ooxml_preflight/names.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <vector>

#include "data_boundary/text.h"
#include "ooxml_preflight/errors.h"
#include "platform/device_names.h"

namespace kestrova::ooxml_detail {

namespace msg = ooxml_preflight_messages;

namespace {

[[noreturn]] void refuse(std::string_view message) { throw OOXMLPreflightError(std::string(message)); }

// A device name reserves every name that starts with it and a dot ("con.xml").
bool is_reserved_device(std::string_view component) {
    // Only the text before the first dot is compared, so "con.xml" and "aux.tar.gz" are refused
    // like "con" itself.
    return platform::is_reserved_device_name(component.substr(0, component.find('.')));
}

}  // namespace

std::string fold_key(std::string_view utf8) {
    // ASCII is already composed and folds to its lower case: no need to
    // wake the normaliser for the names nearly every package uses.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // For ASCII, folding is lower-casing: "XL/Workbook.XML" becomes "xl/workbook.xml".
        return text::ascii_lower(utf8);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // If ICU cannot supply its NFC normaliser, the text is still case-folded but left uncomposed.
    if (U_SUCCESS(status)) text = nfc->normalize(text, status);
    text.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can leave a sequence that is no longer composed.
    if (U_SUCCESS(status)) text = nfc->normalize(text, status);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool ends_with_folded(std::string_view folded, std::string_view suffix) {
    return folded.size() >= suffix.size() && folded.substr(folded.size() - suffix.size()) == suffix;
}

std::string canonical_member_name(std::string_view name, bool folder) {
    // The limit counts code points, not bytes, so a name of 1024 three-byte characters still
    // passes.
    if (name.empty() || text::code_points(name) > 1024 || name.find('\0') != std::string_view::npos) {
        refuse(msg::NAME_INVALID);
    }
    if (name.find('\\') != std::string_view::npos || name.find("//") != std::string_view::npos) {
        refuse(msg::NAME_SEPARATOR);
    }
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Both "/xl/a.xml" and "C:x" are refused. A colon further along a component is caught later as
    // a stream separator.
    if (name.front() == '/' || (name.size() >= 2 && is_letter(name[0]) && name[1] == ':')) refuse(msg::NAME_ABSOLUTE);
    if (folder) {
        if (!name.empty() && name.back() == '/') name.remove_suffix(1);
        // A folder name loses exactly one trailing slash; a name that is only "/" was already
        // refused as absolute.
        if (name.empty() || name.back() == '/') refuse(msg::NAME_DIRECTORY);
    }
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // "." components are dropped, so "./xl/./a.xml" gives the canonical "xl/a.xml".
        if (part != ".") components.push_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (std::string_view part : components) {
        if (part == "..") refuse(msg::NAME_TRAVERSAL);
    }
    // Reached for names such as "." or "./.", where every component was dropped.
    if (components.empty()) refuse(msg::NAME_EMPTY_COMPONENT);
    std::string canonical;
    for (std::string_view part : components) {
        if (part.empty()) refuse(msg::NAME_EMPTY_COMPONENT);
        // Windows drops a trailing space or dot from a component, so "a." and "a" would open the
        // same file.
        if (part.back() == ' ' || part.back() == '.') refuse(msg::NAME_WINDOWS_AMBIGUOUS);
        for (unsigned char c : part) {
            if (c < 0x20 || c == 0x7F) refuse(msg::NAME_CONTROL);
        }
        if (part.find(':') != std::string_view::npos) refuse(msg::NAME_STREAM);
        if (is_reserved_device(part)) refuse(msg::NAME_DEVICE);
        // The canonical name joins the kept components with single slashes, with no leading or
        // trailing slash.
        if (!canonical.empty()) canonical += '/';
        canonical += part;
    }
    return canonical;
}

}  // namespace kestrova::ooxml_detail
