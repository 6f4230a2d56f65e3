/*
 * Tests a name against the fixed list of reserved device names, ignoring ASCII case. Every entry
 * is three or four characters long, so other lengths are rejected before the list is scanned.
 * Entries whose length differs from the name's are skipped.
 */
#include "platform/device_names.h"

#include <array>

namespace kestrova::platform {

namespace {

constexpr std::array<std::string_view, 22> RESERVED_DEVICE_NAMES = {
    "AUX",  "CON",  "NUL",  "PRN",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_reserved_device_name(std::string_view name) noexcept {
    // For example, "com1" matches COM1, while "COM10" fails here on its length.
    if (name.size() < 3 || name.size() > 4) return false;
    for (const std::string_view reserved : RESERVED_DEVICE_NAMES) {
        if (reserved.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = ascii_upper(name[i]) == reserved[i];
        if (same) return true;
    }
    return false;
}

}  // namespace kestrova::platform
