#pragma once
// The five slide themes, in the order of the theme chooser.

#include <array>
#include <string_view>

namespace kestrova::slides {

// Colours as "#rrggbb".
struct Theme {
    std::string_view name;
    std::string_view background;
    std::string_view title;
    std::string_view body;
    std::string_view accent;
};

inline constexpr std::string_view DEFAULT_THEME = "Midnight";

inline constexpr std::array<Theme, 5> THEMES{{
    {"Midnight", "#111827", "#f5f0e6", "#c8d1df", "#5f8dff"},
    {"Copper Paper", "#f7f2e8", "#25222a", "#4d4852", "#d77d42"},
    {"Ocean", "#073b4c", "#f7fff7", "#d8f3dc", "#4ecdc4"},
    {"Orchid", "#27163d", "#fff4ff", "#e2cfea", "#c78af0"},
    {"Sunrise", "#fff6e5", "#31263e", "#5f4b66", "#f08a5d"},
}};

// True for a name in THEMES (exact match).
bool is_known_theme(std::string_view name) noexcept;
// The theme a slide is drawn and exported with: its own, or Midnight for a
// name that is not in the table (the name itself stays in the slide).
const Theme& theme_for(std::string_view name) noexcept;

}  // namespace kestrova::slides
