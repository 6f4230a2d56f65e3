/*
 * Checks every parsed relationship part of a package against the member list. check_relationships
 * walks each .rels record and requires a Relationships root in the transitional or strict
 * namespace, Relationship children only, and a non-empty Id, Type and Target with Ids unique per
 * file. Internal targets are percent-decoded, split like a URI, joined to the folder of their
 * source part, normalised and looked up in the members; external targets are allowed only on
 * hyperlinks. Finally _rels/.rels must exist and name the main part as its single internal
 * officeDocument. Every refusal throws OOXMLPreflightError.
 */
#include "ooxml_preflight/relationships.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "data_boundary/text.h"
#include "ooxml_preflight/errors.h"
#include "ooxml_preflight/names.h"

namespace kestrova::ooxml_detail {

namespace msg = ooxml_preflight_messages;

namespace {

constexpr std::string_view RELS_NAMESPACE = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view RELS_NAMESPACE_STRICT = "http://purl.oclc.org/ooxml/package/relationships";
constexpr std::string_view ROOT_RELS_PART = "_rels/.rels";

// Each message here takes the .rels name as its single placeholder; fmt::runtime allows a message
// that is not a compile-time format string.
[[noreturn]] void refuse(std::string_view message, std::string_view rel) {
    throw OOXMLPreflightError(fmt::format(fmt::runtime(message), rel));
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A URI reference split the way URL libraries do it.
struct UriParts {
    std::string scheme;
    bool has_authority = false;
    std::string authority;
    std::string path;
    bool has_query = false;
    bool has_fragment = false;
};

// A scheme is taken only when the colon is not first and every character before it is a letter,
// digit, '+', '-' or '.', with a letter first, so "C:/x" yields scheme "c" while "a b:c" stays a
// plain path. The fragment is cut before the query, so "a?b#c" sets both flags and leaves path
// "a".
UriParts split_uri(std::string_view text) {
    UriParts parts;
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        bool scheme = is_alpha(text[0]);
        for (std::size_t i = 0; scheme && i < colon; ++i) {
            const char c = text[i];
            scheme = is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        }
        if (scheme) {
            parts.scheme = text::ascii_lower(text.substr(0, colon));
            text.remove_prefix(colon + 1);
        }
    }
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        parts.has_fragment = true;
        text = text.substr(0, hash);
    }
    if (const std::size_t query = text.find('?'); query != std::string_view::npos) {
        parts.has_query = true;
        text = text.substr(0, query);
    }
    // The authority runs to the next slash; "//host" with no slash leaves an empty path.
    if (text.substr(0, 2) == "//") {
        parts.has_authority = true;
        text.remove_prefix(2);
        const std::size_t end = text.find('/');
        parts.authority = std::string(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    parts.path = std::string(text);
    return parts;
}

// Collapses ".", ".." and repeated slashes of a relative path; ".." that
// climbs above the start is kept in front.
std::string normalise(std::string_view path) {
    // Example: "word/../../x" pops "word", then keeps the second ".." because nothing is left to
    // pop, giving "../x"; "a//./b" gives "a/b". An empty result becomes ".".
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (part == "..") {
            if (!out.empty() && out.back() != "..") {
                out.pop_back();
            } else {
                out.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        start = slash + 1;
    }
    std::string joined;
    for (std::string_view part : out) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined.empty() ? std::string(".") : joined;
}

// The name is held by reference and must outlive this record; the folder is worked out only when a
// relative internal target first needs it, then cached.
struct RelsFile {
    const std::string& name;
    std::optional<std::string> source_folder;

    // The folder of the part these relationships belong to.
    const std::string& folder() {
        if (source_folder) return *source_folder;
        // The root relationships belong to the package itself, so relative targets join from the
        // top.
        if (name == ROOT_RELS_PART) return source_folder.emplace();
        const std::size_t slash = name.rfind('/');
        const std::string_view file = slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
        const std::string_view parent = slash == std::string::npos ? std::string_view() : std::string_view(name).substr(0, slash);
        const std::size_t parent_slash = parent.rfind('/');
        const std::string_view parent_name = parent_slash == std::string_view::npos ? parent : parent.substr(parent_slash + 1);
        // Example: "word/_rels/document.xml.rels" has parent folder "_rels" and yields folder
        // "word"; "_rels/a.xml.rels" yields "". The ".rels" suffix is matched case-insensitively.
        if (parent_name != "_rels" || !ends_with(text::ascii_lower(file), ".rels")) refuse(msg::REL_LOCATION, name);
        // A file name of exactly five characters is only ".rels", which names no source part.
        if (file.size() == 5) refuse(msg::REL_NAME, name);
        // The source part lies beside the _rels folder; its folder is what targets join to.
        return source_folder.emplace(parent_slash == std::string_view::npos ? std::string() : std::string(parent.substr(0, parent_slash)));
    }
};

// The package part an internal target names, or absent for a hyperlink to a bookmark.
std::optional<std::string> resolve_internal(RelsFile& rels, std::string_view target, bool hyperlink) {
    // The length limit counts code points, not bytes. NUL is refused before decoding; decoded
    // control bytes such as "%00" are caught by the loop below.
    if (target.empty() || text::code_points(target) > 2048 || target.find('\0') != std::string_view::npos) {
        refuse(msg::REL_TARGET_INVALID, rels.name);
    }
    const std::string decoded = percent_decode(target);
    for (unsigned char c : decoded) {
        if (c == '\\' || c < 0x20) refuse(msg::REL_TARGET_UNSAFE, rels.name);
    }
    // A hyperlink starting with '#' points at a bookmark in its own part, so no member is looked
    // up.
    if (hyperlink && !decoded.empty() && decoded.front() == '#') return std::nullopt;
    const UriParts uri = split_uri(decoded);
    // Decoding runs before the split, so "%3F" counts as a query and "%3A" can form a scheme.
    if (!uri.scheme.empty() || uri.has_authority || uri.has_query) refuse(msg::REL_NOT_PATH, rels.name);
    if (uri.has_fragment && !hyperlink) refuse(msg::REL_FRAGMENT, rels.name);
    std::string joined;
    // Every leading slash is stripped, so "/word/a.xml" becomes "word/a.xml" whatever the source
    // folder; a target of slashes only becomes "." and is refused below.
    if (!uri.path.empty() && uri.path.front() == '/') {
        joined = uri.path.substr(uri.path.find_first_not_of('/') == std::string::npos ? uri.path.size() : uri.path.find_first_not_of('/'));
    } else {
        const std::string& folder = rels.folder();
        joined = folder.empty() ? uri.path : folder + "/" + uri.path;
    }
    const std::string normal = normalise(joined);
    // Example: folder "word" with target "../../x" normalises to "../x", which climbs above the
    // package root.
    if (normal == "." || normal == ".." || normal.starts_with("../")) refuse(msg::REL_ESCAPES, rels.name);
    return canonical_member_name(normal, false);
}

// External targets are checked as written, without percent-decoding; mailto needs no host.
void check_external(std::string_view rel, std::string_view target, bool hyperlink) {
    if (!hyperlink) refuse(msg::REL_EXTERNAL, rel);
    if (target.empty() || text::code_points(target) > 2048) refuse(msg::EXT_INVALID, rel);
    const UriParts uri = split_uri(target);
    if (uri.scheme != "http" && uri.scheme != "https" && uri.scheme != "mailto") refuse(msg::EXT_SCHEME, rel);
    if (uri.scheme == "mailto") return;
    std::string_view host = uri.authority;
    // User information before '@' is refused outright.
    if (!uri.has_authority || host.find('@') != std::string_view::npos) refuse(msg::EXT_HOST, rel);
    // The host is what is left without a port (or a bracketed IPv6 address).
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        // A bracketed host needs its closing bracket and something inside it: "[::1]:80" passes,
        // "[]" and "[::1" do not.
        if (close == std::string_view::npos || close == 1) refuse(msg::EXT_HOST, rel);
    } else {
        // The port is dropped, so "example.org:8080" leaves "example.org", while ":8080" leaves
        // nothing and is refused.
        host = host.substr(0, host.find(':'));
        if (host.empty()) refuse(msg::EXT_HOST, rel);
    }
}

}  // namespace

// A single pass: "%2541" becomes "%41", not "A". A '%' without two hex digits after it, as in
// "%4g" or a trailing "%", is kept literally, and decoded bytes may take any value, including 0.
std::string percent_decode(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void check_relationships(const std::map<std::string, XmlRecord>& parts, const std::set<std::string, std::less<>>& members,
                         const std::string& main_part) {
    std::vector<std::string> office_documents;
    for (const auto& [name, record] : parts) {
        const std::string_view root_ns = namespace_of(record.root.name);
        if (local_name(record.root.name) != "Relationships" || (root_ns != RELS_NAMESPACE && root_ns != RELS_NAMESPACE_STRICT)) {
            refuse(msg::REL_ROOT, name);
        }
        RelsFile rels{name, std::nullopt};
        // Ids must be unique within one .rels file only; the same Id in two files is accepted.
        std::set<std::string, std::less<>> ids;
        for (const XmlElement& entry : record.children) {
            if (local_name(entry.name) != "Relationship") refuse(msg::REL_ELEMENT, name);
            const std::string* id = entry.attribute("Id");
            const std::string* type = entry.attribute("Type");
            const std::string* target = entry.attribute("Target");
            if (id == nullptr || type == nullptr || target == nullptr || id->empty() || type->empty() || target->empty() ||
                !ids.insert(*id).second) {
                refuse(msg::REL_FIELDS, name);
            }
            const std::string* mode_attribute = entry.attribute("TargetMode");
            // TargetMode defaults to Internal; values are compared case-sensitively, so "external"
            // is refused as an unknown mode.
            const std::string mode = mode_attribute == nullptr ? "Internal" : *mode_attribute;
            const bool hyperlink = ends_with(*type, "/hyperlink");
            std::optional<std::string> resolved;
            if (mode == "External") {
                check_external(name, *target, hyperlink);
            } else if (mode == "Internal") {
                resolved = resolve_internal(rels, *target, hyperlink);
                // A bookmark hyperlink resolves to nothing and so skips the membership check.
                if (resolved && members.find(*resolved) == members.end()) {
                    throw OOXMLPreflightError(fmt::format(fmt::runtime(msg::REL_TARGET_MISSING), name, *resolved));
                }
            } else {
                refuse(msg::REL_MODE, name);
            }
            // Only internal officeDocument relationships in the root file count; one found in
            // another .rels file is ignored here.
            if (name == ROOT_RELS_PART && resolved && ends_with(*type, "/officeDocument")) {
                office_documents.push_back(*resolved);
            }
        }
    }
    // Checked after the loop, so a fault in any relationship part is reported before a missing
    // root file.
    if (parts.find(std::string(ROOT_RELS_PART)) == parts.end()) {
        throw OOXMLPreflightError(std::string(msg::ROOT_RELS));
    }
    // Zero or several officeDocument relationships, or one naming a part other than main_part, are
    // all refused.
    if (office_documents.size() != 1 || office_documents.front() != main_part) {
        throw OOXMLPreflightError(std::string(msg::MAIN_PART));
    }
}

}  // namespace kestrova::ooxml_detail
