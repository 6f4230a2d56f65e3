/*
 * Finds and corrects misspelled words in UTF-16 text. word_matches splits the text into
 * ASCII-letter words joined by apostrophes, and misspellings turns each match into UTF-8 and asks
 * is_correct. is_correct normalizes the word, lets ignored words pass, then asks Hunspell when
 * both dictionary files loaded, or else the built-in list plus an optional word list, with one
 * suffix stripped. The personal words are shared by every path: each change goes into the set and
 * into Hunspell, clears the suggestion cache and rewrites the JSON file. Suggestions are ranked by
 * edit distance over code points and cached per normalized word.
 */
#include "spellcheck/spell_service.h"

#include <hunspell.hxx>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "data_boundary/json.h"
#include "data_boundary/text.h"
#include "data_boundary/json_codec.h"
#include "spellcheck/fallback_words.h"

namespace kestrova::spellcheck {

namespace fs = std::filesystem;

namespace {

constexpr char16_t RIGHT_QUOTE = u'\u2019';
constexpr std::string_view RIGHT_QUOTE_UTF8 = "\xE2\x80\x99";
// Used only without Hunspell: one suffix is cut and the stem looked up, so "checking" passes
// through "check" and "editors" through "editor".
constexpr std::array<std::string_view, 11> SUFFIXES = {"s", "es", "ed", "ing", "ly", "er", "ers", "est", "ment", "tion", "ions"};

// Only ASCII letters form words, so an accented letter ends a word and starts no new one.
bool ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool apostrophe(char16_t c) { return c == u'\'' || c == RIGHT_QUOTE; }

// Decodes UTF-8 from the lead byte alone and clamps the length at the end of the text, so a
// cut-off sequence still gives one value; for example, bytes C3 A9 give (0xC3 & 0x1F) << 6 | 0x29
// = 0xE9.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        char32_t value = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(value);
        i += length;
    }
    return out;
}

// Works one UTF-16 unit at a time; no surrogate pairs are combined.
std::string utf8_of(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == RIGHT_QUOTE) {
            out += RIGHT_QUOTE_UTF8;
        } else {
            // Word matches hold only ASCII letters and the two apostrophes.
            out += '?';
        }
    }
    return out;
}

bool has_digit(std::string_view v) {
    return std::any_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs at least two code points, no lower-case ASCII letter and at least one capital: "NASA" and
// "A1" count, "A" does not.
bool all_capitals(std::string_view word) {
    if (code_points(word).size() < 2) return false;
    bool cased = false;
    for (char c : word) {
        if (c >= 'a' && c <= 'z') return false;
        if (c >= 'A' && c <= 'Z') cased = true;
    }
    return cased;
}

bool web_address(std::string_view v) {
    for (std::string_view prefix : {"https", "http", "www"}) {
        if (!v.starts_with(prefix)) continue;
        if (v.size() == prefix.size()) return true;
        const char next = v[prefix.size()];
        const bool word_char = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') ||
                               next == '_' || static_cast<unsigned char>(next) >= 0x80;
        if (!word_char) return true;
    }
    return false;
}

// Hunspell reads the right single quotation mark as an apostrophe through
// its input conversion; the straight one is what its word list holds.
std::string for_hunspell(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    while (!word.empty()) {
        if (word.starts_with(RIGHT_QUOTE_UTF8)) {
            out += '\'';
            word.remove_prefix(RIGHT_QUOTE_UTF8.size());
        } else {
            out += word.front();
            word.remove_prefix(1);
        }
    }
    return out;
}

// Counts code points, not bytes, so lengths and gaps in the ranking treat a multi-byte letter as
// one.
std::size_t count_of(std::string_view text) { return code_points(text).size(); }

}  // namespace

// Holds the Hunspell instance built from the affix and dictionary paths; the service keeps it only
// when construction succeeded.
class SpellService::Engine {
public:
    Engine(const fs::path& aff, const fs::path& dic) : hunspell_(aff.c_str(), dic.c_str()) {}
    Hunspell hunspell_;
};

