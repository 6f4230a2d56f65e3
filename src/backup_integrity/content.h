#pragma once
// Internal helpers shared by the archive, directory and manifest checks.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "data_boundary/json.h"

namespace kestrova::backup_detail {

// Parses a file as strict JSON (at most 32 MiB); failures name `label`.
json::Value strict_json_path(const std::filesystem::path& file, std::string_view label);
// The same for bytes already in memory.
json::Value strict_json_bytes(std::string bytes, std::string_view label);

// True for the kinds whose content check needs a file of their own (SQLite
// databases, opened by the engine from a path).
bool content_check_needs_file(std::string_view name);
// The content check of a member held in memory, the same as on a file; not
// for the kinds that need a file.
void semantic_validate_bytes(std::string_view name, std::string bytes);
// Reads a manifest held in memory, as parse_manifest reads its file.
json::Value parse_manifest_bytes(std::string bytes);

// What one SQLite integrity check may spend: virtual-machine steps, and time
// on the steady clock (one step can be costly, so steps alone bound little).
struct SqliteCheckBudget {
    std::uint64_t steps = 0;
    std::chrono::milliseconds time{0};
};
// The budget of a database file of `file_bytes` bytes: time grows with it.
SqliteCheckBudget sqlite_check_budget(std::uint64_t file_bytes);
// Runs the integrity check on a database file read-only and immutable;
// refuses a failed check, an engine error and a spent budget (as an engine
// error).
void validate_sqlite(std::string_view name, const std::filesystem::path& file, const SqliteCheckBudget& budget);

}  // namespace kestrova::backup_detail
