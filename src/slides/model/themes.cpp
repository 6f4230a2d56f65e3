/*
 * Looks up slide themes by exact name with a linear scan of THEMES; a name not in the table falls
 * back to the first entry, Midnight.
 */
#include "slides/model/themes.h"

namespace kestrova::slides {

bool is_known_theme(std::string_view name) noexcept {
    for (const Theme& theme : THEMES) {
        if (theme.name == name) return true;
    }
    return false;
}

const Theme& theme_for(std::string_view name) noexcept {
    for (const Theme& theme : THEMES) {
        if (theme.name == name) return theme;
    }
    return THEMES[0];
}

}  // namespace kestrova::slides
