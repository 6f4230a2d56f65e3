#pragma once
// Every message of the profile store, in one place.

#include <string_view>

namespace kestrova::core_messages {

// Atomic writers.
inline constexpr std::string_view SYMLINK_DIRECTORY = "Refusing to write through a symbolic-link directory.";

// Settings load errors.
inline constexpr std::string_view SETTINGS_BAD_VERSION = "Invalid settings schema_version.";
inline constexpr std::string_view SETTINGS_BAD_VALUES =
    "Invalid settings values; defaults are active and the original file is preserved.";
inline constexpr std::string_view SETTINGS_NEWER = "Settings schema {} is newer than this Kestrova build; settings are read-only.";

// Recovery store: identifiers, modules, the root and single files (invalid values).
inline constexpr std::string_view RECOVERY_BAD_ID = "Invalid recovery identifier.";
inline constexpr std::string_view RECOVERY_RESERVED_ID = "Reserved recovery identifier.";
inline constexpr std::string_view RECOVERY_UNKNOWN_MODULE = "Unknown recovery module.";
inline constexpr std::string_view RECOVERY_ROOT_MISSING = "Recovery directory is missing.";
inline constexpr std::string_view RECOVERY_ROOT_LINKED = "Recovery directory cannot be a symbolic link or reparse point.";
inline constexpr std::string_view RECOVERY_ROOT_NOT_DIRECTORY = "Recovery root is not a directory.";
inline constexpr std::string_view RECOVERY_ESCAPED = "Recovery path escaped its root.";
inline constexpr std::string_view RECOVERY_FILE_LINKED = "Recovery file is linked or non-regular.";
inline constexpr std::string_view RECOVERY_TOO_LARGE = "Recovery snapshot exceeds the {}-byte safety limit.";

// Recovery store: listing and record content (DataCorruptionError).
inline constexpr std::string_view RECOVERY_MEMBER_NON_REGULAR = "Recovery member is linked or non-regular.";
inline constexpr std::string_view RECOVERY_MEMBER_LINKED = "Recovery member is linked or multiply linked.";
inline constexpr std::string_view RECOVERY_NOT_OBJECT = "Recovery payload is not an object.";
inline constexpr std::string_view RECOVERY_ID_MISMATCH = "Recovery identifier does not match its filename.";
inline constexpr std::string_view RECOVERY_UNSUPPORTED_MODULE = "Recovery record names an unsupported module.";
inline constexpr std::string_view RECOVERY_UNKNOWN_FIELDS = "Unknown recovery fields: ";
inline constexpr std::string_view RECOVERY_BAD_VERSION = "Invalid recovery schema version.";
inline constexpr std::string_view RECOVERY_BAD_TEXT = "Recovery record contains an invalid text field.";
inline constexpr std::string_view RECOVERY_BAD_PAYLOAD = "Recovery record payload must be an object.";

}  // namespace kestrova::core_messages
