#pragma once
// The error kinds and every message of the profile store, in one place.

#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// A collection whose file its own reader would refuse: never written, so
// that the stored collection stays loadable.
class CollectionTooLargeError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    std::string_view kind() const noexcept override { return "CollectionTooLargeError"; }
};

// The original file of a collection that loaded read-only could not be
// preserved, so the recovered collection is not written over it.
class CollectionNotPreservedError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    std::string_view kind() const noexcept override { return "CollectionNotPreservedError"; }
};

}  // namespace kestrova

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

// Collections of Notes and the organizer: loading.
inline constexpr std::string_view NOTES_BAD_VERSION = "Invalid Notes schema version; original data is preserved.";
inline constexpr std::string_view NOTES_NEWER = "Notes schema {} is newer than this build; data is read-only.";
inline constexpr std::string_view NOTES_NOT_A_LIST = "Notes collection is not a list.";
inline constexpr std::string_view ORGANIZER_BAD_VERSION = "Unsupported or invalid {} schema version.";
inline constexpr std::string_view ORGANIZER_NOT_A_LIST = "Stored {} collection is invalid.";

// Collections: saving (status texts) and the refused writes.
inline constexpr std::string_view NOTES_READ_ONLY =
    "Notes are read-only because the stored data needs a newer build or repair";
inline constexpr std::string_view NOTES_SAVED = "Notes saved locally";
inline constexpr std::string_view NOTES_NOT_SAVED = "Notes were not saved: {}";
inline constexpr std::string_view ORGANIZER_READ_ONLY = "{} data is read-only; the original store was preserved";
inline constexpr std::string_view ORGANIZER_NOT_SAVED = "{} data was not saved: {}";
inline constexpr std::string_view COLLECTION_TOO_LARGE =
    "The {} collection is too large to save: its file would exceed the {}-byte limit that Kestrova reads back.";
inline constexpr std::string_view COLLECTION_NOT_PRESERVED =
    "{} was not replaced because a copy of the original could not be kept in the Quarantine folder.";

// Collections: recovery payloads (DataCorruptionError).
inline constexpr std::string_view RECOVERED_SCHEMA_INCOMPATIBLE = "Recovered {} schema is incompatible.";
inline constexpr std::string_view RECOVERED_COLLECTION_INVALID = "Recovered {} collection is invalid.";

}  // namespace kestrova::core_messages
