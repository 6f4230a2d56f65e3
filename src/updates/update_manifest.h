#pragma once
// The update manifest: a small JSON document from the one official endpoint,
// treated as untrusted input.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "updates/errors.h"

namespace kestrova {

inline constexpr std::string_view PRODUCT = "kestrova-suite";
// The official update host, fixed at build time (KESTROVA_UPDATE_HOST).
extern const std::string OFFICIAL_HOST;
extern const std::string MANIFEST_URL;
inline constexpr std::size_t MAX_RESPONSE_BYTES = 65536;

struct UpdateManifest {
    std::string product;
    std::string latest_version;  // exactly as received
    std::string release_name;    // trimmed
    std::optional<std::string> published_at;
    std::optional<std::string> release_url;
    std::optional<std::string> download_url;
    std::optional<std::string> sha256;  // upper case
    std::optional<std::string> message;
};

// Throws ManifestError (DuplicateKeyError passes unchanged).
UpdateManifest parse_manifest(std::string_view data);

// Returns normally when the final URL of a response is the manifest URL.
void validate_final_manifest_url(const std::optional<std::string>& value);

// The normalised official HTTPS URL, absent for an absent or empty value.
// `field` names the value in messages.
std::optional<std::string> official_https(const std::optional<std::string>& value, std::string_view field,
                                          std::optional<std::string_view> required_path_prefix = std::nullopt);

// An ISO 8601 date and time that carries a UTC offset ("Z" allowed), as
// seconds since the epoch in UTC plus microseconds; absent when it does not read.
struct UtcTime {
    long long seconds = 0;
    int micros = 0;
    auto operator<=>(const UtcTime&) const = default;
};
std::optional<UtcTime> parse_iso_time(std::string_view text, bool require_offset);
// "2026-01-05T10:00:00Z", with ".250000" when the microseconds are not zero.
std::string format_utc(const UtcTime& time);

}  // namespace kestrova
