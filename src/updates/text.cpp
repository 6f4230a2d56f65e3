/*
 * Returns true only for a non-empty string made entirely of the ASCII digits 0 to 9.
 */
#include "updates/text.h"

namespace kestrova::text {

bool is_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace kestrova::text
