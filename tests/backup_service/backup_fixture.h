/*
 * Gives each test a scratch folder of its own, a profile path under it, and helpers to read and
 * write whole files, snapshot a directory tree, and read every member of a zip archive. The
 * helpers return plain maps from relative path or member name to bytes, so tests compare folders
 * and archives with ==. SetUp must run before make_profile or tool, since both use dir_, local_
 * and profile_. TearDown calls reopen_profile_writes and then deletes the scratch folder, ignoring
 * errors.
 */
#pragma once
// Scratch folders in the build tree, small profile trees, archive reading
// with libzip, and running kestrova-backup in a child process.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>

#include "data_boundary/write_gate.h"
#include "platform/platform.h"

namespace kestrova_backup_test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void put(const fs::path& path, const std::string& bytes) {
    // Missing parent folders are made first, and trunc replaces any earlier contents.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A fatal assertion here only returns from put; the calling test goes on.
    ASSERT_TRUE(out.good()) << path;
}

// Every regular file below root: relative path -> bytes.
inline std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A missing root gives an empty map instead of throwing, so a removed profile compares as an
    // empty tree.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // generic_string gives '/' separators, matching member names such as "profile/" + path;
        // directories add no entries, so empty folders never differ.
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).generic_string()] = slurp(entry.path());
    }
    return files;
}

// Name -> bytes of every member, read with libzip (the CRC is checked at the end of each).
inline std::map<std::string, std::string> zip_members(const fs::path& archive) {
    std::map<std::string, std::string> members;
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency while opening it.
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(za, nullptr) << "libzip error " << error;
    if (za == nullptr) return members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr) << st.name;
        std::string data;
        char buf[65536];
        zip_int64_t n;
        while (f != nullptr && (n = zip_fread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
        // zip_fread returns 0 at the end of a member and a negative value on failure, so anything
        // but 0 here is a read failure.
        EXPECT_EQ(n, 0) << "read error in " << st.name;
        if (f != nullptr) zip_fclose(f);
        members[st.name] = data;
    }
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(za);
    return members;
}

struct ToolRun {
    // The exit code, or -1 when the shell did not exit normally.
    int status;
    std::string out;
    std::string err;
};

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path base = KESTROVA_TEST_SCRATCH;
        fs::create_directories(base);
        dir_ = kestrova::platform::create_private_temp_dir(base, "t-");
        local_ = dir_ / "Local";
        profile_ = local_ / "Quorvin Works" / "Kestrova Suite";
    }
    void TearDown() override {
        kestrova::testing::reopen_profile_writes();
        std::error_code ignored;
        // Owner rights are added to the folder itself before remove_all; the error_code overloads
        // keep teardown from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    // A small profile like the suite keeps.
    void make_profile() {
        put(profile_ / "settings.json", R"({"schema_version": 1, "theme": "light"})");
        put(profile_ / "notes.json", R"({"schema_version": 1, "notes": [{"title": "Caf\u00e9", "body": "x"}]})");
        put(profile_ / "Recovery" / "0b7c6a1e-2f43-4a8e-9d7f-1e2b3c4d5e6f.json", R"({"module": "Writer"})");
        put(profile_ / "Assets" / "readme.txt", "plain text");
    }

    // Runs kestrova-backup with LOCALAPPDATA at this test's folder.
    ToolRun tool(const std::string& args, const std::string& env = "") {
        const char* tool = std::getenv("KESTROVA_BACKUP");
        if (tool == nullptr) return ToolRun{-1, "", "KESTROVA_BACKUP is not set"};
        // env is spliced in unquoted so a caller can pass several assignments with their own
        // quoting; each call overwrites the stdout and stderr files.
        const std::string command = "LOCALAPPDATA='" + local_.string() + "' " + env + " '" + tool + "' " + args +
                                    " >'" + (dir_ / "stdout").string() + "' 2>'" + (dir_ / "stderr").string() + "'";
        const int raw = std::system(command.c_str());
        // A run ended by a signal reports -1.
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    fs::path dir_;
    fs::path local_;
    fs::path profile_;
};

}  // namespace kestrova_backup_test
