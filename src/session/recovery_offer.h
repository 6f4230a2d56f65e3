#pragma once
// The recovery offer at start-up: snapshot by snapshot, recover, discard or
// keep for later. The shell supplies the dialogs and the views.

#include <functional>
#include <string>
#include <string_view>

#include "core/recovery_store.h"

namespace kestrova {

enum class RecoveryAnswer { Yes, No, Cancel };

namespace recovery_offer_messages {
inline constexpr std::string_view QUESTION =
    "An unsaved {} recovery copy from {} was found.\n\nYes: recover it now\nNo: discard this recovery copy\nCancel: keep it for later";
inline constexpr std::string_view NOT_DISCARDED = "The recovery copy could not be discarded safely.";
inline constexpr std::string_view NOT_RECOVERED = "Kestrova could not recover this {} copy. It has been kept for later review.";
}  // namespace recovery_offer_messages

struct RecoveryOfferHooks {
    // Whether the module has a view that can take a snapshot back.
    std::function<bool(const std::string& module)> can_recover;
    // The yes/no/cancel question titled "Kestrova Suite".
    std::function<RecoveryAnswer(const std::string& question)> ask;
    std::function<void(const std::string& warning)> warn;
    // Shows the module and hands the record to its view; throws on failure.
    std::function<void(const RecoveryRecord& record)> recover;
};

std::string recovery_question(const RecoveryRecord& record);

// Offers every valid snapshot, newest first. A failure of the listing itself
// propagates (nothing is offered in that run).
void offer_recovery(const RecoveryStore& store, const RecoveryOfferHooks& hooks);

}  // namespace kestrova
