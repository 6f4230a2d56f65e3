/*
 * Defines the exception types update checking throws and the message texts they carry. Each type
 * pairs a standard exception base with NamedError, whose kind() returns a fixed name; the
 * checker's log lines show that name rather than the message text. Version and manifest problems
 * derive from std::invalid_argument, while stored-state and transport failures derive from
 * std::runtime_error. Messages containing {} are fmt format strings that are filled in where they
 * are thrown.
 */
#pragma once
// Error kinds and messages of update checking.

#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// check_for_updates catches this type around Version::parse and reports the local version as
// invalid.
class VersionError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    std::string_view kind() const noexcept override { return "VersionError"; }
};

// fetch throws this for a status outside 200 to 299 and for an oversized response.
class ManifestError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    std::string_view kind() const noexcept override { return "ManifestError"; }
};

// read_state throws this type, and both check_for_updates and is_enabled catch it by this exact
// type.
class UpdateStateError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    std::string_view kind() const noexcept override { return "UpdateStateError"; }
};

// A failure of the transport (connection, TLS, time-out, cancel).
class NetworkError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    std::string_view kind() const noexcept override { return "NetworkError"; }
};

namespace updates_messages {
// The VERSION_ and STATE_ texts take no arguments, except the two malformed-version formats.
inline constexpr std::string_view VERSION_NOT_SHORT = "Version must be a short string.";
inline constexpr std::string_view VERSION_MALFORMED = "Malformed version: {}";
inline constexpr std::string_view VERSION_LEADING_ZERO = "Malformed version: numeric prerelease identifier has a leading zero: {}";

// Used both for a Content-Length above the limit and for a body that grows past it.
inline constexpr std::string_view MANIFEST_TOO_LARGE = "Update manifest exceeds the size limit.";
inline constexpr std::string_view PRODUCT_MISMATCH = "Update manifest product mismatch.";
inline constexpr std::string_view BAD_LATEST_VERSION = "Invalid latest_version.";
inline constexpr std::string_view BAD_RELEASE_NAME = "Invalid release_name.";
inline constexpr std::string_view BAD_PUBLISHED_AT = "Invalid published_at.";
inline constexpr std::string_view BAD_PUBLISHED_AT_TIME = "Invalid published_at timestamp.";
inline constexpr std::string_view NO_URL = "The update manifest must provide an official release_url or download_url.";
inline constexpr std::string_view BAD_SHA256 = "Invalid sha256 field.";
inline constexpr std::string_view BAD_MESSAGE = "Invalid update message.";
inline constexpr std::string_view BAD_URL = "Invalid {}.";
inline constexpr std::string_view NOT_OFFICIAL_URL = "{} must be a credential-free official Quorvin Works HTTPS URL.";
inline constexpr std::string_view UNEXPECTED_PATH = "Unexpected {} path.";
inline constexpr std::string_view PORT_NOT_NUMBER = "Port could not be cast to integer value as {}";
inline constexpr std::string_view PORT_OUT_OF_RANGE = "Port out of range 0-65535";
inline constexpr std::string_view NOT_FIXED_ENDPOINT = "The update manifest response did not come from the approved fixed endpoint.";

// read_state uses this when the load is read-only or does not yield an object.
inline constexpr std::string_view STATE_UNREADABLE = "Stored update state is malformed or unreadable; original bytes were preserved.";
inline constexpr std::string_view STATE_BAD_VERSION = "Stored update state has an invalid schema version.";
// Also used when schema_version is a non-negative number too large for an int.
inline constexpr std::string_view STATE_NEWER = "Stored update state belongs to a newer Kestrova build.";
// write_state raises this one as a FileSystemError, not as an UpdateStateError.
inline constexpr std::string_view STATE_DIR_LINK = "Update state directory must not be a symbolic link.";
}  // namespace updates_messages

}  // namespace kestrova