// Fills in only the paths that were not given; given ones stay as they are.
SpellPaths default_hunspell_files(SpellPaths paths) {
    if (!paths.hunspell_aff) paths.hunspell_aff = "/usr/share/hunspell/en_US.aff";
    if (!paths.hunspell_dic) paths.hunspell_dic = "/usr/share/hunspell/en_US.dic";
    return paths;
}

// Ends are exclusive UTF-16 offsets; "don't-stop" gives [0,5) and [6,10), and a trailing
// apostrophe as in "dogs'" is left out because no letter follows it.
std::vector<WordMatch> word_matches(std::u16string_view text) {
    std::vector<WordMatch> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!ascii_letter(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && ascii_letter(text[i])) ++i;
        // Groups of one apostrophe and letters continue the word.
        while (i + 1 < text.size() && apostrophe(text[i]) && ascii_letter(text[i + 1])) {
            ++i;
            while (i < text.size() && ascii_letter(text[i])) ++i;
        }
        out.push_back({start, i});
    }
    return out;
}

// Because the test uses position <= m.end, a caret right after the last letter still finds the
// word.
std::optional<WordMatch> word_at(std::u16string_view text, std::size_t position) {
    // A word cannot cross a line break: look only at the line around the position.
    const std::size_t limit = std::min(position, text.size());
    std::size_t line = limit;
    while (line > 0 && text[line - 1] != u'\n' && text[line - 1] != u'\u2029') --line;
    std::size_t line_end = limit;
    while (line_end < text.size() && text[line_end] != u'\n' && text[line_end] != u'\u2029') ++line_end;
    // Matches are found in the line alone, then shifted back to offsets in the whole text.
    for (WordMatch m : word_matches(text.substr(line, line_end - line))) {
        m.start += line;
        m.end += line;
        if (m.start <= position && position <= m.end) return m;
    }
    return std::nullopt;
}

// The personal words are loaded before the engine is built so each can be added to Hunspell as it
// starts.
SpellService::SpellService(SpellPaths paths) : paths_(std::move(paths)) {
    for (std::string_view word : FALLBACK_WORDS) fallback_.emplace(word);
    if (paths_.word_list) {
        try {
            // The whole list is dropped when it is not valid UTF-8; within it, each line is
            // trimmed and lower-cased and blank lines are skipped.
            const std::string bytes = read_bounded(*paths_.word_list, WORD_LIST_LIMIT);
            if (is_valid_utf8(bytes)) {
                std::string_view rest = bytes;
                while (!rest.empty()) {
                    const std::size_t newline = rest.find('\n');
                    const std::string_view line = text::trim_ascii_space(rest.substr(0, newline));
                    if (!line.empty()) fallback_.insert(text::ascii_lower(line));
                    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
                }
            }
        } catch (const std::exception&) {
            // A missing or unreadable list leaves the built-in words alone.
        }
    }

    const JsonLoadResult loaded = load_json_or_default(paths_.personal, [] { return json::Value(json::Array{}); });
    if (loaded.value.is_array()) {
        for (const json::Value& element : loaded.value.as_array()) {
            // Non-string elements are kept as their compact JSON text, so a number such as 42
            // becomes the entry "42".
            std::string text = element.is_string() ? element.as_string() : json_dumps_compact_sorted(element);
            text = text::ascii_lower(text::trim_ascii_space(text));
            if (!text.empty()) personal_.insert(std::move(text));
        }
    } else if (!loaded.error) {
        // A valid file of another shape: kept aside before the first write.
        personal_root_replaced_ = true;
    }

    try {
        // Hunspell is used only when both paths name regular files; any exception leaves engine_
        // empty and the fallback list in use.
        if (paths_.hunspell_aff && paths_.hunspell_dic && fs::is_regular_file(*paths_.hunspell_aff) &&
            fs::is_regular_file(*paths_.hunspell_dic)) {
            auto engine = std::make_unique<Engine>(*paths_.hunspell_aff, *paths_.hunspell_dic);
            for (const std::string& word : personal_) engine->hunspell_.add(word);
            // The dictionary's first line counts its entries.
            std::ifstream dic(*paths_.hunspell_dic);
            std::string head;
            std::getline(dic, head);
            std::size_t words = 0;
            // If the first line is not a number, from_chars leaves words at zero.
            std::from_chars(head.data(), head.data() + head.size(), words);
            engine_words_ = words;
            engine_ = std::move(engine);
            engine_name_ = std::string(HUNSPELL_ENGINE_NAME);
        }
    } catch (const std::exception&) {
        engine_.reset();
    }
}

