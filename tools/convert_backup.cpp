// Profile backup archives: --check verifies an archive (and its manifest,
// when it has one) and prints how much it holds.
#include <string>

#include "backup_integrity/backup_integrity.h"
#include "convert_registry.h"

namespace kestrova::convert {

namespace {

std::string check_backup(const fs::path& path) {
    const BackupVerification result = verify_backup_artifact(path);
    std::string line = std::to_string(result.files) + (result.files == 1 ? " file, " : " files, ") +
                       std::to_string(result.bytes) + " bytes";
    if (result.legacy) line += " (legacy archive without a manifest)";
    return line;
}

}  // namespace

void register_backup(Registry& registry) {
    registry.checks[".kbackup"] = {check_backup};
    registry.checks[".zip"] = {check_backup};
}

}  // namespace kestrova::convert
