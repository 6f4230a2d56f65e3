// kestrova-convert --check, run as a separate process the way scripts use it.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

class ConvertCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tool = kestrova::platform::env("KESTROVA_CONVERT");
        ASSERT_TRUE(tool) << "KESTROVA_CONVERT names the tool";
        tool_ = *tool;
        dir_ = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-convert-");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ToolRun run(const std::string& args) {
        const std::string command = "'" + tool_ + "' " + args + " >'" + (dir_ / "out").string() + "' 2>'" +
                                    (dir_ / "err").string() + "'";
        const int raw = std::system(command.c_str());
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
    }

    std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

    std::string tool_;
    fs::path dir_;
};

TEST_F(ConvertCheck, ReportsOkOrTheErrorKind) {
    struct Case {
        std::string name;
        std::string bytes;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"good.json", R"({"a": [1, 2.5, NaN, "é"]})", 0, "ok\n", ""},
        {"upper.JSON", "[]", 0, "ok\n", ""},
        {"dup.json", R"({"a": 1, "a": 1})", 1, "", "DuplicateKeyError: Duplicate JSON key: 'a'\n"},
        {"bad.json", "{", 1, "", "DataCorruptionError: Invalid JSON data: "},
        {"latin1.json", "\"\xE9\"", 1, "", "DataCorruptionError: JSON data is not valid UTF-8.\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run("--check " + quoted(write(c.name, c.bytes)));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_TRUE(r.err.starts_with(c.err)) << c.name << ": " << r.err;
    }
    const ToolRun missing = run("--check " + quoted(dir_ / "missing.json"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "DataCorruptionError: Could not inspect missing.json: No such file or directory\n");
}

TEST_F(ConvertCheck, UsageErrorsExitTwo) {
    const fs::path file = write("a.json", "{}");
    for (const std::string& args : {std::string(), std::string("--check"), "--convert " + quoted(file),
                                    "--check " + quoted(file) + " extra", "--check " + quoted(write("a.xyz", "{}"))}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

}  // namespace
