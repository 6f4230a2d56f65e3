#pragma once
// Tables for decoding HTML character references (generated source).

#include <cstddef>

namespace kestrova::detail {

struct HtmlEntity {
    const char* name;  // without '&'; with ';' unless a legacy bare name
    const char* utf8;
};
// Sorted by name, byte order.
extern const HtmlEntity HTML_ENTITIES[];
extern const std::size_t HTML_ENTITY_COUNT;

// Numeric references replaced by another character (sorted by number).
struct HtmlCharRefRepair {
    char32_t number;
    char32_t replacement;
};
extern const HtmlCharRefRepair HTML_CHARREF_REPAIRS[];
extern const std::size_t HTML_CHARREF_REPAIR_COUNT;

// Numeric references that decode to nothing (sorted).
extern const char32_t HTML_DROPPED_CODE_POINTS[];
extern const std::size_t HTML_DROPPED_CODE_POINT_COUNT;

}  // namespace kestrova::detail
