// The spell checker in both modes: the word pattern, the ignore rules, the
// fallback list with its suffixes and suggestions, Hunspell where Debian's
// dictionary is installed, and the personal dictionary file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data_boundary/json_codec.h"
#include "spellcheck/fallback_words.h"
#include "spellcheck/spell_service.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace kestrova::spellcheck {
namespace {

namespace fs = std::filesystem;
using kestrova::test::put_file;
using kestrova::test::slurp;

// Every test gets a fresh dir_ from TempDirTest. The service options are, in order: the personal
// dictionary path, a word list, a Hunspell .aff file and a .dic file, and fallback() leaves the
// last three empty.
class Spelling : public kestrova::test::TempDirTest {
protected:
    // The built-in list alone: no word list, no Hunspell.
    SpellService fallback() const { return SpellService({dir_ / "personal_dictionary.json", {}, {}, {}}); }
    // The same path fallback() passes, so services built in one test share a single personal
    // dictionary file.
    fs::path personal() const { return dir_ / "personal_dictionary.json"; }
};

// A word is a run of ASCII letters joined by inner straight or curly apostrophes. Any other
// character splits or ends it: the non-ASCII ï splits "naïve" into "na" and "ve", the underscore
// and hyphen split their words, the digit is dropped from "9lives", and apostrophes at either end
// are left out.
TEST(WordPattern, LettersWithApostrophesMakeOneWord) {
    const std::u16string text = u"don't O\u2019Neil na\u00efve snake_case x-ray 9lives end' 'start";
    std::vector<std::u16string> words;
    for (const WordMatch& m : word_matches(text)) words.push_back(text.substr(m.start, m.end - m.start));
    const std::vector<std::u16string> expected = {u"don't", u"O\u2019Neil", u"na",  u"ve",  u"snake", u"case",
                                                  u"x",     u"ray",          u"lives", u"end", u"start"};
    EXPECT_EQ(words, expected);
    // The word under a position inside "don’t" is the whole word, not "don".
    const std::u16string curly = u"I don\u2019t know";
    const auto at = word_at(curly, 4);
    ASSERT_TRUE(at);
    EXPECT_EQ(curly.substr(at->start, at->end - at->start), u"don\u2019t");
    // Position 2 is the second of two spaces, so no word lies under it.
    EXPECT_FALSE(word_at(u"I  know", 2));
}

TEST(BuiltInList, HoldsTheWholeList) {
    // 399 entries, sorted and with no repeats. dictionary_size() in fallback mode reports the same
    // count.
    EXPECT_EQ(FALLBACK_WORDS.size(), 399u);
    EXPECT_TRUE(std::is_sorted(FALLBACK_WORDS.begin(), FALLBACK_WORDS.end()));
    EXPECT_TRUE(std::adjacent_find(FALLBACK_WORDS.begin(), FALLBACK_WORDS.end()) == FALLBACK_WORDS.end());
}

TEST_F(Spelling, FallbackModeRules) {
    const SpellService service = fallback();
    EXPECT_FALSE(service.suggester_mode());
    EXPECT_EQ(service.engine_name(), "Built-in fallback dictionary");
    EXPECT_EQ(service.dictionary_size(), 399u);
    // normalize trims spaces, strips leading and trailing apostrophes and hyphens (curly ones too,
    // as UTF-8) and lower-cases the rest.
    EXPECT_EQ(SpellService::normalize("  'Hello-'  "), "hello");
    EXPECT_EQ(SpellService::normalize("\xE2\x80\x99quoted\xE2\x80\x99"), "quoted");
    // The cases show that all-capital words pass but mixed case ("Html") does not. Single letters
    // pass, "https", "http" and "www" pass while "httpd" does not, and words with digits pass.
    // Inflected forms such as "makes" and "editing" are accepted. "cat" is absent from the
    // built-in list.
    const struct {
        const char* word;
        bool correct;
    } cases[] = {
        {"HTML", true},  {"NASA", true},     {"Html", false},     {"I", true},        {"a", true},
        {"x", true},     {"https", true},    {"http", true},      {"www", true},      {"httpd", false},
        {"abc123", true}, {"makes", true},   {"documents", true}, {"editing", true},  {"zzzz", false},
        {"cat", false},  {"Document", true}, {"settings", true},  {"clouds", true},   {"wrod", false},
    };
    for (const auto& c : cases) EXPECT_EQ(service.is_correct(c.word), c.correct) << c.word;
    // "Teh" and "teh" collapse into one entry that keeps the first spelling seen. "TEHX" is absent
    // because all-capital words pass.
    EXPECT_EQ(unique_misspelled_words(u"Teh file, teh folder, TEHX", service), std::vector<std::string>{"Teh"});
    // Offsets are UTF-16 indexes: "zzzz" spans 2 to 6 and "qqq" 13 to 16. "é" matches no word, so
    // it is not reported.
    const std::vector<Misspelling> found = service.misspellings(u"A zzzz and \u00e9 qqq.");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (Misspelling{"zzzz", 2, 6}));
    EXPECT_EQ(found[1], (Misspelling{"qqq", 13, 16}));
}