SpellService::~SpellService() = default;

// With Hunspell this is its stated entry count; otherwise the two sets are summed, so a word in
// both counts twice.
std::size_t SpellService::dictionary_size() const {
    return engine_ ? engine_words_ : fallback_.size() + personal_.size();
}

// Strips straight and right apostrophes, hyphens and spaces from both ends, then lower-cases
// ASCII: "'Hello-'" becomes "hello".
std::string SpellService::normalize(std::string_view word) {
    const auto trimmed_front = [&] {
        for (;;) {
            if (!word.empty() && (word.front() == '\'' || word.front() == '-' || word.front() == ' ')) {
                word.remove_prefix(1);
            } else if (word.starts_with(RIGHT_QUOTE_UTF8)) {
                word.remove_prefix(RIGHT_QUOTE_UTF8.size());
            } else {
                return;
            }
        }
    };
    const auto trimmed_back = [&] {
        for (;;) {
            if (!word.empty() && (word.back() == '\'' || word.back() == '-' || word.back() == ' ')) {
                word.remove_suffix(1);
            } else if (word.ends_with(RIGHT_QUOTE_UTF8)) {
                word.remove_suffix(RIGHT_QUOTE_UTF8.size());
            } else {
                return;
            }
        }
    };
    trimmed_front();
    trimmed_back();
    return text::ascii_lower(word);
}

bool SpellService::should_ignore(std::string_view word) const {
    return ignored(word, normalize(word));
}

// all_capitals gets the raw word because v is already lower-cased; every other test uses v.
bool SpellService::ignored(std::string_view word, const std::string& v) const {
    return count_of(v) < 2 || personal_.contains(v) || has_digit(v) || all_capitals(word) || web_address(v);
}

bool SpellService::is_correct(std::string_view word) const {
    const std::string v = normalize(word);
    if (ignored(word, v)) return true;
    if (engine_) {
        Hunspell& h = engine_->hunspell_;
        const std::string lower = for_hunspell(v);
        ++engine_queries_;
        // The normalized form is asked first; the word as written is asked only when it differs,
        // so "Paris" may pass in its own case after "paris" fails.
        if (h.spell(lower)) return true;
        // Proper nouns and "I'm" are known only in their own case: either
        // form will do. A word written in lower case was just asked.
        const std::string own = for_hunspell(word);
        if (own == lower) return false;
        ++engine_queries_;
        return h.spell(own);
    }
    if (fallback_.contains(v)) return true;
    for (std::string_view suffix : SUFFIXES) {
        // The size test keeps the stem non-empty, so "s" alone never matches the empty stem.
        if (v.size() > suffix.size() && v.ends_with(suffix) && fallback_.contains(v.substr(0, v.size() - suffix.size()))) {
            return true;
        }
    }
    return false;
}

std::vector<Misspelling> SpellService::misspellings(std::u16string_view text) const {
    std::vector<Misspelling> out;
    for (const WordMatch& m : word_matches(text)) {
        std::string word = utf8_of(text.substr(m.start, m.end - m.start));
        // start and end stay UTF-16 offsets into the text, while the word is UTF-8 with '?' for
        // other non-ASCII units.
        if (!is_correct(word)) out.push_back({std::move(word), m.start, m.end});
    }
    return out;
}

std::vector<std::string> SpellService::suggestions(std::string_view word, std::size_t limit) const {
    const std::string v = normalize(word);
    // A word that normalizes to nothing, or a zero limit, returns nothing and is never cached.
    if (v.empty() || limit == 0) return {};
    auto known = suggested_.find(v);
    if (known == suggested_.end()) {
        // Bounded: a long session asks about many words.
        constexpr std::size_t REMEMBERED = 512;
        // At 512 cached words the whole cache is emptied, not one entry, so the next word starts
        // it afresh.
        if (suggested_.size() >= REMEMBERED) suggested_.clear();
        known = suggested_.emplace(v, ranked_suggestions(v)).first;
    }
    const auto& all = known->second;
    return {all.begin(), all.begin() + std::ptrdiff_t(std::min(limit, all.size()))};
}

