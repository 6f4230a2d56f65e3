#pragma once
// Runs the built kestrova-convert (named by KESTROVA_CONVERT) as a separate
// process, the way scripts use it, in a fresh folder per test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace kestrova_tools_test {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// One row of a `--check` table: the file to write and what the tool says.
struct CheckCase {
    std::string name;
    std::string bytes;
    int status;
    std::string out;
    std::string err;
};

class ToolTest : public kestrova::test::TempDirTest {
protected:
    ToolTest() : TempDirTest("kestrova-tool-") {}

    void SetUp() override {
        const auto tool = kestrova::platform::env("KESTROVA_CONVERT");
        ASSERT_TRUE(tool) << "KESTROVA_CONVERT names the tool";
        tool_ = *tool;
        TempDirTest::SetUp();
    }

    // A path quoted for the shell.
    static std::string q(const fs::path& path) { return "'" + path.string() + "'"; }
    // A file of the test's folder, quoted for the shell.
    std::string path(const std::string& name) const { return q(dir_ / name); }
    // `env` is an optional "NAME=value " prefix for the command.
    ToolRun run(const std::string& args, const std::string& env = "") {
        const std::string command = env + " '" + tool_ + "' " + args + " >" + q(dir_ / "stdout") + " 2>" + q(dir_ / "stderr");
        const int raw = std::system(command.c_str());
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }
    // Writes each row's file and checks it: exit status, output and error
    // exactly as the row says.
    void expect_checks(const std::vector<CheckCase>& cases, const std::string& env = "") {
        for (const CheckCase& c : cases) {
            const ToolRun r = run("--check " + q(write(c.name, c.bytes)), env);
            EXPECT_EQ(r.status, c.status) << c.name;
            EXPECT_EQ(r.out, c.out) << c.name;
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }

    std::string tool_;
};

}  // namespace kestrova_tools_test
