#pragma once
// Product constants and the profile folder with its file names.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova {

namespace fs = std::filesystem;

inline constexpr std::string_view APP_NAME = "Kestrova Suite";
inline constexpr std::string_view APP_VERSION = "0.8.0";
inline constexpr std::string_view PUBLISHER = "Quorvin Works";
inline constexpr std::int64_t SETTINGS_SCHEMA_VERSION = 1;
inline constexpr std::int64_t STORE_SCHEMA_VERSION = 1;

// The module names: keys of the shell's views, recent entries, snapshots and save policies.
inline constexpr std::array<std::string_view, 8> MODULES = {
    "Writer", "Sheets", "Slides", "Notes", "Draw", "Tasks", "Calendar", "Contacts"};
bool is_module_name(std::string_view name);

// File and folder names inside the profile folder.
inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
inline constexpr std::string_view RECENT_FILE_NAME = "recent_files.json";
inline constexpr std::string_view RECOVERY_DIR_NAME = "Recovery";
inline constexpr std::string_view QUARANTINE_DIR_NAME = "Quarantine";
inline constexpr std::string_view PERSONAL_DICTIONARY_FILE_NAME = "personal_dictionary.json";
inline constexpr std::string_view NOTES_FILE_NAME = "notes.json";
inline constexpr std::string_view TASKS_FILE_NAME = "tasks.json";
inline constexpr std::string_view CALENDAR_FILE_NAME = "calendar.json";
inline constexpr std::string_view CONTACTS_FILE_NAME = "contacts.json";
inline constexpr std::string_view UPDATE_STATE_FILE_NAME = "update_state.json";

// DATA_ROOT: LOCALAPPDATA (when set to an absolute path) or the home folder,
// then "Quorvin Works" and "Kestrova Suite". Computed once per process, so a
// change of the environment mid-run never moves the profile.
fs::path data_root();
// The one explicit way to move the profile: tests and tools call it instead of
// changing the environment. An empty path returns to the environment's choice.
void set_data_root_override(const fs::path& root);
// The folder the environment chooses, computed afresh (data_root() caches it).
fs::path data_root_from_environment();

inline fs::path profile_path(std::string_view name) { return data_root() / std::string(name); }
inline fs::path settings_file() { return profile_path(SETTINGS_FILE_NAME); }
inline fs::path recent_file() { return profile_path(RECENT_FILE_NAME); }
inline fs::path recovery_root() { return profile_path(RECOVERY_DIR_NAME); }

// The absolute form of a path a user gave: a leading "~" expanded, links and
// "." / ".." resolved as far as the path exists; only made absolute when
// resolving fails.
fs::path resolve_user_path(const fs::path& path);

// Local time to the second, ISO 8601 without zone: 2025-01-02T03:04:05.
std::string local_timestamp();

}  // namespace kestrova
