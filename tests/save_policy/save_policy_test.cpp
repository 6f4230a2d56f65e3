// The save matrix, protection of imported originals and atomic document writes,
// on real files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "save_policy/save_policy.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Each test works on real files inside the fixture's folder dir_.
class SavePolicyFiles : public kestrova::test::TempDirTest {};

// The refusal's message ("" when accepted); its kind goes to `kind` when given.
std::string refusal(const std::function<void()>& action, std::string* kind = nullptr) {
    // The pointer is captured by value. kind is written only when the action throws
    // SavePolicyError, so callers must start it empty themselves.
    return test::error_of<SavePolicyError>(action, [kind](const SavePolicyError& e) {
        if (kind) *kind = std::string(e.kind());
        return std::string(e.what());
    });
}

TEST_F(SavePolicyFiles, TheMatrixDecidesWhatEachModuleWrites) {
    // One row: the module, a file name inside dir_, whether export-only formats may pass, the
    // expected message, and the expected error kind.
    struct Case {
        std::string module;
        std::string name;
        bool allow_export_only;
        std::string expected;  // empty: accepted
        std::string kind;
    };
    // The text appended to every import-only refusal.
    const std::string import_only = " Choose a Kestrova-native or supported export format instead.";
    // Traced from the rows: extensions match in any letter case (notes.TXT, pic.SVG). Only the
    // last extension counts (archive.tar.gz gives .gz). ".kdoc" has no extension, and "report."
    // has the extension "." Allowing export-only formats never rescues an import-only one. An
    // unknown module is refused with the base kind.
    const std::vector<Case> cases = {
        {"Writer", "a.kdoc", false, "", ""},
        {"Writer", "notes.TXT", false, "", ""},
        {"Writer", "page.htm", false, "", ""},
        {"Writer", "a.pdf", false, "Kestrova Writer cannot write .pdf.", "UnsupportedSaveFormatError"},
        {"Writer", "a.pdf", true, "", ""},
        {"Writer", "letter.odt", false, ".odt is import-only in Kestrova Writer." + import_only, "UnsupportedSaveFormatError"},
        {"Writer", "book.xls", true, ".xls is import-only in Kestrova Writer." + import_only, "UnsupportedSaveFormatError"},
        {"Writer", ".kdoc", false, "Kestrova Writer cannot write a file without an extension.", "UnsupportedSaveFormatError"},
        {"Writer", "report.", false, "Kestrova Writer cannot write ..", "UnsupportedSaveFormatError"},
        {"Writer", "archive.tar.gz", false, "Kestrova Writer cannot write .gz.", "UnsupportedSaveFormatError"},
        {"Sheets", "data.xlsx", false, "", ""},
        {"Sheets", "data.csv", false, "Kestrova Sheets cannot write .csv.", "UnsupportedSaveFormatError"},
        {"Sheets", "data.csv", true, "", ""},
        {"Sheets", "data.tsv", true, ".tsv is import-only in Kestrova Sheets." + import_only, "UnsupportedSaveFormatError"},
        {"Slides", "deck.pptx", false, "", ""},
        {"Slides", "deck.pdf", true, "Kestrova Slides cannot write .pdf.", "UnsupportedSaveFormatError"},
        {"Slides", "deck.key", false, ".key is import-only in Kestrova Slides." + import_only, "UnsupportedSaveFormatError"},
        {"Draw", "pic.kdraw", false, "", ""},
        {"Draw", "pic.SVG", true, "", ""},
        {"Draw", "pic.png", false, "Kestrova Draw cannot write .png.", "UnsupportedSaveFormatError"},
        {"Notes", "a.md", false, "Unknown save policy module: Notes", "SavePolicyError"},
    };
    for (const Case& c : cases) {
        std::string kind;
        // No imported source is passed, so only the format matrix and the flag decide.
        const std::string got = refusal([&] { validate_destination(c.module, dir_ / c.name, std::nullopt, c.allow_export_only); }, &kind);
        EXPECT_EQ(got, c.expected) << c.module << " " << c.name;
        // kind is compared only for refusals; on acceptance nothing writes it.
        if (!c.expected.empty()) {
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
    // Pins the size of the import-only list, so adding or dropping an extension must update this
    // count.
    EXPECT_EQ(IMPORT_ONLY_EXTENSIONS().size(), 36u);
}

TEST_F(SavePolicyFiles, TheImportedOriginalIsProtectedUnderEveryName) {
    const fs::path original = write(dir_ / "docs" / "Report.docx", "original");
    fs::create_symlink(original, dir_ / "link.docx");
    fs::create_hard_link(original, dir_ / "hard.docx");
    // A .docx file is not native to Writer, so it counts as an imported source.
    const auto source = imported_source_for("Writer", original);
    ASSERT_TRUE(source);
    const std::string protected_message =
        "The original imported file is protected. Choose a different filename or folder so Kestrova can save a new copy.";
    // Four spellings of one file: the path itself, a path through "..", a symbolic link and a hard
    // link. Each must be refused.
    for (const fs::path& destination : {original, dir_ / "docs" / ".." / "docs" / "Report.docx", dir_ / "link.docx",
                                        dir_ / "hard.docx"}) {
        std::string kind;
        EXPECT_EQ(refusal([&] { validate_destination("Writer", destination, source); }, &kind), protected_message)
            << destination;
        EXPECT_EQ(kind, "ImportedSourceProtectionError");
    }
    // Another name in the same folder is a new copy; letter case differs on this platform.
    EXPECT_EQ(validate_destination("Writer", dir_ / "docs" / "Report copy.docx", source), dir_ / "docs" / "Report copy.docx");
    EXPECT_NO_THROW(validate_destination("Writer", dir_ / "docs" / "report.docx", source));
    // None of the attempts may touch the original's bytes.
    EXPECT_EQ(slurp(original), "original");
}

TEST_F(SavePolicyFiles, ImportedSourcesAreEveryNonNativeFile) {
    // A native file, or no file at all, has no imported source to protect.
    EXPECT_FALSE(imported_source_for("Writer", dir_ / "a.kdoc"));
    EXPECT_FALSE(imported_source_for("Writer", std::nullopt));
    EXPECT_EQ(imported_source_for("Writer", dir_ / "a.docx"), dir_ / "a.docx");
    // The returned path is normalized: x/.. is removed.
    EXPECT_EQ(imported_source_for("Writer", dir_ / "x" / ".." / "a.txt"), dir_ / "a.txt");
    // The returned path keeps the letter case it was given, while the native check ignores case.
    EXPECT_EQ(imported_source_for("Sheets", dir_ / "b.CSV"), dir_ / "b.CSV");
    EXPECT_TRUE(is_native_path("Sheets", dir_ / "b.KSHEET"));
}

TEST_F(SavePolicyFiles, AFolderIsNoDestination) {
    fs::create_directories(dir_ / "out.kdoc");
    // A folder named like a native document is still refused as a destination.
    EXPECT_EQ(refusal([&] { validate_destination("Writer", dir_ / "out.kdoc"); }),
              "The selected destination is a folder, not a file.");
    // The format check comes first.
    fs::create_directories(dir_ / "out.odt");
    // A folder with an import-only extension gets the format message, which shows that the format
    // check runs before the folder check.
    EXPECT_NE(refusal([&] { validate_destination("Writer", dir_ / "out.odt"); }).find("import-only"), std::string::npos);
}

TEST_F(SavePolicyFiles, WritesReplaceTheDestinationInOneStep) {
    const fs::path destination = write(dir_ / "report.docx", "old");
    fs::path seen_temp;
    // The "." in the path must not leak into the result or into the temporary file's folder.
    const fs::path result = write_atomically(dir_ / "." / "report.docx", [&](const fs::path& temp) {
        seen_temp = temp;
        EXPECT_EQ(temp.parent_path(), dir_);
        // The temporary file sits in the destination's own folder, so the final rename stays on
        // one file system. Its name starts with a dot and keeps the extension.
        EXPECT_TRUE(temp.filename().string().starts_with(".report."));
        EXPECT_TRUE(temp.filename().string().ends_with(".tmp.docx"));
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << "new";
    });
    EXPECT_EQ(result, destination);
    EXPECT_EQ(slurp(destination), "new");
    // After success the temporary file is gone and the folder holds only the document.
    EXPECT_FALSE(fs::exists(seen_temp));
    EXPECT_EQ(names(), std::vector<std::string>{"report.docx"});

    // New documents get the user's ordinary permissions, not a private mode.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The missing folder sub is created on the way.
    write_atomically(dir_ / "sub" / "fresh.kdoc", [](const fs::path& temp) { std::ofstream(temp) << "{}"; });
    const auto perms = fs::status(dir_ / "sub" / "fresh.kdoc").permissions();
    // With a mask of 022 the new file gets 0666 & ~022, that is 0644.
    EXPECT_EQ(static_cast<unsigned>(perms), 0666u & ~static_cast<unsigned>(mask));
}

TEST_F(SavePolicyFiles, FailedWritesLeaveTheOldFileAndNoTemporaryFile) {
    const fs::path destination = write(dir_ / "book.xlsx", "old bytes");
    // The callback's own exception propagates to the caller unchanged.
    EXPECT_THROW(write_atomically(destination,
                                  [](const fs::path& temp) {
                                      std::ofstream(temp, std::ios::binary) << "half";
                                      throw std::runtime_error("disk full");
                                  }),
                 std::runtime_error);
    // A callback that leaves no temporary file is refused rather than treated as an empty save.
    EXPECT_EQ(refusal([&] { write_atomically(destination, [](const fs::path& temp) { fs::remove(temp); }); }),
              "The save operation did not produce an output file.");
    // A link planted at the temporary path is never renamed over the destination.
    write(dir_ / "elsewhere.txt", "planted");
    EXPECT_EQ(refusal([&] {
                  write_atomically(destination, [&](const fs::path& temp) {
                      fs::remove(temp);
                      fs::create_symlink(dir_ / "elsewhere.txt", temp);
                  });
              }),
              "The save operation did not produce an output file.");
    // After all three failures the old bytes remain, the destination is not a link, and no
    // temporary file is left in the folder.
    EXPECT_EQ(slurp(destination), "old bytes");
    EXPECT_FALSE(fs::is_symlink(destination));
    EXPECT_EQ(names(), (std::vector<std::string>{"book.xlsx", "elsewhere.txt"}));
}

TEST_F(SavePolicyFiles, LongNamesStillGetATemporaryFile) {
    // 240 bytes of name: the temporary name is shortened, not refused.
    const std::string stem(235, 'x');
    const fs::path destination = dir_ / (stem + ".kdoc");
    EXPECT_EQ(write_atomically(destination, [](const fs::path& temp) { std::ofstream(temp) << "{}"; }), destination);
    EXPECT_EQ(slurp(destination), "{}");
    // A name the file system cannot hold is refused before anything is written.
    EXPECT_EQ(refusal([&] { write_atomically(dir_ / (std::string(260, 'y') + ".kdoc"), [](const fs::path&) {}); }),
              "The file name is too long for this file system.");
    // Only the 240-byte document exists, so the refused save left nothing behind.
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(SavePolicyFiles, SameFileIdentityComparesFilesNotSpellings) {
    const fs::path a = write(dir_ / "a.kdoc", "x");
    fs::create_hard_link(a, dir_ / "b.kdoc");
    // Hard links are one file under two names.
    EXPECT_TRUE(same_file_identity(a, dir_ / "b.kdoc"));
    // Neither path exists; they still match because they are the same after normalization.
    EXPECT_TRUE(same_file_identity(dir_ / "missing" / ".." / "c.kdoc", dir_ / "c.kdoc"));
    // A.kdoc does not exist, so it differs from a.kdoc here even though only the letter case
    // differs.
    EXPECT_FALSE(same_file_identity(a, dir_ / "A.kdoc"));
    EXPECT_FALSE(same_file_identity(dir_ / "c.kdoc", dir_ / "d.kdoc"));
}

}  // namespace
}  // namespace kestrova
