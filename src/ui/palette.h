#pragma once
// The suite's palette and fonts: one dark look shared by the shell and every view.

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova {

struct PaletteColor {
    std::string_view key;
    std::string_view hex;  // #rrggbb
};

// A fixed table of named colours; at() refuses an unknown name so that a
// misspelt key fails loudly instead of painting black.
class Palette {
public:
    static constexpr std::size_t SIZE = 16;
    constexpr explicit Palette(std::array<PaletteColor, SIZE> colors) : colors_(colors) {}

    constexpr std::string_view at(std::string_view key) const {
        for (const PaletteColor& c : colors_) {
            if (c.key == key) return c.hex;
        }
        throw std::out_of_range("unknown palette colour: " + std::string(key));
    }
    QColor color(std::string_view key) const { return QColor(QString::fromLatin1(at(key).data(), at(key).size())); }
    constexpr auto begin() const { return colors_.begin(); }
    constexpr auto end() const { return colors_.end(); }

private:
    std::array<PaletteColor, SIZE> colors_;
};

inline constexpr Palette COLORS{{{
    {"bg", "#111827"},
    {"panel", "#172033"},
    {"panel2", "#202b40"},
    {"panel3", "#263246"},
    {"line", "#31405a"},
    {"text", "#f4f1ea"},
    {"muted", "#aeb8ca"},
    {"cobalt", "#5f8dff"},
    {"copper", "#e18a4b"},
    {"jade", "#55d6b0"},
    {"amber", "#f3c35c"},
    {"orchid", "#c78af0"},
    {"coral", "#f07e89"},
    {"danger", "#f15b72"},
    {"paper", "#fdfcf8"},
    {"paper_text", "#202124"},
}}};

// Further fixed colours of the styles.
inline constexpr std::string_view WHITE = "#ffffff";
inline constexpr std::string_view PRIMARY_HOVER = "#7da3ff";
inline constexpr std::string_view DISABLED_TEXT = "#6f7a90";
inline constexpr std::string_view FIELD_BACKGROUND = "#101827";
inline constexpr std::string_view SELECTED_ROW = "#354b82";

enum class FontFace { Regular, Semibold, Bold };

// The suite's face: Segoe UI where installed, else the nearest sans-serif
// (DejaVu Sans on our Linux builds). Chosen once, here only.
QString suite_font_family();
QFont suite_font(double points, FontFace face = FontFace::Regular);

}  // namespace kestrova
