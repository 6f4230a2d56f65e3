#pragma once
// SHA-256 digests, written as upper-case hexadecimal.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kestrova {

inline constexpr std::size_t COPY_BLOCK_SIZE = 1048576;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    // 64 upper-case hexadecimal digits; the object cannot be updated afterwards.
    std::string hex_upper();

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

std::string sha256_hex(std::string_view data);
// Streams the file in 1 MiB blocks, not following a final symbolic link.
// Throws std::system_error when the file cannot be read.
std::string sha256_file_hex(const std::filesystem::path& path);

}  // namespace kestrova
