// HTML out through a fixed page; HTML in through a small tolerant streaming
// tokenizer. A tree builder would add implied end tags, and each end tag
// here can add a line break, so the events must be the source's own.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document_formats/document_formats.h"
#include "document_formats/html_entities.h"
#include "data_boundary/utf8.h"

namespace kestrova {

namespace {


// Hands `text` to `put` escaped, in runs: characters HTML gives meaning to
// become references, and with `breaks` each LF becomes a line break tag.
template <typename Put>
void escape_html(std::string_view text, bool breaks, Put&& put) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view replacement;
        switch (text[i]) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = "&quot;"; break;
            case '\'': replacement = "&#x27;"; break;
            case '\n':
                if (breaks) replacement = "<br>\n";
                break;
            default: break;
        }
        if (replacement.empty()) continue;
        put(text.substr(run, i - run));
        put(replacement);
        run = i + 1;
    }
    put(text.substr(run));
}

// The whole page, in pieces given to `put`: walked once to size the page and
// once to write it, so that a large text is copied once.
template <typename Put>
void html_page(std::string_view text, std::string_view title, Put&& put) {
    put("<!doctype html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>");
    escape_html(title, false, put);
    put("</title>\n"
        "<style>\n"
        "body { max-width: 850px; margin: 48px auto; padding: 0 24px; font-family: Arial, sans-serif; "
        "line-height: 1.55; color: #202124; }\n"
        "p { margin: 0 0 1em; }\n"
        "</style>\n"
        "</head>\n"
        "<body>\n");
    std::size_t start = 0;
    for (;;) {
        const std::size_t split = text.find("\n\n", start);
        const std::string_view paragraph =
            text.substr(start, split == std::string_view::npos ? std::string_view::npos : split - start);
        put("<p>");
        escape_html(paragraph, true, put);
        put("</p>");
        if (split == std::string_view::npos) break;
        put("\n");
        start = split + 2;
    }
    put("\n</body>\n"
        "</html>\n");
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The names with their lengths, measured once: a lookup compares bytes and
// never measures a name again.
struct EntityNames {
    std::vector<std::string_view> names;  // in the table's order (byte order)
    // The longest name that may stand without a semicolon ("frac12", six
    // characters): a longer run of name characters holds one only as a
    // prefix of at most this length.
    std::size_t longest_legacy = 0;
    // Names beginning with byte c are [first[c], first[c + 1]): the first
    // step of a lookup is one read.
    std::array<std::uint16_t, 257> first{};
};

const EntityNames& entity_names() {
    static const EntityNames index = [] {
        EntityNames built;
        built.names.reserve(detail::HTML_ENTITY_COUNT);
        for (std::size_t e = 0; e < detail::HTML_ENTITY_COUNT; ++e) {
            const std::string_view name = detail::HTML_ENTITIES[e].name;
            built.names.push_back(name);
            if (!name.ends_with(';')) built.longest_legacy = std::max(built.longest_legacy, name.size());
            ++built.first[static_cast<unsigned char>(name[0]) + 1];
        }
        for (std::size_t c = 1; c < built.first.size(); ++c) built.first[c] += built.first[c - 1];
        return built;
    }();
    return index;
}

// The reference that `candidate` (a run of name characters, with its ';'
// when one follows) starts with: the whole candidate when it is a name,
// else the longest bare name of at least two characters that is a proper
// prefix of it. One walk narrows the sorted names character by character,
// so the work is bounded by the candidate's length whatever it holds.
// Returns the entity and sets `length`, or nullptr.
const detail::HtmlEntity* match_reference(std::string_view candidate, std::size_t& length) {
    const EntityNames& index = entity_names();
    const std::string_view* const names = index.names.data();
    const auto c0 = static_cast<unsigned char>(candidate[0]);
    std::size_t lo = index.first[c0];
    std::size_t hi = index.first[c0 + 1];
    const std::size_t legacy_limit = std::min(candidate.size() - 1, index.longest_legacy);
    const std::size_t none = index.names.size();
    std::size_t legacy = none;
    for (std::size_t p = 0; p < candidate.size() && lo < hi; ++p) {
        // Every name left shares the first p characters: those of length p
        // come first, then the rest ordered by their character at p.
        const auto c = static_cast<unsigned char>(candidate[p]);
        if (p > 0) {
            const auto below = [p, c](std::string_view name) {
                return name.size() <= p || static_cast<unsigned char>(name[p]) < c;
            };
            const auto same = [p, c](std::string_view name) { return static_cast<unsigned char>(name[p]) == c; };
            lo = static_cast<std::size_t>(std::partition_point(names + lo, names + hi, below) - names);
            hi = static_cast<std::size_t>(std::partition_point(names + lo, names + hi, same) - names);
            if (lo == hi) break;
        }
        const std::size_t matched = p + 1;
        if (names[lo].size() != matched) continue;
        if (matched == candidate.size()) {
            length = matched;
            return &detail::HTML_ENTITIES[lo];
        }
        // A proper prefix holds no ';': a name equal to it is a bare one.
        if (matched >= 2 && matched <= legacy_limit) {
            legacy = lo;
            length = matched;
        }
    }
    return legacy == none ? nullptr : &detail::HTML_ENTITIES[legacy];
}

// A numeric reference as browsers read it: out-of-range and surrogate values
// become U+FFFD, C1 values their Windows-1252 characters, a few nothing.
void append_numeric_reference(std::string& out, std::uint64_t number) {
    if (number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) {
        append_utf8(out, 0xFFFD);
        return;
    }
    const auto cp = static_cast<char32_t>(number);
    const auto* repairs_end = detail::HTML_CHARREF_REPAIRS + detail::HTML_CHARREF_REPAIR_COUNT;
    const auto* repair = std::find_if(detail::HTML_CHARREF_REPAIRS, repairs_end,
                                      [cp](const detail::HtmlCharRefRepair& r) { return r.number == cp; });
    if (repair != repairs_end) {
        append_utf8(out, repair->replacement);
        return;
    }
    if (std::binary_search(detail::HTML_DROPPED_CODE_POINTS,
                           detail::HTML_DROPPED_CODE_POINTS + detail::HTML_DROPPED_CODE_POINT_COUNT, cp)) {
        return;
    }
    append_utf8(out, cp);
}

// Decodes the character references of `text` once, appending to `out`.
void append_unescaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, amp - i));
        std::size_t j = amp + 1;
        if (j < text.size() && text[j] == '#') {
            ++j;
            const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
            if (hex) ++j;
            const std::size_t digits = j;
            std::uint64_t number = 0;
            while (j < text.size() && (hex ? is_hex(text[j]) : is_digit(text[j]))) {
                const char c = text[j];
                const int value = is_digit(c) ? c - '0' : lower(c) - 'a' + 10;
                // Saturate: anything past the last code point is U+FFFD anyway.
                if (number <= 0x10FFFF) number = number * (hex ? 16 : 10) + static_cast<std::uint64_t>(value);
                ++j;
            }
            if (j == digits) {
                out += '&';
                i = amp + 1;
                continue;
            }
            if (j < text.size() && text[j] == ';') ++j;
            append_numeric_reference(out, number);
            i = j;
            continue;
        }
        // A name: up to 32 characters that cannot end or start a reference.
        std::size_t k = j;
        while (k < text.size() && k - j < 32) {
            const char c = text[k];
            if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';') break;
            ++k;
        }
        if (k == j) {
            out += '&';
            i = amp + 1;
            continue;
        }
        const bool semicolon = k < text.size() && text[k] == ';';
        const std::string_view candidate = text.substr(j, k - j + (semicolon ? 1 : 0));
        std::size_t length = 0;
        if (const detail::HtmlEntity* entity = match_reference(candidate, length)) {
            out += entity->utf8;
            i = j + length;
        } else {
            out += '&';
            i = amp + 1;
        }
    }
}

