#pragma once
// The document session's error kind and every message of the session unit.

#include <string_view>

#include "save_policy/errors.h"

namespace kestrova {

// A document its own reader would refuse: never written, the old file stays.
class DocumentTooLargeError : public SavePolicyError {
public:
    using SavePolicyError::SavePolicyError;
    std::string_view kind() const noexcept override { return "DocumentTooLargeError"; }
};

namespace session_messages {
inline constexpr std::string_view TOO_LARGE =
    "The document is too large to save: its file would exceed the {}-byte limit that Kestrova reads back.";
inline constexpr std::string_view SNAPSHOT_FAILED = "Recovery copy could not be updated";
inline constexpr std::string_view BOOKKEEPING_FAILED = "Saved; the recent-files list or recovery copy could not be updated";
inline constexpr std::string_view OPEN_BOOKKEEPING_FAILED = "Opened; the recent-files list could not be updated";
// The recovery offer at start-up.
inline constexpr std::string_view QUESTION =
    "An unsaved {} recovery copy from {} was found.\n\nYes: recover it now\nNo: discard this recovery copy\nCancel: keep it for later";
inline constexpr std::string_view NOT_DISCARDED = "The recovery copy could not be discarded safely.";
inline constexpr std::string_view NOT_RECOVERED = "Kestrova could not recover this {} copy. It has been kept for later review.";
}  // namespace session_messages

}  // namespace kestrova
