#pragma once
// Member-name rules of office packages, shared by the package check and the
// relationship resolver.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::ooxml_detail {

// NFC then full Unicode case folding ("Straße" and "STRASSE" meet), the key
// under which two names count as the same on case-insensitive file systems.
std::string fold_key(std::string_view utf8);

// The canonical form of a stored member name (decoded to UTF-8), or an
// OOXMLPreflightError with the rule it breaks. A folder entry ends in "/".
std::string canonical_member_name(std::string_view name, bool folder);

bool ends_with_folded(std::string_view folded, std::string_view suffix);

}  // namespace kestrova::ooxml_detail
