#pragma once
// The recovery offer at start-up: snapshot by snapshot, recover, discard or
// keep for later. The shell supplies the dialogs and the views.

#include <functional>
#include <string>
#include <string_view>

#include "core/recovery_store.h"
#include "session/errors.h"

namespace kestrova {

enum class RecoveryAnswer { Yes, No, Cancel };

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