TEST_F(Spelling, FallbackSuggestionsComeFromThePool) {
    const SpellService service = fallback();
    // Suggestions come from the built-in list. The second argument caps the count, a capitalised
    // input still gets lower-case suggestions, and input that normalises to nothing gets none.
    EXPECT_EQ(service.suggestions("wrod"), (std::vector<std::string>{"word", "who"}));
    EXPECT_EQ(service.suggestions("Wrod", 1), std::vector<std::string>{"word"});
    EXPECT_TRUE(service.suggestions("").empty());
    EXPECT_TRUE(service.suggestions("'-'").empty());
    // Edit distance by insertions, deletions and substitutions. For "kitten" to "sitting" that is
    // two substitutions and one insertion, 3.
    EXPECT_EQ(SpellService::distance("kitten", "sitting"), 3u);
    EXPECT_EQ(SpellService::distance("", "abc"), 3u);
    // "été" against "ete" is two substitutions of whole characters. Counting UTF-8 bytes would
    // give a larger number.
    EXPECT_EQ(SpellService::distance("\xC3\xA9t\xC3\xA9", "ete"), 2u) << "counted in characters";
}

TEST_F(Spelling, TheShippedWordListExtendsTheFallback) {
    // Lines are trimmed and lower-cased, and blank lines and CRLF endings are tolerated. "Cat"
    // therefore admits "cats", and the size grows by two to 401.
    put_file(dir_ / "words.txt", "  Cat \n\ndog\r\n");
    const SpellService with_list({personal(), dir_ / "words.txt", {}, {}});
    EXPECT_TRUE(with_list.is_correct("cats"));
    EXPECT_TRUE(with_list.is_correct("dog"));
    EXPECT_EQ(with_list.dictionary_size(), 401u);
    // Not UTF-8, or beyond its bound: skipped whole.
    put_file(dir_ / "bad.txt", "cat\n\xFF\n");
    EXPECT_FALSE(SpellService({personal(), dir_ / "bad.txt", {}, {}}).is_correct("cat"));
    // Four bytes plus WORD_LIST_LIMIT letters exceeds the limit, so the list is skipped.
    put_file(dir_ / "big.txt", "cat\n" + std::string(WORD_LIST_LIMIT, 'a'));
    EXPECT_FALSE(SpellService({personal(), dir_ / "big.txt", {}, {}}).is_correct("cat"));
    // The program's own list reads.
    const SpellService shipped({personal(), fs::path(KESTROVA_ASSETS) / "english_words.txt", {}, {}});
    EXPECT_TRUE(shipped.is_correct("elephant"));
    EXPECT_GT(shipped.dictionary_size(), 10000u);
}

TEST_F(Spelling, PersonalDictionaryFile) {
    SpellService service = fallback();
    // The generation changes on each add, so callers can tell that the personal words moved.
    const auto generation = service.personal_generation();
    service.add_personal("Zorblat");
    // The file holds the normalised word as a pretty-printed JSON array.
    EXPECT_EQ(slurp(personal()), json_dumps_pretty(json::Value(json::Array{json::Value("zorblat")})));
    EXPECT_NE(service.personal_generation(), generation);
    EXPECT_TRUE(service.is_correct("zorblat"));
    service.add_personal("beta");
    service.add_personal("alpha");
    // A blank word adds nothing. The file is compared after a sorted compact dump, so the order in
    // which words are written is not part of the rule.
    service.add_personal("  ");
    const std::string written = slurp(personal());
    EXPECT_EQ(json_dumps_compact_sorted(strict_json_loads(written)), R"(["alpha","beta","zorblat"])");
    // Removing a word that is absent leaves the file byte for byte as it was.
    service.remove_personal("gamma");
    EXPECT_EQ(slurp(personal()), written);
    // Read back: trimmed, lower-cased, non-text elements turned into text.
    put_file(personal(), R"([" Kestrel ", 42, "", "beta"])");
    const SpellService reread = fallback();
    EXPECT_EQ(reread.personal_words(), (std::set<std::string>{"42", "beta", "kestrel"}));
    EXPECT_EQ(reread.dictionary_size(), 402u);
}

