#pragma once
// Internal to the OOXML readers: finding elements and attributes by local
// name. Producers use other prefixes than the usual ones now and then, and
// the strict namespaces have the same local names, so prefixes are ignored.

#include <string_view>

#include <pugixml.hpp>

#include "ooxml/package.h"

namespace kestrova::ooxml {

// An element whose local name is `local` ("w:p" and "p" are both "p").
inline bool is(pugi::xml_node node, std::string_view local) {
    return node.type() == pugi::node_element && local_name(node.name()) == local;
}

// The first child element with that local name, or an empty node.
inline pugi::xml_node child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (is(c, local)) return c;
    }
    return {};
}

// The value of the first attribute with that local name, or "".
inline std::string_view attribute(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (local_name(a.name()) == local) return a.value();
    }
    return {};
}

// The value of a prefixed attribute with that local name (r:id, r:embed
// under whatever prefix the relationships namespace was given), or "".
inline std::string_view relationship_attribute(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view qualified = a.name();
        if (qualified.find(':') != std::string_view::npos && local_name(qualified) == local) return a.value();
    }
    return {};
}

}  // namespace kestrova::ooxml
