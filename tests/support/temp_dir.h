#pragma once
// A private temporary folder per test: created empty, removed with all it
// holds afterwards, with small helpers to put bytes in and read them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace kestrova::test {

// The whole contents of a file ("" when it cannot be read).
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` to `path`, replacing what was there.
inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own under the temporary root (or under `parent`), removed
// when the object goes; a test that stops early leaves nothing behind.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kestrova-test-",
                     const std::filesystem::path& parent = platform::temp_root())
        : path_(platform::create_private_temp_dir(parent, prefix)) {}
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Fixture with a fresh folder `dir_` for each test.
class TempDirTest : public ::testing::Test {
protected:
    explicit TempDirTest(std::string prefix = "kestrova-test-") : prefix_(std::move(prefix)) {}

    void SetUp() override { dir_ = platform::create_private_temp_dir(platform::temp_root(), prefix_); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes `bytes` as `name` inside the folder (parent folders included)
    // and returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) {
        const std::filesystem::path path = dir_ / name;
        std::filesystem::create_directories(path.parent_path());
        put_file(path, bytes);
        return path;
    }
    static std::string slurp(const std::filesystem::path& path) { return test::slurp(path); }
    // The sorted names in `folder` (none when it does not exist).
    static std::vector<std::string> names_in(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> names() const { return names_in(dir_); }

    std::filesystem::path dir_;

private:
    std::string prefix_;
};

}  // namespace kestrova::test
