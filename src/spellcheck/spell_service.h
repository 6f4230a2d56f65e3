#pragma once
// The Writer's offline English spell checker: the words of a text, which of
// them are misspelt, corrections, and the user's personal dictionary. With
// Hunspell and its English dictionary it asks Hunspell; without them it
// falls back to a built-in list, a shipped word list and suffix rules.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data_boundary/errors.h"

namespace kestrova::spellcheck {

inline constexpr std::string_view FALLBACK_ENGINE_NAME = "Built-in fallback dictionary";
inline constexpr std::string_view HUNSPELL_ENGINE_NAME = "Hunspell en_US offline English dictionary";
// The shipped word list is read up to this size; a larger file is skipped.
inline constexpr std::uint64_t WORD_LIST_LIMIT = 4 * 1024 * 1024;
inline constexpr std::size_t DEFAULT_SUGGESTIONS = 8;

// A personal dictionary that loaded with a root other than an array could
// not be preserved before being overwritten; the word stays in memory.
class PersonalDictionaryNotPreservedError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
    std::string_view kind() const noexcept override { return "PersonalDictionaryNotPreservedError"; }
};

// Where the service finds its files; none of them is looked up elsewhere.
struct SpellPaths {
    std::filesystem::path personal;                   // personal_dictionary.json in the profile
    std::optional<std::filesystem::path> word_list;   // english_words.txt shipped with the program
    // Hunspell's .aff and .dic; absent (or unusable) gives the fallback mode.
    std::optional<std::filesystem::path> hunspell_aff;
    std::optional<std::filesystem::path> hunspell_dic;
};

// Debian's US English dictionary, where the hunspell-en-us package puts it.
SpellPaths default_hunspell_files(SpellPaths paths);

// A misspelt word and where it stands, in UTF-16 code units from 0 (the
// positions of the Writer's text).
struct Misspelling {
    std::string word;  // UTF-8
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const Misspelling&) const = default;
};

// A match of the word pattern: ASCII letters, then groups of one apostrophe
// (' or ’) and ASCII letters.
struct WordMatch {
    std::size_t start = 0;
    std::size_t end = 0;
};
std::vector<WordMatch> word_matches(std::u16string_view text);
// The match that contains `position` (or ends right at it), if any.
std::optional<WordMatch> word_at(std::u16string_view text, std::size_t position);

class SpellService {
public:
    explicit SpellService(SpellPaths paths);
    ~SpellService();
    SpellService(const SpellService&) = delete;
    SpellService& operator=(const SpellService&) = delete;

    bool suggester_mode() const { return engine_ != nullptr; }
    const std::string& engine_name() const { return engine_name_; }
    std::size_t dictionary_size() const;

    // Trims ' ’ - and spaces from both ends and lower-cases.
    static std::string normalize(std::string_view word);
    bool should_ignore(std::string_view word) const;
    bool is_correct(std::string_view word) const;
    std::vector<Misspelling> misspellings(std::u16string_view text) const;
    std::vector<std::string> suggestions(std::string_view word, std::size_t limit = DEFAULT_SUGGESTIONS) const;

    // Each rewrites the personal dictionary file at once; a write failure is
    // thrown after the set in memory changed.
    void add_personal(std::string_view word);
    void remove_personal(std::string_view word);
    const std::set<std::string>& personal_words() const { return personal_; }
    // Changes whenever the personal words change: callers that cache
    // results per text drop them when it moves.
    std::uint64_t personal_generation() const { return generation_; }
    // How many times the suggester was asked (word checks and suggestion
    // runs): the work that the service spares shows here.
    std::uint64_t engine_queries() const { return engine_queries_; }

    // Levenshtein distance over code points.
    static std::size_t distance(std::string_view left, std::string_view right);

private:
    class Engine;
    void write_personal();
    bool ignored(std::string_view word, const std::string& normalized) const;
    // Every correction of a normalised word, best first.
    std::vector<std::string> ranked_suggestions(const std::string& normalized) const;
    void personal_changed();

    SpellPaths paths_;
    std::unordered_set<std::string> fallback_;
    std::set<std::string> personal_;
    std::unique_ptr<Engine> engine_;
    std::string engine_name_{FALLBACK_ENGINE_NAME};
    std::size_t engine_words_ = 0;
    std::uint64_t generation_ = 0;
    // The ranked corrections of each normalised word asked for: the same word
    // is often asked again (the next-error status, then its menu; "Teh" and
    // "teh"), and the suggester takes tens of milliseconds a word. Dropped
    // when the personal words change, as the suggester knows those too.
    mutable std::unordered_map<std::string, std::vector<std::string>> suggested_;
    mutable std::uint64_t engine_queries_ = 0;
    bool personal_root_replaced_ = false;  // loaded with a root that is not an array, not yet preserved
};

// The misspelt words of a text, each once (by its lower-case form), as first written.
std::vector<std::string> unique_misspelled_words(std::u16string_view text, const SpellService& service);
// The same from a text's misspellings, already found, in text order.
std::vector<std::string> unique_misspelled_words(const std::vector<Misspelling>& found);

}  // namespace kestrova::spellcheck
