// The formats against the real LibreOffice: its RTF and its plain text of the
// same document must give the same words, hand-made code-page files must
// read as LibreOffice reads them, and our RTF must read back in LibreOffice.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document_formats/document_formats.h"
#include "platform/platform.h"
#include "rtf_codec/rtf_codec.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Directory of the fixture files, given to the build as the macro KESTROVA_TEST_DATA.
const fs::path DATA = KESTROVA_TEST_DATA;

using kestrova::test::slurp;

// Drops a leading byte-order mark and splits on the six ASCII whitespace characters, so the
// comparisons ignore how line breaks and spacing differ between our reader and the soffice text
// export.
std::vector<std::string> words(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// One private directory serves the whole suite and holds the soffice profile, the converted files
// in out, and the log.
class LibreOffice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-lo-");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Runs headless soffice with a private profile; a first start can be slow.
    static void convert(const std::string& filter, const std::vector<fs::path>& inputs, const std::string& extra = "") {
        // KESTROVA_SOFFICE names the binary; without it the shell looks up soffice.
        const std::string soffice = kestrova::platform::env("KESTROVA_SOFFICE").value_or("soffice");
        // Each run is capped at 300 seconds by timeout and uses a profile inside the suite
        // directory.
        std::string command = "timeout 300 '" + soffice + "' -env:UserInstallation=file://" +
                              (dir_ / "profile").string() + " --headless --norestore " + extra + " --convert-to '" +
                              filter + "' --outdir '" + (dir_ / "out").string() + "'";
        for (const fs::path& input : inputs) command += " '" + input.string() + "'";
        command += " >'" + (dir_ / "soffice.log").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_EQ(status, 0) << command << "\n" << slurp(dir_ / "soffice.log");
        for (const fs::path& input : inputs) {
            // The output extension is the filter up to its first colon, so "txt:Text
            // (encoded):UTF8" gives "txt".
            const std::string ext = filter.substr(0, filter.find(':'));
            ASSERT_TRUE(fs::exists(dir_ / "out" / input.filename().replace_extension(ext)))
                << input << "\n" << slurp(dir_ / "soffice.log");
        }
    }
    static fs::path out(const std::string& name) { return dir_ / "out" / name; }

    static inline fs::path dir_;
};

// rtf_to_plain on soffice's RTF must give the same words as soffice's text export, each table cell
// followed by a tab and rows on separate lines.
TEST_F(LibreOffice, ItsRtfAndItsTextHaveTheSameWords) {
    const fs::path source = DATA / "peer_table.html";
    const std::string html_filter = "--infilter='HTML (StarWriter)'";
    convert("rtf", {source}, html_filter);
    convert("txt:Text (encoded):UTF8", {source}, html_filter);
    const std::string ours = kestrova::rtf_to_plain(slurp(out("peer_table.rtf")));
    const std::vector<std::string> expected = words(slurp(out("peer_table.txt")));
    EXPECT_EQ(words(ours), expected);
    // The table's cells stay apart and in order.
    EXPECT_NE(ours.find("eins\t\u010D\u0159\u017E\t\ngr\u00F6\u00DFer\t\u6771\u4EAC"), std::string::npos) << ours;
    ASSERT_GE(expected.size(), 10u);
    EXPECT_EQ(expected[1], "aus");
}

TEST_F(LibreOffice, CodePagesReadAsLibreOfficeReadsThem) {
    const std::vector<std::string> names = {"cp1252", "cp1251", "cp932"};
    std::vector<fs::path> inputs;
    for (const std::string& name : names) inputs.push_back(DATA / (name + ".rtf"));
    convert("txt:Text (encoded):UTF8", inputs);
    for (const std::string& name : names) {
        const std::string ours = kestrova::rtf_to_plain(slurp(DATA / (name + ".rtf")));
        std::string theirs = slurp(out(name + ".txt"));
        EXPECT_EQ(words(ours), words(theirs)) << name;
        // Non-empty words rule out two empty results comparing equal.
        EXPECT_FALSE(words(ours).empty()) << name;
    }
    EXPECT_EQ(words(kestrova::rtf_to_plain(slurp(DATA / "cp932.rtf"))).front(), "\u65E5\u672C\u8A9E");
}

// Characters outside the Basic Multilingual Plane, RTF's special characters, a tab and a blank
// line must come back exactly once a byte-order mark and trailing line ends are removed.
TEST_F(LibreOffice, ReadsOurRtfBack) {
    const std::string text =
        "Emoji \U0001F600 and music \U0001D11E, CJK \U00020000 extension B\n"
        "Braces {x} and back\\slash, caf\u00E9 \u20AC\tafter a tab\n\nLast paragraph \u0416";
    const fs::path rtf = dir_ / "ours.rtf";
    kestrova::write_text_document(kestrova::KestrovaDocument{"t", text, {}, {}, 1, {}}, rtf);
    convert("txt:Text (encoded):UTF8", {rtf});
    std::string theirs = slurp(out("ours.txt"));
    if (theirs.starts_with("\xEF\xBB\xBF")) theirs.erase(0, 3);
    while (theirs.ends_with("\n") || theirs.ends_with("\r")) theirs.pop_back();
    EXPECT_EQ(theirs, text);
}

}  // namespace
