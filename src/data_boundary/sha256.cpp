/*
 * Computes SHA-256 through OpenSSL's EVP digest interface, keeping the EVP context inside Sha256's
 * private Context so the header needs no OpenSSL types. A Sha256 is built already initialised,
 * takes any number of update calls and is finished once by hex_upper. sha256_hex and
 * sha256_file_hex wrap that order of calls for a buffer and for a file read block by block. Each
 * failing OpenSSL call throws std::runtime_error.
 */
#include "data_boundary/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

#include "platform/platform.h"

namespace kestrova {

// ctx_ already owns the Context when the constructor can throw, so the EVP context is freed on
// that path too.
struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    ctx_->md = EVP_MD_CTX_new();
    if (ctx_->md == nullptr || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available.");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
    if (EVP_DigestUpdate(ctx_->md, data.data(), data.size()) != 1) {
        throw std::runtime_error("SHA-256 update failed.");
    }
}

std::string Sha256::hex_upper() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_DigestFinal_ex finishes the context, so hex_upper is called once per object.
    if (EVP_DigestFinal_ex(ctx_->md, digest, &length) != 1) {
        throw std::runtime_error("SHA-256 final failed.");
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    Sha256 hash;
    hash.update(data);
    return hash.hex_upper();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
    platform::File file = platform::File::open_read(path, /*no_follow=*/true);
    Sha256 hash;
    std::vector<char> block(COPY_BLOCK_SIZE);
    for (;;) {
        const std::size_t n = file.read_some(block.data(), block.size());
        // A read of zero bytes ends the loop as end of file.
        if (n == 0) break;
        hash.update(std::string_view(block.data(), n));
    }
    return hash.hex_upper();
}

}  // namespace kestrova
