#pragma once
// The names Windows keeps for devices: a file or folder so named cannot be
// created or is a device. Each caller applies its own rule of what part of a
// name counts (the whole name, or the text before its first dot).

#include <string_view>

namespace kestrova::platform {

// True when `name` is one of AUX, CON, NUL, PRN, COM1-COM9, LPT1-LPT9, in
// any ASCII case.
bool is_reserved_device_name(std::string_view name) noexcept;

}  // namespace kestrova::platform
