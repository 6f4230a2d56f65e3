/*
 * Declares the error a restore throws when it does not commit, the strings that error's profile
 * state may take, and the message and label texts of backup creation and restore as string_view
 * constants. The error carries a profile state and an optional rollback path beside its message,
 * so a handler can learn what became of the profile folder without parsing text. Messages are
 * grouped by the stage that raises them. A message with "{}" is a format string that needs one
 * value per placeholder, in order; one without is used as it stands.
 */
#pragma once
// The restore's error kind and every message of backup creation and restore.

#include <optional>
#include <string>
#include <string_view>

#include "backup_integrity/errors.h"

namespace kestrova {

// A restore that did not commit, with what became of the profile folder.
class BackupRestoreStateError : public BackupIntegrityError {
public:
    // profile_state is stored exactly as passed and is not checked against the profile_states
    // strings. rollback_path defaults to none. Only the message goes to the base class.
    BackupRestoreStateError(const std::string& message, std::string profile_state,
                            std::optional<std::string> rollback_path = std::nullopt)
        : BackupIntegrityError(message),
          profile_state_(std::move(profile_state)),
          rollback_path_(std::move(rollback_path)) {}
    // Overrides the base's kind, so a caught BackupIntegrityError reports this class's own name.
    std::string_view kind() const noexcept override { return "BackupRestoreStateError"; }
    // "profile_unchanged", "previous_profile_active", "previous_profile_retained",
    // "no_previous_profile" or "unknown".
    const std::string& profile_state() const noexcept { return profile_state_; }
    // Holds a value only when the thrower passed one to the constructor.
    const std::optional<std::string>& rollback_path() const noexcept { return rollback_path_; }

private:
    std::string profile_state_;
    std::optional<std::string> rollback_path_;
};

namespace profile_states {
// These are the strings the profile_state comment lists. Being string_views, they must be turned
// into std::string before they can be passed to the constructor.
inline constexpr std::string_view UNCHANGED = "profile_unchanged";
inline constexpr std::string_view PREVIOUS_ACTIVE = "previous_profile_active";
inline constexpr std::string_view PREVIOUS_RETAINED = "previous_profile_retained";
inline constexpr std::string_view NO_PREVIOUS = "no_previous_profile";
inline constexpr std::string_view UNKNOWN = "unknown";
}  // namespace profile_states

// "{}" stands for the value named beside it (a member name M, a path, an error kind).
namespace backup_service_messages {
// Creation: rows and hashing.
inline constexpr std::string_view PROFILE_LIMITS = "Kestrova profile exceeds backup limits";
// Each hashing message has one placeholder, for the profile file concerned.
inline constexpr std::string_view HASH_DISAPPEARED = "profile file disappeared during manifest creation: {}";
inline constexpr std::string_view HASH_LINKED = "profile file is linked or non-regular: {}";
inline constexpr std::string_view HASH_TOO_BIG = "profile file exceeds backup member limit: {}";
inline constexpr std::string_view HASH_IDENTITY = "profile file identity changed before hashing: {}";
// Joins two causes, a changed file and an exceeded limit, under a single message.
inline constexpr std::string_view FILE_CHANGED_OR_LIMITS = "profile file changed or exceeded limits: {}";
inline constexpr std::string_view HASH_READ = "could not safely read profile file: {}";
inline constexpr std::string_view HASH_DISAPPEARED_AFTER = "profile file disappeared after hashing: {}";
inline constexpr std::string_view HASH_CHANGED = "profile file changed while its manifest identity was created: {}";
inline constexpr std::string_view HASH_SIZE_CHANGED = "profile file size changed while hashing: {}";
// Creation: members.
inline constexpr std::string_view WRITE_DISAPPEARED = "profile file disappeared during backup: {}";
inline constexpr std::string_view WRITE_LINKED = "profile file became linked or non-regular: {}";
inline constexpr std::string_view WRITE_SIZE = "profile file changed size during backup: {}";
inline constexpr std::string_view WRITE_IDENTITY = "profile file identity changed before backup read: {}";
// Has two placeholders, filled in order: the member first, then the text after the colon.
inline constexpr std::string_view WRITE_FAILED = "could not safely write backup member {}: {}";
inline constexpr std::string_view WRITE_DISAPPEARED_AFTER = "profile file disappeared after backup read: {}";
inline constexpr std::string_view WRITE_CHANGED = "profile file changed while backup was being created: {}";
inline constexpr std::string_view WRITE_MISMATCH = "profile file identity does not match the backup manifest: {}";
// Creation: refusals made before anything is written.
inline constexpr std::string_view MANIFEST_NAME_COLLISION =
    "profile holds a file named like the backup manifest and cannot be backed up: {}";
// Carries no placeholder, because this refusal names no path.
inline constexpr std::string_view DESTINATION_INSIDE_PROFILE =
    "backup destination must be outside the Kestrova profile folder";
inline constexpr std::string_view RESTORE_NOT_REPAIRED =
    "interrupted profile restore must be repaired before a backup: {}";
inline constexpr std::string_view PROFILE_IN_ROLLBACK =
    "profile folder is missing while its previous profile waits in a rollback folder: {}";
// Has two placeholders: the place the previous backup was kept, then the text after the colon.
inline constexpr std::string_view PREVIOUS_NOT_PUT_BACK = "previous backup kept at {} could not be put back: {}";
// Creation: the guarded section and installation.
inline constexpr std::string_view TEMP_NOT_REGULAR = "backup temporary file is not a regular local file";
// The *_LABEL strings are noun phrases without placeholders. They suit the label argument that
// open_bound_regular and hash_regular_path_bound in guarded_paths.cpp put into their own messages.
inline constexpr std::string_view CANDIDATE_LABEL = "verified backup candidate";
inline constexpr std::string_view EXISTING_LABEL = "existing backup destination";
inline constexpr std::string_view EXISTING_CHANGED = "existing backup destination changed before commit";
inline constexpr std::string_view ROLLBACK_EXISTS = "backup rollback path unexpectedly exists";
inline constexpr std::string_view ROLLBACK_LABEL = "previous backup rollback copy";
inline constexpr std::string_view ROLLBACK_CHANGED = "existing backup changed while entering rollback";
inline constexpr std::string_view COMMITTED_LABEL = "committed backup destination";
// States that the replacement went through but its bytes fail verification.
inline constexpr std::string_view COMMITTED_MISMATCH =
    "verified backup temporary file changed before replacement; committed bytes do not match";
inline constexpr std::string_view COMMITTED_CHANGED = "committed backup changed during final verification";
inline constexpr std::string_view CREATION_FAILED = "backup creation failed: {}";
// Warnings are whole capitalised sentences ending in a period, unlike the lowercase error
// messages. Their placeholder sits just before that period.
inline constexpr std::string_view DESTINATION_SYNC_WARNING =
    "The verified backup replaced the destination, but the destination-directory durability flush failed: {}.";
// Has two placeholders: the path where the safety copy stayed, then the cause.
inline constexpr std::string_view ROLLBACK_RETAINED_WARNING =
    "The new backup is verified and live, but the previous backup safety copy was retained at {}: {}.";
// Creation: putting the previous destination back.
inline constexpr std::string_view ROLLBACK_MISSING = "previous backup rollback copy is missing";
inline constexpr std::string_view ROLLBACK_UNSAFE = "previous backup rollback copy changed; refusing unsafe reactivation";
inline constexpr std::string_view RESTORED_LABEL = "restored previous backup destination";
inline constexpr std::string_view RESTORED_CHANGED = "previous backup destination identity changed during reactivation";
inline constexpr std::string_view FAILED_TARGET_UNSAFE = "failed backup target changed to an unsafe object";
// Its single placeholder is the place the previous destination was retained.
inline constexpr std::string_view COMMIT_FAILED_RETAINED = "backup commit failed; the previous destination is retained at {}";

// Restore: the private snapshot.
inline constexpr std::string_view SOURCE_LABEL = "backup restore source";
// None of the source and snapshot messages takes a value, so they can be thrown as they stand.
inline constexpr std::string_view SOURCE_CHANGED_OR_LIMITS = "backup restore source changed or exceeds limits";
inline constexpr std::string_view SOURCE_LIMITS = "backup restore source exceeds limits";
inline constexpr std::string_view SOURCE_COPY_FAILED = "backup restore source could not be copied safely";
inline constexpr std::string_view SOURCE_CHANGED = "backup restore source changed while it was copied";
inline constexpr std::string_view SNAPSHOT_LABEL = "private backup restore snapshot";
inline constexpr std::string_view SNAPSHOT_MISMATCH = "private backup restore snapshot identity mismatch";
inline constexpr std::string_view VERIFIED_SNAPSHOT_LABEL = "verified private restore snapshot";
inline constexpr std::string_view SNAPSHOT_CHANGED = "private restore snapshot changed after verification";
// Restore: extraction.
inline constexpr std::string_view OUTSIDE_PROFILE = "unexpected restore member outside profile/: {}";
inline constexpr std::string_view STAGING_LINKED = "restore staging path became linked";
inline constexpr std::string_view EXTRACTION_LIMITS = "restore exceeds bounded extraction limits";
inline constexpr std::string_view MEMBER_EXCEEDED = "restore member exceeded declared size: {}";
inline constexpr std::string_view MEMBER_SIZE_MISMATCH = "restore member size mismatch: {}";
inline constexpr std::string_view NON_PROFILE_MANIFEST = "manifest contains a non-profile restore path";
// Restore: the transaction.
inline constexpr std::string_view UNSAFE_STAGING = "Unsafe abandoned staging path requires manual review.";
inline constexpr std::string_view UNSAFE_ROLLBACK = "Unsafe abandoned rollback path requires manual review.";
inline constexpr std::string_view MULTIPLE_ROLLBACKS =
    "Kestrova found multiple retained rollback profiles and will not guess which one to restore.";
inline constexpr std::string_view ROLLBACK_IDENTITY_RECOVERY = "retained rollback identity changed before recovery";
inline constexpr std::string_view REACTIVATION_FAILED =
    "Kestrova could not reactivate the retained previous profile after an interrupted restore.";
inline constexpr std::string_view REACTIVATED_SYNC_WARNING =
    "The previous profile was reactivated, but its parent-directory durability flush failed: {}.";
inline constexpr std::string_view STAGING_IDENTITY_CLEANUP = "abandoned staging identity changed before cleanup";
inline constexpr std::string_view STAGING_NOT_REMOVED = "Abandoned restore staging could not be removed: {}";
inline constexpr std::string_view TRANSACTION_PATH_EXISTS = "restore transaction path unexpectedly already exists";
inline constexpr std::string_view STAGING_CREATE_FAILED = "Kestrova could not create a private restore staging directory.";
inline constexpr std::string_view ROLLBACK_APPEARED = "restore rollback path appeared before commit";
inline constexpr std::string_view STAGING_IDENTITY_COMMIT = "restore staging identity changed before commit";
inline constexpr std::string_view ROLLBACK_IDENTITY_COMMIT = "restore rollback identity changed before commit";
inline constexpr std::string_view ROLLBACK_IDENTITY_REACTIVATION = "rollback identity changed before reactivation";
// Has no placeholder. The rollback path travels in BackupRestoreStateError instead.
inline constexpr std::string_view NOT_REACTIVATED =
    "Restore did not commit. The previous profile is retained in a rollback directory but could not be reactivated automatically.";
// Phrased like profile_states PREVIOUS_ACTIVE, PREVIOUS_RETAINED and NO_PREVIOUS.
// FAILED_TARGET_CHANGED covers the case where the target no longer matches.
inline constexpr std::string_view FAILED_PREVIOUS_ACTIVE =
    "Restore failed before the new profile was committed; the previous profile is active.";
inline constexpr std::string_view FAILED_PREVIOUS_RETAINED =
    "Restore failed before commit; the previous profile is retained in a rollback directory.";
inline constexpr std::string_view FAILED_TARGET_CHANGED =
    "Restore failed before commit and the profile target changed unexpectedly.";
inline constexpr std::string_view FAILED_NO_PROFILE = "Restore failed before a new profile was committed.";
inline constexpr std::string_view RESTORED_SYNC_WARNING =
    "The restored profile is live, but the parent-directory durability flush failed: {}.";
inline constexpr std::string_view ROLLBACK_IDENTITY_AFTER = "rollback identity changed after commit";
// Has two placeholders: the path of the retained safety copy, then the cause.
inline constexpr std::string_view SAFETY_COPY_RETAINED_WARNING =
    "The restored profile is live, but the previous profile safety copy could not be removed and was retained at {}: {}.";
inline constexpr std::string_view SAFETY_COPY_GONE_WARNING =
    "The restored profile is live. Cleanup reported an error after the previous safety copy had already been removed: {}.";
// Its placeholder is the cause or path the caller supplies for the leftover staging directory.
inline constexpr std::string_view STAGING_LEFT_WARNING =
    "The restored profile is live, but a restore-staging directory could not be removed: {}.";
}  // namespace backup_service_messages

}  // namespace kestrova
