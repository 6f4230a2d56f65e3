#pragma once
// Relationship parts: their entries, targets and the chain to the main part.

#include <map>
#include <set>
#include <string>

#include "ooxml_preflight/xml_check.h"

namespace kestrova::ooxml_detail {

// Checks every recorded relationship part (in name order) against the
// package's members, then the root chain to `main_part`.
void check_relationships(const std::map<std::string, XmlRecord>& parts, const std::set<std::string, std::less<>>& members,
                         const std::string& main_part);

// Percent-decoding as URLs use it; malformed escapes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace kestrova::ooxml_detail