TEST_F(Spelling, AnUnexpectedPersonalFileIsPreservedBeforeItIsOverwritten) {
    // A JSON object rather than an array loads as no words and is left on disk untouched.
    const std::string object = R"({"words": ["kept"]})";
    put_file(personal(), object);
    SpellService service = fallback();
    EXPECT_TRUE(service.personal_words().empty());
    EXPECT_EQ(slurp(personal()), object) << "loading never rewrites it";
    // The first write keeps a copy of the unexpected file somewhere under dir_, which the
    // recursive search finds by its bytes.
    service.add_personal("alpha");
    bool copied = false;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
        copied |= entry.is_regular_file() && entry.path() != personal() && slurp(entry.path()) == object;
    }
    EXPECT_TRUE(copied) << "a copy of the object was kept";
    EXPECT_EQ(json_dumps_compact_sorted(strict_json_loads(slurp(personal()))), R"(["alpha"])");

    // Without a place for the copy the file stays as it was.
    const fs::path blocked = dir_ / "blocked";
    fs::create_directories(blocked);
    put_file(blocked / "personal_dictionary.json", object);
    // A regular file named "Quarantine" stands where the copy's folder would be created. The write
    // then throws, the original stays, and the added word still counts in memory.
    put_file(blocked / "Quarantine", "a file where the quarantine folder would go");
    SpellService refused({blocked / "personal_dictionary.json", {}, {}, {}});
    EXPECT_THROW(refused.add_personal("beta"), PersonalDictionaryNotPreservedError);
    EXPECT_EQ(slurp(blocked / "personal_dictionary.json"), object);
    EXPECT_TRUE(refused.is_correct("beta")) << "the word is kept in memory";
}

TEST_F(Spelling, HunspellMode) {
    // default_hunspell_files fills in the dictionary paths. Without them the service stays in
    // fallback mode and the test is skipped.
    const SpellService service(default_hunspell_files({personal(), {}, {}, {}}));
    if (!service.suggester_mode()) GTEST_SKIP() << "Debian's hunspell-en-us is not installed (scripts/setup installs it)";
    EXPECT_EQ(service.engine_name(), "Hunspell en_US offline English dictionary");
    EXPECT_GT(service.dictionary_size(), 40000u);
    // Proper nouns and "I'm" are asked in their own case: written in lower
    // case they are misspellings, written properly they are not.
    const struct {
        const char* word;
        bool correct;
    } cases[] = {
        {"Paris", true}, {"paris", false},    {"I'm", true},  {"i'm", false},     {"I\xE2\x80\x99m", true},
        {"don't", true}, {"elephant", true}, {"wrod", false}, {"Zorblat", false}, {"HTML", true},
    };
    for (const auto& c : cases) EXPECT_EQ(service.is_correct(c.word), c.correct) << c.word;
    // Hunspell's candidates, nearest first, then shortest.
    const std::vector<std::string> suggested = service.suggestions("wrod");
    ASSERT_GE(suggested.size(), 2u);
    EXPECT_NE(std::find(suggested.begin(), suggested.end(), "word"), suggested.end());
    // The suggestions are ordered by non-decreasing edit distance from "wrod".
    for (std::size_t i = 1; i < suggested.size(); ++i) {
        EXPECT_LE(SpellService::distance("wrod", suggested[i - 1]), SpellService::distance("wrod", suggested[i]));
    }
    EXPECT_LE(service.suggestions("wrod", 3).size(), 3u);

    // A second service over the same file. Removing a personal word makes Hunspell's own "no"
    // apply again.
    SpellService personal_words(default_hunspell_files({personal(), {}, {}, {}}));
    personal_words.add_personal("Zorblat");
    EXPECT_TRUE(personal_words.is_correct("zorblat"));
    personal_words.remove_personal("zorblat");
    EXPECT_FALSE(personal_words.is_correct("zorblat"));
    // Hidden dictionary files: the fallback.
    EXPECT_FALSE(SpellService({personal(), {}, dir_ / "none.aff", dir_ / "none.dic"}).suggester_mode());
}

TEST_F(Spelling, TheSuggesterIsNotAskedAgainForWhatItAnswered) {
    SpellService service(default_hunspell_files({personal(), {}, {}, {}}));
    if (!service.suggester_mode()) GTEST_SKIP() << "Debian's hunspell-en-us is not installed (scripts/setup installs it)";
    // A word in lower case is asked once; one with capitals in both forms.
    const struct {
        const char* word;
        std::uint64_t queries;
    } checks[] = {{"wrod", 1}, {"Wrod", 2}, {"word", 1}, {"Paris", 2}, {"HTML", 0}};
    for (const auto& c : checks) {
        const auto before = service.engine_queries();
        (void)service.is_correct(c.word);
        EXPECT_EQ(service.engine_queries() - before, c.queries) << c.word;
    }

    // Three suggestion calls for "wrod" in either case and with any cap cost one query. The capped
    // answer is a prefix of the full one, so the full list is remembered and cut per call.
    const auto before = service.engine_queries();
    const auto all = service.suggestions("wrod");
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(service.suggestions("Wrod", 3), std::vector<std::string>(all.begin(), all.begin() + 3));
    EXPECT_EQ(service.suggestions("wrod", 100), all);
    EXPECT_EQ(service.engine_queries() - before, 1u);
    // A personal word can be a correction: what was remembered goes.
    service.add_personal("wrodd");
    const auto after = service.suggestions("wrod");
    EXPECT_EQ(service.engine_queries() - before, 2u);
    EXPECT_NE(std::find(after.begin(), after.end(), "wrodd"), after.end());
}

}  // namespace
}  // namespace kestrova::spellcheck
