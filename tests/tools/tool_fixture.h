#pragma once
// Runs the built kestrova-convert (named by KESTROVA_CONVERT) as a separate
// process, the way scripts use it, in a fresh folder per test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace kestrova_tools_test {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tool = kestrova::platform::env("KESTROVA_CONVERT");
        ASSERT_TRUE(tool) << "KESTROVA_CONVERT names the tool";
        tool_ = *tool;
        dir_ = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-tool-");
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
    // A path quoted for the shell.
    static std::string q(const fs::path& path) { return "'" + path.string() + "'"; }
    // `env` is an optional "NAME=value " prefix for the command.
    ToolRun run(const std::string& args, const std::string& env = "") {
        const std::string command = env + " '" + tool_ + "' " + args + " >" + q(dir_ / "stdout") + " 2>" + q(dir_ / "stderr");
        const int raw = std::system(command.c_str());
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    std::string tool_;
    fs::path dir_;
};

}  // namespace kestrova_tools_test
