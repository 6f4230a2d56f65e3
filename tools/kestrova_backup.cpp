// kestrova-backup: profile backups from the command line, on the profile
// folder the suite uses (LOCALAPPDATA honoured).
//
//   kestrova-backup create DEST           writes a verified backup of the profile
//   kestrova-backup verify ARCHIVE        verifies a backup (manifest required)
//   kestrova-backup restore ARCHIVE --yes replaces the profile with the backup's
//   kestrova-backup recover               repairs a restore that was stopped
//
// Prints the result as JSON on standard output (exit 0); a failure prints
// "{ErrorKind}: {message}" on standard error (for a restore also the profile
// state and a retained rollback folder) and exits 1. Usage errors exit 2.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "backup_service/backup_service.h"
#include "core/profile.h"
#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"

namespace {

int usage() {
    std::fputs("usage: kestrova-backup create DEST\n"
               "       kestrova-backup verify ARCHIVE\n"
               "       kestrova-backup restore ARCHIVE --yes\n"
               "       kestrova-backup recover\n",
               stderr);
    return 2;
}

void print(const kestrova::json::Value& value) {
    const std::string text = kestrova::json_dumps_pretty(value) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrova;
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    // Member copies that killed runs left in the temporary folder.
    cleanup_stale_backup_temporaries();
    try {
        if (command == "create" && argc == 3) {
            print(to_json(create_backup(argv[2])));
        } else if (command == "verify" && argc == 3) {
            print(to_json(verify_backup_artifact(argv[2], true)));
        } else if (command == "restore" && argc == 4 && std::string_view(argv[3]) == "--yes") {
            print(to_json(restore_backup(argv[2])));
        } else if (command == "restore" && argc == 3) {
            std::fputs("kestrova-backup: restore replaces the whole profile; confirm with --yes\n", stderr);
            return 2;
        } else if (command == "recover" && argc == 2) {
            print(to_json(recover_abandoned_restore_state()));
        } else {
            return usage();
        }
    } catch (const BackupRestoreStateError& error) {
        std::fprintf(stderr, "%s: %s\nprofile_state: %s\n", std::string(error.kind()).c_str(), error.what(),
                     error.profile_state().c_str());
        if (error.rollback_path()) std::fprintf(stderr, "rollback_path: %s\n", error.rollback_path()->c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", std::string(error_kind_name(error)).c_str(), error.what());
        return 1;
    }
    return 0;
}
