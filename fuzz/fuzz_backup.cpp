// Backup verification on arbitrary bytes: an archive is either verified or
// refused with BackupIntegrityError; no other kind may escape.
//
// Most mutations of a whole archive only break its CRCs, so a quarter of the
// inputs are wrapped instead: the first byte picks a member name, the rest
// becomes that member's bytes in a well-formed stored archive, which brings
// the content checks (JSON, nested containers, SQLite, pictures) into reach.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "backup_integrity/backup_integrity.h"
#include "platform/platform.h"

namespace {

std::filesystem::path archive_path;

std::uint32_t crc32_of(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One stored entry, its central record and the end record.
std::string stored_archive(std::string_view name, std::string_view data) {
    const std::uint32_t crc = crc32_of(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    std::string out;
    put32(out, 0x04034b50);
    for (std::uint32_t v : {20u, 0x800u, 0u, 0u, 0x21u}) put16(out, v);
    for (std::uint32_t v : {crc, size, size}) put32(out, v);
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
    out += name;
    out += data;
    const auto central_offset = static_cast<std::uint32_t>(out.size());
    std::string central;
    put32(central, 0x02014b50);
    for (std::uint32_t v : {0x314u, 20u, 0x800u, 0u, 0u, 0x21u}) put16(central, v);
    for (std::uint32_t v : {crc, size, size}) put32(central, v);
    put16(central, static_cast<std::uint32_t>(name.size()));
    for (int i = 0; i < 4; ++i) put16(central, 0);
    put32(central, 0100644u << 16);
    put32(central, 0);
    central += name;
    out += central;
    put32(out, 0x06054b50);
    for (std::uint32_t v : {0u, 0u, 1u, 1u}) put16(out, v);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

constexpr std::array<std::string_view, 6> WRAPPED_NAMES = {
    "profile/settings.json", "profile/doc.kdoc", "profile/cache.db", "profile/a.png", "profile/b.gif",
    "KESTROVA_BACKUP_MANIFEST.json"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every member copy is synced to disk; memory-backed storage keeps runs fast.
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    const std::filesystem::path folder =
        kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-fuzz-backup-");
    archive_path = folder / "input.kbackup";
    // The working folder lives in memory: leave nothing behind in it.
    static std::filesystem::path working_folder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(working_folder, ignored);
    });
    kestrova::platform::File::create_exclusive(archive_path, 0600);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string wrapped;
    if (!bytes.empty() && static_cast<unsigned char>(bytes.front()) >= 0xC0) {
        const std::string_view name = WRAPPED_NAMES[static_cast<unsigned char>(bytes.front()) % WRAPPED_NAMES.size()];
        wrapped = stored_archive(name, bytes.substr(1));
        bytes = wrapped;
    }
    {
        kestrova::platform::File out = kestrova::platform::File::open_write_truncate(archive_path);
        out.write_all(bytes);
    }
    try {
        const kestrova::BackupVerification result = kestrova::verify_backup_artifact(archive_path);
        if (!result.valid || result.bytes > bytes.size() * 250 + 1024) {
            std::fprintf(stderr, "fuzz_backup: verified archive reported impossible totals\n");
            std::abort();
        }
    } catch (const kestrova::BackupIntegrityError&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_backup: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    return 0;
}
