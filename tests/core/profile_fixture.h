#pragma once
// A fresh profile folder per test: DATA_ROOT points into a private temporary
// folder that is removed afterwards, and the write gate is open again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/profile.h"
#include "data_boundary/write_gate.h"
#include "platform/platform.h"

namespace kestrova_test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Entry names of a folder, sorted; empty when the folder does not exist.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-core-");
        kestrova::set_data_root_override(root_);
    }
    void TearDown() override {
        kestrova::testing::reopen_profile_writes();
        kestrova::set_data_root_override({});
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
};

}  // namespace kestrova_test