// Sorts by distance, then by the second field, then alphabetically. With Hunspell the second field
// is the candidate's length and duplicate candidates are dropped; without it, it is the length
// gap, and only fallback words with the same first byte, a gap of at most 2 and a distance of at
// most 2 are kept.
std::vector<std::string> SpellService::ranked_suggestions(const std::string& v) const {
    struct Ranked {
        std::size_t distance;
        std::size_t second;
        std::string text;
    };
    std::vector<Ranked> ranked;
    const std::size_t length = count_of(v);
    if (engine_) {
        std::set<std::string> seen;
        ++engine_queries_;
        for (std::string& candidate : engine_->hunspell_.suggest(for_hunspell(v))) {
            if (candidate.empty() || !seen.insert(candidate).second) continue;
            ranked.push_back({distance(v, candidate), count_of(candidate), std::move(candidate)});
        }
    } else {
        for (const std::string& candidate : fallback_) {
            // The caller only asks with a non-empty v, so v.front() is valid here.
            if (candidate.empty() || candidate.front() != v.front()) continue;
            const std::size_t other = count_of(candidate);
            const std::size_t gap = other > length ? other - length : length - other;
            if (gap > 2) continue;
            const std::size_t d = distance(v, candidate);
            if (d <= 2) ranked.push_back({d, gap, candidate});
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return std::tie(a.distance, a.second, a.text) < std::tie(b.distance, b.second, b.text);
    });
    std::vector<std::string> out;
    out.reserve(ranked.size());
    for (Ranked& entry : ranked) out.push_back(std::move(entry.text));
    return out;
}

// The in-memory set and Hunspell change before the file is written, so if write_personal throws,
// the word still counts for the rest of the session.
void SpellService::add_personal(std::string_view word) {
    const std::string v = normalize(word);
    if (v.empty()) return;
    personal_.insert(v);
    personal_changed();
    if (engine_) engine_->hunspell_.add(v);
    write_personal();
}

// The file is rewritten even when the word was not in the set.
void SpellService::remove_personal(std::string_view word) {
    const std::string v = normalize(word);
    if (personal_.erase(v) > 0) {
        personal_changed();
        // Hunspell was told of the word when it was added: it must forget it too.
        if (engine_) engine_->hunspell_.remove(v);
    }
    write_personal();
}

// Cached suggestions can depend on the personal words through Hunspell, so every change to the set
// drops them all and advances generation_.
void SpellService::personal_changed() {
    ++generation_;
    suggested_.clear();
}

// If the copy fails, nothing is written and the flag stays set, so every later write tries to keep
// the copy again before overwriting.
void SpellService::write_personal() {
    if (personal_root_replaced_) {
        // The file holds something else the user may want: keep a copy first.
        std::optional<fs::path> copy;
        try {
            copy = quarantine_copy(paths_.personal, "unexpected_root");
        } catch (const std::exception&) {
        }
        if (!copy) {
            throw PersonalDictionaryNotPreservedError(
                "The personal dictionary file holds something other than a word list and could not be preserved; "
                "it was not overwritten.");
        }
        personal_root_replaced_ = false;
    }
    json::Array words;
    for (const std::string& w : personal_) words.emplace_back(w);
    atomic_write_json(paths_.personal, json::Value(std::move(words)), FileAccess::Private);
}

// Levenshtein distance in a single row: diagonal holds the previous row's value at j-1 before it
// is overwritten, so "cat" against "cut" gives 1.
std::size_t SpellService::distance(std::string_view left, std::string_view right) {
    const std::u32string a = code_points(left);
    const std::u32string b = code_points(right);
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> unique_misspelled_words(std::u16string_view text, const SpellService& service) {
    return unique_misspelled_words(service.misspellings(text));
}

// Duplicates are found case-insensitively; the first spelling seen is the one kept, in the order
// found.
std::vector<std::string> unique_misspelled_words(const std::vector<Misspelling>& found) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const Misspelling& m : found) {
        if (seen.insert(text::ascii_lower(m.word)).second) out.push_back(m.word);
    }
    return out;
}

}  // namespace kestrova::spellcheck