bool is_block_end(std::string_view name) {
    return name == "p" || name == "br" || name == "h1" || name == "h2" || name == "h3" || name == "li" ||
           name == "tr" || name == "div";
}

// Collects the visible text from tokenizer events.
class TextCollector {
public:
    void start_tag(std::string_view name) {
        if (name == "li") {
            out_ += "\u2022 ";
        } else if (name == "br") {
            out_ += '\n';
        }
    }
    void end_tag(std::string_view name) {
        if (is_block_end(name) && (out_.empty() || out_.back() != '\n')) out_ += '\n';
    }
    void data(std::string_view text) { append_unescaped(out_, text); }
    void raw_data(std::string_view text) { out_.append(text); }
    std::string& text() { return out_; }

private:
    std::string out_;
};

std::size_t find_case_insensitive(std::string_view haystack, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < needle.size() && match; ++k) match = lower(haystack[i + k]) == needle[k];
        if (match) return i;
    }
    return std::string_view::npos;
}

// Position after the '>' ending a tag whose attributes begin at `i`, honouring
// quoted values; npos when the input ends first.
std::size_t tag_end(std::string_view s, std::size_t i, bool& self_closing) {
    char quote = 0;
    self_closing = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // Quotes open a value only after '='; elsewhere they are name characters.
            std::size_t k = i;
            while (k > 0 && is_html_space(s[k - 1])) --k;
            if (k > 0 && s[k - 1] == '=') quote = c;
        } else if (c == '>') {
            std::size_t k = i;
            self_closing = k > 0 && s[k - 1] == '/';
            return i + 1;
        }
    }
    return std::string_view::npos;
}

