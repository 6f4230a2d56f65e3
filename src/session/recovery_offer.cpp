/*
 * Walks the store's records through the shell's hooks, one question per record: Yes recovers, No
 * discards and Cancel ends the walk. A failed discard or recovery becomes a warning, and the next
 * record is still offered.
 */
#include "session/recovery_offer.h"

#include <fmt/format.h>

#include <algorithm>

namespace kestrova {

std::string recovery_question(const RecoveryRecord& record) {
    std::string saved_at = record.saved_at;
    // Every 'T' in the stored time becomes a blank before it is shown.
    std::replace(saved_at.begin(), saved_at.end(), 'T', ' ');
    return fmt::format(fmt::runtime(session_messages::QUESTION), record.module, saved_at);
}

void offer_recovery(const RecoveryStore& store, const RecoveryOfferHooks& hooks) {
    for (const RecoveryRecord& record : store.list()) {
        // A record whose module cannot take it back is skipped without a question and stays in the
        // store.
        if (!hooks.can_recover || !hooks.can_recover(record.module)) continue;
        switch (hooks.ask(recovery_question(record))) {
            case RecoveryAnswer::Cancel:
                return;
            case RecoveryAnswer::No:
                try {
                    store.remove(record.recovery_id);
                } catch (const std::exception&) {
                    hooks.warn(std::string(session_messages::NOT_DISCARDED));
                }
                break;
            case RecoveryAnswer::Yes:
                try {
                    hooks.recover(record);
                } catch (const std::exception&) {
                    hooks.warn(fmt::format(fmt::runtime(session_messages::NOT_RECOVERED), record.module));
                }
                break;
        }
    }
}

}  // namespace kestrova
