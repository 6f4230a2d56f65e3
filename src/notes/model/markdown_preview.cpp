#include "notes/model/markdown_preview.h"

#include "data_boundary/text.h"

namespace kestrova::notes {

namespace {

// The code point at i and its length in bytes; a malformed sequence reads
// as one byte that is no character (so never white space).
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    const std::size_t more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 4;
    length = 1;
    if (more == 0) return lead;
    if (more == 4 || i + more >= s.size()) return 0xFFFFFFFF;
    char32_t cp = lead & (0x3F >> more);
    for (std::size_t k = 1; k <= more; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    length = more + 1;
    return cp;
}

// Length of the white space at the start of s (Unicode white space).
std::size_t leading_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t length = 0;
        if (!text::is_unicode_space(code_point_at(s, i, length))) break;
        i += length;
    }
    return i;
}

// The rest of a bullet line after its marker and blanks, or false when the
// line is no bullet: optional blanks, one of - * +, at least one blank.
bool bullet_rest(std::string_view line, std::string_view& rest) {
    std::size_t i = leading_space(line);
    if (i >= line.size() || (line[i] != '-' && line[i] != '*' && line[i] != '+')) return false;
    ++i;
    const std::size_t blanks = leading_space(line.substr(i));
    if (blanks == 0) return false;
    rest = line.substr(i + blanks);
    return true;
}

}  // namespace

std::string strip_inline_markers(std::string_view line) {
    // Bold: "**", at least one character, the nearest following "**".
    std::string bold;
    bold.reserve(line.size());
    std::size_t p = 0;
    while (p < line.size()) {
        if (line.compare(p, 2, "**") == 0 && p + 3 <= line.size()) {
            const std::size_t close = line.find("**", p + 3);
            if (close != std::string_view::npos) {
                bold.append(line.substr(p + 2, close - p - 2));
                p = close + 2;
                continue;
            }
        }
        bold += line[p++];
    }
    // Code: a backtick, one or more other characters, a backtick.
    std::string out;
    out.reserve(bold.size());
    p = 0;
    while (p < bold.size()) {
        if (bold[p] == '`') {
            const std::size_t close = bold.find('`', p + 1);
            if (close != std::string::npos && close > p + 1) {
                out.append(bold, p + 1, close - p - 1);
                p = close + 1;
                continue;
            }
        }
        out += bold[p++];
    }
    return out;
}

std::vector<PreviewLine> render_markdown(std::string_view body) {
    std::vector<PreviewLine> lines;
    bool code = false;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = body.substr(start, end - start);
        start = end + 1;

        std::string_view rest;
        if (text::trim_unicode(line).starts_with("```")) {
            code = !code;
        } else if (code) {
            lines.push_back({std::string(line), PreviewStyle::Code});
        } else if (line.starts_with("### ")) {
            lines.push_back({std::string(line.substr(4)), PreviewStyle::H3});
        } else if (line.starts_with("## ")) {
            lines.push_back({std::string(line.substr(3)), PreviewStyle::H2});
        } else if (line.starts_with("# ")) {
            lines.push_back({std::string(line.substr(2)), PreviewStyle::H1});
        } else if (bullet_rest(line, rest)) {
            lines.push_back({"\xE2\x80\xA2 " + std::string(rest), PreviewStyle::Bullet});
        } else if (line.starts_with("> ")) {
            lines.push_back({std::string(line.substr(2)), PreviewStyle::Quote});
        } else {
            lines.push_back({strip_inline_markers(line), PreviewStyle::Plain});
        }
        if (end == body.size()) break;
    }
    return lines;
}

}  // namespace kestrova::notes