void tokenize(std::string_view s, TextCollector& sink) {
    std::size_t i = 0;
    std::string name;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
            sink.data(s.substr(i));
            return;
        }
        if (lt > i) sink.data(s.substr(i, lt - i));
        i = lt;
        const char next = lt + 1 < s.size() ? s[lt + 1] : '\0';
        if (is_ascii_letter(next)) {
            std::size_t k = lt + 1;
            name.clear();
            while (k < s.size() && !is_html_space(s[k]) && s[k] != '/' && s[k] != '>') name += lower(s[k++]);
            bool self_closing = false;
            const std::size_t end = tag_end(s, k, self_closing);
            if (end == std::string_view::npos) {
                // An unfinished tag at the end is kept as text: nothing is lost.
                sink.data(s.substr(lt));
                return;
            }
            sink.start_tag(name);
            i = end;
            if (self_closing) {
                sink.end_tag(name);
            } else if (name == "script" || name == "style") {
                // Raw text up to the matching end tag, references not decoded.
                std::size_t close = i;
                for (;;) {
                    close = find_case_insensitive(s, "</" + name, close);
                    if (close == std::string_view::npos) break;
                    const std::size_t after = close + 2 + name.size();
                    if (after >= s.size() || is_html_space(s[after]) || s[after] == '/' || s[after] == '>') break;
                    ++close;
                }
                if (close == std::string_view::npos) {
                    sink.raw_data(s.substr(i));
                    return;
                }
                sink.raw_data(s.substr(i, close - i));
                i = close;
            }
        } else if (next == '/') {
            const std::size_t gt = s.find('>', lt + 2);
            if (gt == std::string_view::npos) {
                sink.data(s.substr(lt));
                return;
            }
            std::size_t k = lt + 2;
            if (k < s.size() && is_ascii_letter(s[k])) {
                name.clear();
                while (k < gt && !is_html_space(s[k]) && s[k] != '/') name += lower(s[k++]);
                sink.end_tag(name);
            }
            // "</>" and "</ ...>" are dropped like comments.
            i = gt + 1;
        } else if (next == '!' || next == '?') {
            std::size_t end;
            if (s.substr(lt, 4) == "<!--") {
                end = s.find("-->", lt + 4);
                end = end == std::string_view::npos ? s.size() : end + 3;
            } else {
                end = s.find('>', lt + 2);
                end = end == std::string_view::npos ? s.size() : end + 1;
            }
            i = end;
        } else {
            sink.data("<");
            i = lt + 1;
        }
    }
}

// White space as Python-era text tools strip it: ASCII white space, the
// information separators, NEL, NBSP and the Unicode space characters.
std::size_t white_space_length_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
    static constexpr std::string_view multi[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                 "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                                 "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
                                                 "\u3000"};
    for (std::string_view m : multi) {
        if (s.substr(i, m.size()) == m) return m.size();
    }
    return 0;
}

std::string_view strip(std::string_view s) {
    for (;;) {
        if (s.empty()) return s;
        const std::size_t n = white_space_length_at(s, 0);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        bool removed = false;
        // Candidates end at the last byte: try each length of sequence.
        for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
            const std::size_t at = s.size() - n;
            if (white_space_length_at(s, at) == n) {
                s.remove_suffix(n);
                removed = true;
                break;
            }
        }
        if (!removed) break;
    }
    return s;
}

}  // namespace

std::string plain_to_html(std::string_view text, std::string_view title) {
    std::size_t size = 0;
    html_page(text, title, [&size](std::string_view piece) { size += piece.size(); });
    std::string page;
    page.reserve(size);
    html_page(text, title, [&page](std::string_view piece) { page.append(piece); });
    return page;
}

std::string html_to_plain(std::string_view source) {
    TextCollector collector;
    // The text is rarely longer than its source: reserved once, it is
    // seldom copied to grow, and untouched reserved pages cost nothing.
    collector.text().reserve(source.size());
    tokenize(source, collector);
    std::string& text = collector.text();
    // Runs of three or more line breaks become two, in place and in runs.
    // References were decoded once, in the character data: decoding again
    // would turn a written "&lt;" into "<".
    char* const bytes = text.data();
    const std::size_t size = text.size();
    std::size_t kept = 0;
    std::size_t at = 0;
    while (at < size) {
        const void* found = std::memchr(bytes + at, '\n', size - at);
        const std::size_t line_end = found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        if (kept != at) std::memmove(bytes + kept, bytes + at, line_end - at);
        kept += line_end - at;
        at = line_end;
        std::size_t breaks = 0;
        while (at < size && bytes[at] == '\n') {
            ++breaks;
            ++at;
        }
        breaks = std::min<std::size_t>(breaks, 2);
        std::memset(bytes + kept, '\n', breaks);
        kept += breaks;
    }
    text.resize(kept);
    const std::string_view stripped = strip(text);
    const auto offset = static_cast<std::size_t>(stripped.data() - text.data());
    text.resize(offset + stripped.size());
    text.erase(0, offset);
    // Mostly markup: give back what the reservation did not need.
    if (text.capacity() / 2 > text.size()) text.shrink_to_fit();
    return std::move(text);
}

}  // namespace kestrova
