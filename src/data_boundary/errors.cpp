/*
 * Formats the unsupported-schema message and maps any exception to a stable kind name, preferring
 * the suite's own kind() over a fixed family word for standard library errors.
 */
#include "data_boundary/errors.h"

#include <filesystem>
#include <system_error>
#include <typeinfo>
#include <variant>

#include <fmt/format.h>

namespace kestrova {

UnsupportedSchemaVersion::UnsupportedSchemaVersion(std::int64_t found, std::int64_t supported)
    : DataBoundaryError(fmt::format(fmt::runtime(data_boundary_messages::UNSUPPORTED_VERSION), found, supported)),
      found_(found),
      supported_(supported) {}

std::string_view error_kind_name(const std::exception& error) noexcept {
    if (const auto* named = dynamic_cast<const NamedError*>(&error)) return named->kind();
    // Checked after NamedError because FileSystemError is also a system_error, and before
    // runtime_error because system_error derives from it; any other system_error still reports
    // FileSystemError.
    if (dynamic_cast<const std::system_error*>(&error) != nullptr) return "FileSystemError";
    if (dynamic_cast<const std::bad_variant_access*>(&error) != nullptr ||
        dynamic_cast<const std::bad_cast*>(&error) != nullptr) {
        return "TypeError";
    }
    if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) return "InvalidValueError";
    if (dynamic_cast<const std::runtime_error*>(&error) != nullptr) return "RuntimeError";
    return "Error";
}

}  // namespace kestrova
