/*
 * Defines the error types and the message templates that the backup code throws.
 * BackupIntegrityError covers the subsystem's own refusals and ZipError carries a failure from
 * libzip. Both derive from std::runtime_error and NamedError, so a handler can catch either by the
 * standard base or tell them apart by kind(). The messages are plain string_view constants,
 * grouped by the check that raises them. Those holding "{}" are templates that callers fill with
 * fmt::format under fmt::runtime, as the refuse helpers in manifest.cpp and names.cpp do; the rest
 * are thrown word for word.
 */
#pragma once
// The error kinds of the backup subsystem (its own and the ZIP library's
// failures) and every message of its archive checks and guarded paths.

#include <stdexcept>
#include <string>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// Any refusal or failure of a backup check, creation or restore; what() is
// the subsystem's short lower-case phrase.
class BackupIntegrityError : public std::runtime_error, public NamedError {
public:
    // The finished text becomes what(); callers build it from one of the templates below before
    // throwing, so what() never holds a bare "{}".
    explicit BackupIntegrityError(const std::string& message) : std::runtime_error(message) {}
    // The NamedError tag lets code that holds only that base tell a refusal of the backup checks
    // from a ZipError by name.
    std::string_view kind() const noexcept override { return "BackupIntegrityError"; }
};

// The messages; "{}" stands for the value named beside it. Names inside the
// member-path messages are quoted with quoted_literal.
namespace backup_integrity_messages {
// Member names.
inline constexpr std::string_view MEMBER_NOT_TEXT = "backup member path is not text";
// Raised by safe_member for an empty name, one longer than MAX_MEMBER_NAME_CHARS code points, one
// holding a NUL byte, one with a ".." component, or one with nothing left once "." and empty parts
// are dropped; "{}" gets the whole name through quoted_literal.
inline constexpr std::string_view MEMBER_UNSAFE = "unsafe backup member path: {}";
// Raised when a name starts with "/" or "\" or with an ASCII letter and ":", so "C:x" counts here
// even without a slash after the drive letter.
inline constexpr std::string_view MEMBER_ABSOLUTE = "absolute/device-qualified backup member: {}";
// Thrown without the name, for any kept component ending in a space or a dot, such as "a /b" or
// "notes./x".
inline constexpr std::string_view MEMBER_TRAILING = "backup member contains a Windows-ambiguous trailing character";
// Checked byte by byte on each kept component: every byte below 0x20 counts, and so does 0x7F.
inline constexpr std::string_view MEMBER_CONTROL = "backup member contains control characters";
// Any ":" inside a component; a leading drive letter was already refused as MEMBER_ABSOLUTE before
// the name is split.
inline constexpr std::string_view MEMBER_STREAM = "backup member contains a drive/stream separator";
// Tested on the part of a component before its first dot, so "aux.log" is refused like "aux".
inline constexpr std::string_view MEMBER_DEVICE = "backup member contains a reserved Windows device name";

// Entries and copies.
inline constexpr std::string_view ENTRY_SPECIAL = "linked/special archive member is forbidden: {}";
inline constexpr std::string_view ENTRY_OVERSIZED = "oversized archive member: {}";
inline constexpr std::string_view ENTRY_COMPRESSION_METADATA = "invalid compression metadata: {}";
inline constexpr std::string_view ENTRY_RATIO = "archive member exceeds compression-ratio limit: {}";
inline constexpr std::string_view COPY_EXPANDED = "archive member expanded beyond declared/safe size: {}";
inline constexpr std::string_view COPY_SIZE_MISMATCH = "archive member size mismatch: {}";
// Takes two values, substituted in order: the member first, then the cause.
inline constexpr std::string_view COPY_FAILED = "could not safely read archive member {}: {}";

// Content checks.
inline constexpr std::string_view PAYLOAD_UNRECOGNIZED = "unrecognized native/JSON payload: {}";
inline constexpr std::string_view SQLITE_INTEGRITY = "SQLite integrity check failed for {}";
// Takes two values in order: the member, then the engine's own message.
inline constexpr std::string_view SQLITE_INVALID = "invalid SQLite database in {}: {}";
inline constexpr std::string_view IMAGE_INVALID = "invalid image asset {}: {}";
inline constexpr std::string_view IMAGE_EMPTY = "empty image asset: {}";
inline constexpr std::string_view JSON_TOO_BIG = "JSON payload exceeds limit: {}";
inline constexpr std::string_view JSON_INVALID = "invalid JSON payload in {}: {}";
inline constexpr std::string_view NESTED_TOO_MANY = "nested native document has too many members: {}";
// Takes two values, joined by ":" in the text: the outer document, then the member found inside
// it.
inline constexpr std::string_view NESTED_DUPLICATE = "duplicate/case-colliding nested member: {}:{}";
inline constexpr std::string_view NESTED_EXPANSION = "nested native document exceeds expansion limit: {}";
inline constexpr std::string_view NESTED_NO_PAYLOAD = "nested native document has no structured payload: {}";
inline constexpr std::string_view NESTED_INVALID = "invalid nested native document {}: {}";

// The manifest.
inline constexpr std::string_view MANIFEST_SCHEMA = "backup manifest schema/product mismatch";
// Raised by checked_manifest when "files" is missing, is not an array or holds more than MAX_FILES
// rows, and by listed_identity when "files" is missing or not an array.
inline constexpr std::string_view MANIFEST_FILES = "backup manifest file list is invalid";
// Raised by listed_identity for a row that is not an object or that has any key other than path,
// size and sha256; no name is given because the row may have no usable path.
inline constexpr std::string_view MANIFEST_ROW = "malformed backup manifest row";
// Raised by listed_identity when a row's name, after safe_member, has the same backup_fold_key as
// an earlier row's; manifest.cpp's refuse inserts the name without quoting it.
inline constexpr std::string_view MANIFEST_DUPLICATE = "duplicate/case-colliding manifest path: {}";
// Used for a size that is present but is not a JSON integer: a fraction, text, a boolean or null.
inline constexpr std::string_view MANIFEST_SIZE = "invalid manifest size: {}";
// Used for a size that is missing, negative, above MAX_MEMBER_BYTES or beyond 64 bits, and for a
// sha256 that is missing, not text, or not 64 hex digits once lower-case letters are raised.
inline constexpr std::string_view MANIFEST_IDENTITY = "invalid manifest identity: {}";

// Archives.
inline constexpr std::string_view ARTIFACT_LINKED = "backup path is missing, linked, or a reparse point";
inline constexpr std::string_view ARTIFACT_NOT_ZIP = "backup artifact is not a regular ZIP archive";
inline constexpr std::string_view ARTIFACT_TOO_MANY = "backup contains too many members";
inline constexpr std::string_view ARTIFACT_DUPLICATE = "duplicate/case-colliding backup member: {}";
inline constexpr std::string_view ARTIFACT_EXPANSION = "backup expands beyond validation limit";
inline constexpr std::string_view ARTIFACT_ZIP_FAILED = "backup ZIP validation failed: {}";
inline constexpr std::string_view MANIFEST_MISSING = "strict backup manifest is missing";
// Takes three values, substituted in order: the missing members, the extra members and the changed
// members.
inline constexpr std::string_view ARTIFACT_MISMATCH =
    "backup manifest identity mismatch; missing={}, extra={}, changed={}";

// Directories.
inline constexpr std::string_view WALK_LIST = "could not inspect backup directory: {}";
inline constexpr std::string_view WALK_INSPECT = "could not inspect backup member: {}";
inline constexpr std::string_view WALK_LINKED = "linked/reparse backup member is forbidden: {}";
inline constexpr std::string_view WALK_NON_REGULAR = "non-regular/multiply-linked backup file: {}";
inline constexpr std::string_view WALK_TOO_MANY = "backup contains too many files";
inline constexpr std::string_view DIRECTORY_LINKED = "backup directory is missing or linked";
inline constexpr std::string_view DIRECTORY_NOT_DIRECTORY = "backup directory is not a directory";
inline constexpr std::string_view DIRECTORY_OVERSIZED = "oversized backup file: {}";
inline constexpr std::string_view DIRECTORY_EXPANSION = "backup directory exceeds expansion limit";
inline constexpr std::string_view DIRECTORY_MISMATCH = "backup directory manifest identity mismatch";

// Adding a manifest.
inline constexpr std::string_view ENSURE_NOT_REGULAR = "backup archive must be a regular unlinked file";
inline constexpr std::string_view ENSURE_LIMITS = "backup exceeds bounded validation limits";
inline constexpr std::string_view ENSURE_FAILED = "could not create backup manifest: {}";

// Guarded paths.
inline constexpr std::string_view IDENTITY_UNAVAILABLE = "filesystem path identity is unavailable: {}";
inline constexpr std::string_view IDENTITY_LINKED = "filesystem path is linked or a reparse point: {}";
inline constexpr std::string_view PATH_NOT_ABSOLUTE = "filesystem path must be absolute";
inline constexpr std::string_view DIRECTORY_MISSING = "required directory is missing: {}";
inline constexpr std::string_view DIRECTORY_COMPONENT_LINKED = "directory path is linked or a reparse point: {}";
inline constexpr std::string_view COMPONENT_NOT_DIRECTORY = "path component is not a directory: {}";
inline constexpr std::string_view COMPONENT_MOUNT = "directory path crosses a mount redirection: {}";
inline constexpr std::string_view CREATE_DIRECTORY_FAILED = "could not create protected directory: {}";
inline constexpr std::string_view SOURCE_CHANGED = "Kestrova data-root containment changed during backup";
inline constexpr std::string_view DESTINATION_LINKED = "backup destination is linked or a reparse point";
inline constexpr std::string_view DESTINATION_NOT_REGULAR = "backup destination must be a regular file path";
inline constexpr std::string_view DESTINATION_PARENT_CHANGED = "backup destination directory changed during creation";
inline constexpr std::string_view DESTINATION_APPEARED = "backup destination appeared during creation";
inline constexpr std::string_view DESTINATION_CHANGED = "existing backup destination changed during creation";
inline constexpr std::string_view RESTORE_TARGET_LINKED = "Kestrova restore target is linked or a reparse point";
inline constexpr std::string_view RESTORE_TARGET_NOT_DIRECTORY = "Kestrova restore target is not a directory";
inline constexpr std::string_view RESTORE_TARGET_MOUNT = "Kestrova restore target is a mount redirection";
inline constexpr std::string_view RESTORE_PARENT_CHANGED = "Kestrova profile parent changed during restore";
inline constexpr std::string_view RESTORE_TARGET_APPEARED = "Kestrova restore target appeared or changed during restore";
inline constexpr std::string_view RESTORE_TARGET_DISAPPEARED = "Kestrova restore target disappeared during restore";
inline constexpr std::string_view RESTORE_TARGET_IDENTITY = "Kestrova restore target identity changed during restore";
// Bound opening and hashing; "{}" is the caller's label.
inline constexpr std::string_view BOUND_UNAVAILABLE = "{} is unavailable";
inline constexpr std::string_view BOUND_NOT_REGULAR = "{} must be a regular, non-linked file";
inline constexpr std::string_view BOUND_OPEN_FAILED = "{} could not be opened safely";
inline constexpr std::string_view BOUND_OPEN_CHANGED = "{} identity changed while it was opened";
inline constexpr std::string_view BOUND_TOO_BIG = "{} exceeds the backup archive size limit";
inline constexpr std::string_view BOUND_READ_FAILED = "{} could not be hashed safely";
inline constexpr std::string_view BOUND_DISAPPEARED = "{} disappeared while it was hashed";
inline constexpr std::string_view BOUND_CHANGED = "{} changed while it was hashed";
inline constexpr std::string_view BOUND_SIZE_CHANGED = "{} size changed while it was hashed";
}  // namespace backup_integrity_messages

}  // namespace kestrova

namespace kestrova::backup_detail {

// A failure reported by the ZIP library (damaged data, CRC mismatch,
// encryption, unsupported method); its code is libzip's.
class ZipError : public std::runtime_error, public NamedError {
public:
    // Keeps libzip's numeric code beside the text, so a handler can branch on the code without
    // parsing what().
    ZipError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }
    std::string_view kind() const noexcept override { return "ZipError"; }

private:
    // Set only by the constructor; nothing shown changes it afterwards.
    int code_;
};

}  // namespace kestrova::backup_detail
