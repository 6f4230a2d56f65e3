#pragma once
// Tolerant readers of profile JSON files with the suite's defaults
// (32 MiB limit, any root type, a quarantine copy of a damaged file).

#include <filesystem>
#include <functional>

#include "data_boundary/boundary.h"

namespace kestrova {

JsonLoadResult read_json_result(const std::filesystem::path& path, const std::function<json::Value()>& default_factory);

// The loaded value, or a copy of `default_value` when the file is missing or
// damaged. Never throws for bad content.
json::Value read_json(const std::filesystem::path& path, const json::Value& default_value);

}  // namespace kestrova
