// Backup verification on arbitrary bytes: an archive is either verified or
// refused with BackupIntegrityError; no other kind may escape.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup_integrity/backup_integrity.h"
#include "platform/platform.h"

namespace {

std::filesystem::path archive_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every member copy is synced to disk; memory-backed storage keeps runs fast.
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    const std::filesystem::path folder =
        kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-fuzz-backup-");
    archive_path = folder / "input.kbackup";
    kestrova::platform::File::create_exclusive(archive_path, 0600);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        kestrova::platform::File out = kestrova::platform::File::open_write_truncate(archive_path);
        out.write_all(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    try {
        const kestrova::BackupVerification result = kestrova::verify_backup_artifact(archive_path);
        if (!result.valid || result.bytes > size * 250 + 1024) {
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
