// kestrova-backup: profile backups from the command line, on the profile
// folder the suite uses (LOCALAPPDATA honoured).
//
//   kestrova-backup create DEST           writes a verified backup of the profile
//   kestrova-backup verify ARCHIVE        verifies a backup (manifest required)
//   kestrova-backup restore ARCHIVE --yes replaces the profile with the backup's
//   kestrova-backup recover               repairs a restore that was stopped
//   kestrova-backup --help | --version
//
// Commands that write or read the whole profile (create, restore, recover)
// take the profile's lock, as the suite does, and refuse while it is held.
//
// Prints the result as JSON on standard output (exit 0); a failure prints
// "{ErrorKind}: {message}" on standard error (for a restore also the profile
// state and a retained rollback folder) and exits 1. Usage errors exit 2.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "backup_service/backup_service.h"
#include "core/profile.h"
#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "platform/instance_lock.h"

namespace {

constexpr const char* USAGE =
    "usage: kestrova-backup create DEST\n"
    "       kestrova-backup verify ARCHIVE\n"
    "       kestrova-backup restore ARCHIVE --yes\n"
    "       kestrova-backup recover\n";

int usage() {
    std::fputs(USAGE, stderr);
    return 2;
}

int help() {
    std::fputs(USAGE, stdout);
    std::fputs("\n"
               "Backs up and restores the Kestrova Suite profile folder\n"
               "($LOCALAPPDATA/Quorvin Works/Kestrova Suite, else under the home folder).\n"
               "\n"
               "  create DEST            write a verified backup of the profile to DEST\n"
               "  verify ARCHIVE         check a backup and its manifest\n"
               "  restore ARCHIVE --yes  replace the profile with the backup's, as one transaction\n"
               "  recover                repair a restore that was stopped\n"
               "  --help                 show this help\n"
               "  --version              show the version\n"
               "\n"
               "Results are printed as JSON. Failures print \"{ErrorKind}: {message}\" on\n"
               "standard error and exit 1; usage errors exit 2. create, restore and recover\n"
               "refuse while Kestrova Suite runs with the profile. See kestrova-backup(1).\n",
               stdout);
    return 0;
}

int version() {
    std::printf("kestrova-backup %.*s\n", static_cast<int>(kestrova::APP_VERSION.size()), kestrova::APP_VERSION.data());
    return 0;
}

// The profile's lock, held until the command ends; absent (after saying
// why) while the suite or another command holds it.
std::optional<kestrova::platform::InstanceLock> lock_profile() {
    const auto places = kestrova::platform::instance_places(kestrova::data_root());
    auto lock = kestrova::platform::InstanceLock::try_acquire(places.lock_file);
    if (!lock) {
        std::fputs("kestrova-backup: Kestrova Suite is running with this profile; close it and try again\n", stderr);
    }
    return lock;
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
    if (argc == 2 && command == "--help") return help();
    if (argc == 2 && command == "--version") return version();
    std::optional<platform::InstanceLock> lock;
    // Member copies that killed runs left in the temporary folder.
    cleanup_stale_backup_temporaries();
    try {
        const bool uses_profile = (command == "create" && argc == 3) ||
                                    (command == "restore" && argc == 4 && std::string_view(argv[3]) == "--yes") ||
                                    (command == "recover" && argc == 2);
        if (uses_profile && !(lock = lock_profile())) return 1;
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
