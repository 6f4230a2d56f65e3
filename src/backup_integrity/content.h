#pragma once
// Internal helpers shared by the archive, directory and manifest checks.

#include <filesystem>
#include <string>
#include <string_view>

#include "data_boundary/json.h"

namespace kestrova::backup_detail {

// Parses a file as strict JSON (at most 32 MiB); failures name `label`.
json::Value strict_json_path(const std::filesystem::path& file, std::string_view label);
// The same for bytes already in memory.
json::Value strict_json_bytes(std::string bytes, std::string_view label);

}  // namespace kestrova::backup_detail
