#pragma once
// Strict reading of local files: bounded reads, strict JSON, schema versions,
// quarantine of damaged files and tolerant loading of profile files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_boundary/errors.h"
#include "data_boundary/json.h"
#include "data_boundary/json_codec.h"

namespace kestrova {

namespace fs = std::filesystem;

inline constexpr std::uint64_t DEFAULT_JSON_LIMIT = 33554432;
inline constexpr std::int64_t CURRENT_SCHEMA_VERSION = 1;

// The whole content of a regular file (not a symbolic link) of at most
// `limit` bytes. Reads at most limit + 1 bytes, so a growing file cannot
// exhaust memory. Throws DataCorruptionError.
std::string read_bounded(const fs::path& path, std::uint64_t limit = DEFAULT_JSON_LIMIT);

json::Value load_json_file(const fs::path& path, std::uint64_t limit = DEFAULT_JSON_LIMIT);

std::int64_t schema_version(const json::Value& payload, std::string_view field = "schema_version",
                            std::int64_t default_version = 1);
std::int64_t require_supported_schema(const json::Value& payload,
                                      std::string_view field = "schema_version",
                                      std::int64_t supported = CURRENT_SCHEMA_VERSION,
                                      std::int64_t default_version = 1);

// The reason slug of quarantine file names.
std::string reason_slug(std::string_view reason);

// Preserve a damaged file byte for byte; absent when nothing could be kept.
// quarantine_copy lets a failure to create the quarantine folder through as
// a file-system error; otherwise failures give absent.
std::optional<fs::path> quarantine_copy(const fs::path& path, std::string_view reason,
                                        const std::optional<fs::path>& directory = std::nullopt);
std::optional<fs::path> quarantine_move(const fs::path& path, std::string_view reason,
                                        const std::optional<fs::path>& directory = std::nullopt);

struct JsonLoadResult {
    json::Value value;
    bool read_only = false;
    std::optional<std::string> error;
    std::optional<fs::path> quarantine_copy;
};

// Root types accepted by load_json_or_default; empty means any.
using JsonTypes = std::vector<json::Type>;

JsonLoadResult load_json_or_default(const fs::path& path,
                                    const std::function<json::Value()>& default_factory,
                                    const JsonTypes& expected_type = {},
                                    std::uint64_t limit = DEFAULT_JSON_LIMIT, bool quarantine = true);

json::Object merge_known_and_extra(const json::Object& known, const json::Object* extra);

}  // namespace kestrova
