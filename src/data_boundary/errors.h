#pragma once
// Error kinds of strict local-data reading, and the stable kind names that
// every error of the suite reports (used for quarantine reason slugs and logs).

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrova {

// Mixed into every named error kind of the suite: a stable name per kind.
class NamedError {
public:
    virtual ~NamedError() = default;
    virtual std::string_view kind() const noexcept = 0;
};

// The stable name of any error: its kind() for the suite's own kinds, and a
// fixed word per family for errors of the standard library.
std::string_view error_kind_name(const std::exception& error) noexcept;

// Invalid-value errors without a more specific kind (identifier checks, ...).
class InvalidValueError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    std::string_view kind() const noexcept override { return "InvalidValueError"; }
};

// A file-system failure whose message is the suite's own sentence: what()
// is exactly that sentence, with no library prefix.
class FileSystemError : public std::system_error, public NamedError {
public:
    FileSystemError(std::error_code code, std::string message)
        : std::system_error(code, message), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    std::string_view kind() const noexcept override { return "FileSystemError"; }

private:
    std::string message_;
};

// Base of all controlled local-data failures; never raised itself.
class DataBoundaryError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    std::string_view kind() const noexcept override { return "DataBoundaryError"; }
};

class DuplicateKeyError : public DataBoundaryError {
public:
    using DataBoundaryError::DataBoundaryError;
    std::string_view kind() const noexcept override { return "DuplicateKeyError"; }
};

class UnsupportedSchemaVersion : public DataBoundaryError {
public:
    UnsupportedSchemaVersion(std::int64_t found, std::int64_t supported);
    std::int64_t found() const noexcept { return found_; }
    std::int64_t supported() const noexcept { return supported_; }
    std::string_view kind() const noexcept override { return "UnsupportedSchemaVersion"; }

private:
    std::int64_t found_;
    std::int64_t supported_;
};

class DataCorruptionError : public DataBoundaryError {
public:
    using DataBoundaryError::DataBoundaryError;
    std::string_view kind() const noexcept override { return "DataCorruptionError"; }
};

// The message table of this layer; {name} etc. are filled by the callers.
namespace data_boundary_messages {
inline constexpr std::string_view COULD_NOT_INSPECT = "Could not inspect {}: {}";
inline constexpr std::string_view NOT_REGULAR = "{} is not a regular local file.";
inline constexpr std::string_view EXCEEDS_LIMIT = "{} exceeds the {}-byte safety limit.";
inline constexpr std::string_view COULD_NOT_READ = "Could not read {}: {}";
inline constexpr std::string_view NOT_UTF8 = "JSON data is not valid UTF-8.";
inline constexpr std::string_view INVALID_JSON = "Invalid JSON data: {}";
inline constexpr std::string_view DUPLICATE_KEY = "Duplicate JSON key: {}";
inline constexpr std::string_view UNEXPECTED_ROOT = "Unexpected JSON root type in {}.";
inline constexpr std::string_view INVALID_VERSION_FIELD = "Invalid '{}' value.";
inline constexpr std::string_view UNSUPPORTED_VERSION =
    "Unsupported future schema version {}; this build supports {}.";
inline constexpr std::string_view PROFILE_WRITES_CLOSED =
    "Profile writes are closed after a restore; restart Kestrova Suite.";
}  // namespace data_boundary_messages

// A profile write refused after a successful restore (see write_gate.h).
class ProfileWritesClosedError : public std::runtime_error, public NamedError {
public:
    ProfileWritesClosedError() : std::runtime_error(std::string(data_boundary_messages::PROFILE_WRITES_CLOSED)) {}
    std::string_view kind() const noexcept override { return "ProfileWritesClosedError"; }
};

}  // namespace kestrova
