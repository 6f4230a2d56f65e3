/*
 * Gives read access to a ZIP package the preflight has already accepted. The constructor opens the
 * shared payload through libzip without copying it and indexes every file member under its
 * canonical name and a case-folded key. Lookups go through find, so read, checked_part and parse
 * accept either spelling. read serves parts the check already inflated from memory and inflates
 * the rest through libzip. Relationship parts are parsed on demand, with internal targets resolved
 * to member names, and main_part follows the root relationships.
 */
#include <fmt/format.h>
#include <zip.h>

#include "ooxml/package.h"
#include "ooxml_preflight/archive_names.h"
#include "ooxml_preflight/names.h"
#include "ooxml_preflight/relationships.h"

namespace kestrova::ooxml {

namespace msg = ooxml_messages;

std::string_view type_suffix(std::string_view type_uri) noexcept {
    const std::size_t slash = type_uri.rfind('/');
    return slash == std::string_view::npos ? type_uri : type_uri.substr(slash + 1);
}

std::string_view local_name(std::string_view qualified) noexcept {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string resolve_target(std::string_view source_part, std::string_view target) {
    // Targets are percent-decoded before joining, so "a%20b.xml" names the member "a b.xml".
    std::string decoded = ooxml_detail::percent_decode(target);
    std::string joined;
    // A leading slash makes the target package-absolute. Otherwise it is relative to the source
    // part's folder, kept with its trailing slash, or to the root when the source has no slash, as
    // with "" for root relationships.
    if (!decoded.empty() && decoded.front() == '/') {
        joined = decoded;
    } else {
        const std::size_t slash = source_part.rfind('/');
        joined = slash == std::string_view::npos ? std::string() : std::string(source_part.substr(0, slash + 1));
        joined += decoded;
    }
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    // Empty and "." segments vanish, and ".." drops the previous segment; a ".." with nothing to
    // drop is ignored, so the path never rises above the root. "word/document.xml" with
    // "../media/a.png" gives word, .., media, a.png and so "media/a.png", and "/ppt/x.xml" loses
    // its leading slash.
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::string rels_part_for(std::string_view part) {
    if (part.empty()) return "_rels/.rels";
    const std::size_t slash = part.rfind('/');
    // A part at the root, such as "a.xml", gives "_rels/a.xml.rels".
    if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
    return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

struct OOXMLPackage::Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

OOXMLPackage::OOXMLPackage(const PreparedOOXML& prepared)
    : payload_(prepared.shared_payload()), checked_(prepared.checked_xml_parts()), archive_(std::make_unique<Archive>()) {
    zip_error_t error;
    zip_error_init(&error);
    // Passing 0 for freep leaves the buffer owned by payload_, which is declared before archive_
    // and so outlives the archive reading it.
    zip_source_t* source = zip_source_buffer_create(payload_->data(), payload_->size(), 0, &error);
    if (source) archive_->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_->zip) {
        // A source that zip_open_from_source did not take remains the caller's to free.
        if (source) zip_source_free(source);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw OOXMLReadError(fmt::format(fmt::runtime(msg::BAD_PART_XML), "(package)", reason));
    }
    zip_error_fini(&error);
    // Names come from the directory's own bytes, where a NUL is still a NUL,
    // and are kept in the canonical form the package check gave them (a
    // part stored as word/./document.xml is word/document.xml), which is
    // how relationships name them and how the check filed its kept parts.
    const std::optional<ZipDirectory> directory = ooxml_detail::checked_directory(*payload_, archive_->zip);
    if (!directory) {
        zip_error_t inconsistent;
        // The checked directory carries no libzip error, so a generic inconsistency code supplies
        // the message text.
        zip_error_init_with_code(&inconsistent, ZIP_ER_INCONS);
        const std::string reason = zip_error_strerror(&inconsistent);
        zip_error_fini(&inconsistent);
        throw OOXMLReadError(fmt::format(fmt::runtime(msg::BAD_PART_XML), "(package)", reason));
    }
    for (std::size_t i = 0; i < directory->size(); ++i) {
        const std::string stored = ooxml_detail::decoded_name((*directory)[i]);
        const bool folder = !stored.empty() && stored.back() == '/';
        std::string name = ooxml_detail::canonical_member_name(stored, folder);
        if (folder) continue;
        names_.push_back(name);
        // emplace keeps the first entry when two names share a key, so names that are equal after
        // folding resolve to the earlier member.
        index_.emplace(name, static_cast<std::int64_t>(i));
        folded_.emplace(ooxml_detail::fold_key(name), std::move(name));
    }
}

OOXMLPackage::~OOXMLPackage() = default;

std::optional<std::string> OOXMLPackage::find(std::string_view name) const {
    // An exact hit returns the name as given. Otherwise the folded key maps back to the stored
    // spelling, which is always a key of index_.
    if (index_.find(name) != index_.end()) return std::string(name);
    const auto folded = folded_.find(ooxml_detail::fold_key(name));
    if (folded != folded_.end()) return folded->second;
    return std::nullopt;
}

const std::string* OOXMLPackage::checked_part(std::string_view name) const {
    if (!checked_) return nullptr;
    const std::optional<std::string> stored = find(name);
    if (!stored) return nullptr;
    const auto kept = checked_->find(*stored);
    return kept == checked_->end() ? nullptr : &kept->second;
}

std::string OOXMLPackage::read(std::string_view name) const {
    const std::optional<std::string> stored = find(name);
    if (!stored) throw OOXMLReadError(fmt::format(fmt::runtime(msg::MISSING_PART), name));
    // Counted before the in-memory shortcut, so reads served from checked parts are counted too.
    ++members_read_;
    if (const std::string* kept = checked_part(*stored)) return *kept;
    // find succeeded, and every name it returns is a key of index_, so this lookup is not checked.
    const zip_int64_t index = index_.find(*stored)->second;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_->zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        throw OOXMLReadError(fmt::format(fmt::runtime(msg::BAD_PART_XML), *stored, zip_strerror(archive_->zip)));
    }
    zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(index), 0);
    if (!file) throw OOXMLReadError(fmt::format(fmt::runtime(msg::BAD_PART_XML), *stored, zip_strerror(archive_->zip)));
    // The preflight has counted every member's bytes against its declared
    // size; reading one byte more still proves the end.
    std::string bytes(static_cast<std::size_t>(stat.size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const zip_int64_t got = zip_fread(file, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            const std::string reason = zip_file_strerror(file);
            zip_fclose(file);
            throw OOXMLReadError(fmt::format(fmt::runtime(msg::BAD_PART_XML), *stored, reason));
        }
        // A zero-byte read is the end of the data, which may come before the buffer is full.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    zip_fclose(file);
    // Drops the probe byte: a member declared as 10 bytes gets an 11-byte buffer, and at most 10
    // bytes are returned.
    bytes.resize(std::min<std::size_t>(filled, static_cast<std::size_t>(stat.size)));
    return bytes;
}

pugi::xml_document OOXMLPackage::parse(std::string_view name, bool keep_whitespace) const {
    const std::string bytes = read(name);
    pugi::xml_document document;
    unsigned options = pugi::parse_default;
    if (keep_whitespace) options |= pugi::parse_ws_pcdata;
    // encoding_auto lets pugixml choose the encoding from a byte-order mark or the declaration, so
    // parts that are not UTF-8 parse too.
    const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!result) throw OOXMLReadError(fmt::format(fmt::runtime(msg::BAD_PART_XML), name, result.description()));
    return document;
}

std::vector<Relationship> OOXMLPackage::relationships(std::string_view part) const {
    std::vector<Relationship> out;
    const std::string rels = rels_part_for(part);
    if (!contains(rels)) return out;
    const pugi::xml_document document = parse(rels, false);
    for (pugi::xml_node node : document.document_element().children()) {
        // Matched by local name, so any prefix on the element is accepted. Missing attributes read
        // as empty strings.
        if (local_name(node.name()) != "Relationship") continue;
        Relationship relationship;
        relationship.id = node.attribute("Id").value();
        relationship.type = node.attribute("Type").value();
        relationship.external = std::string_view(node.attribute("TargetMode").value()) == "External";
        const std::string_view target = node.attribute("Target").value();
        // External targets are kept as written, and only internal ones are resolved against
        // `part`.
        relationship.target = relationship.external ? std::string(target) : resolve_target(part, target);
        out.push_back(std::move(relationship));
    }
    return out;
}

std::string OOXMLPackage::main_part() const {
    for (const Relationship& relationship : relationships("")) {
        // The first internal relationship whose type ends in officeDocument wins, and external
        // ones are never taken.
        if (!relationship.external && type_suffix(relationship.type) == "officeDocument") return relationship.target;
    }
    throw OOXMLReadError(std::string(msg::NO_MAIN_PART));
}

}  // namespace kestrova::ooxml
