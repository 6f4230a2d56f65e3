#pragma once
// Reading parts out of a checked office package, and writing packages that
// pass our own preflight. Readers never see a package the preflight has not
// accepted: `OOXMLPackage` takes only a `PreparedOOXML`.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "ooxml/errors.h"
#include "ooxml_preflight/preflight.h"

namespace kestrova::ooxml {

// One relationship of a part, its internal target resolved to a member name.
struct Relationship {
    std::string id;
    std::string type;    // the full type URI
    std::string target;  // member name, or the URI as written when external
    bool external = false;
};

// The last segment of a relationship type or a qualified XML name:
// ".../relationships/officeDocument" -> "officeDocument", "w:p" -> "p".
std::string_view type_suffix(std::string_view type_uri) noexcept;
std::string_view local_name(std::string_view qualified) noexcept;

// The member a relative target names from `source_part` ("word/document.xml"
// + "media/a.png" -> "word/media/a.png"; "/ppt/x.xml" is absolute).
std::string resolve_target(std::string_view source_part, std::string_view target);

// The relationship part of a member: "word/document.xml" -> "word/_rels/document.xml.rels".
std::string rels_part_for(std::string_view part);

// Read access to the members of a checked package, all in memory.
class OOXMLPackage {
public:
    explicit OOXMLPackage(const PreparedOOXML& prepared);
    ~OOXMLPackage();
    OOXMLPackage(const OOXMLPackage&) = delete;
    OOXMLPackage& operator=(const OOXMLPackage&) = delete;

    // Member names in the package check's canonical form (files only, no
    // folders): "word/./document.xml" is listed as "word/document.xml".
    const std::vector<std::string>& names() const { return names_; }
    // The member name matching `name` exactly, else after case folding.
    std::optional<std::string> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }

    // The member's bytes; OOXMLReadError when it is missing.
    std::string read(std::string_view name) const;
    // How many times members were read (parsing and relationships included),
    // so that a reader can show it reads each part once.
    std::size_t members_read() const { return members_read_; }
    // The bytes of an XML part the package check already inflated, without
    // a copy (valid while the package lives), or nullptr: then use read().
    const std::string* checked_part(std::string_view name) const;
    // The member parsed as XML (whitespace-only text nodes dropped unless
    // `keep_whitespace`); OOXMLReadError when missing or malformed.
    pugi::xml_document parse(std::string_view name, bool keep_whitespace = true) const;

    // The relationships of `part` ("" for the package's root relationships);
    // empty when the part has none.
    std::vector<Relationship> relationships(std::string_view part) const;
    // The target of the root officeDocument relationship.
    std::string main_part() const;

private:
    struct Archive;
    SharedBytes payload_;
    CheckedXmlParts checked_;  // parts the check already inflated
    std::unique_ptr<Archive> archive_;
    std::vector<std::string> names_;
    std::map<std::string, std::int64_t, std::less<>> index_;
    std::map<std::string, std::string, std::less<>> folded_;
    mutable std::size_t members_read_ = 0;
};

// Builds a package in memory: members in the order added (add
// "[Content_Types].xml" first), each deflated unless deflating it would
// exceed the preflight's ratio limit, in which case it is stored. XML parts
// are checked against the preflight's size and element limits as they are
// added, so an oversized document fails before anything is written.
class PackageWriter {
public:
    explicit PackageWriter(const OOXMLLimits& limits = DEFAULT_LIMITS) : limits_(limits) {}

    // An XML part as text. Its elements are counted (for the element limit).
    void add_xml(std::string name, std::string xml);
    // An XML part from a pugixml tree, written without indentation, with
    // an XML declaration (UTF-8, standalone="yes").
    void add_xml(std::string name, const pugi::xml_document& document);
    // A binary member (pictures), stored or deflated like the rest.
    void add_binary(std::string name, std::string bytes);

    // The finished ZIP bytes.
    std::string finish();

private:
    void add_member(std::string name, std::string bytes);

    struct Member {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint16_t method = 0;
        std::uint64_t offset = 0;
        std::uint64_t stored_size = 0;
    };
    OOXMLLimits limits_;
    std::string out_;
    std::vector<Member> members_;
    std::map<std::string, bool, std::less<>> seen_;
};

// Counts element start tags of well-formed XML text (tags, not comments,
// processing instructions, CDATA or end tags).
std::uint64_t count_elements(std::string_view xml) noexcept;

}  // namespace kestrova::ooxml
