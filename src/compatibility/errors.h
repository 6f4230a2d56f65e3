/*
 * Declares the exceptions thrown by foreign-format conversion and ODT text reading, and the
 * message texts they carry. Both types are std::runtime_error values that also report a kind name
 * through NamedError's kind(), so a handler can tell a cancellation from other failures by that
 * name as well as by type. Messages containing {} are format patterns that callers fill through
 * fmt::runtime with a path, a system or libzip error text, or the converter's own output.
 */
#pragma once
// Error kinds and messages of foreign-format conversion and ODT text reading.

#include <stdexcept>
#include <string>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// A conversion or ODT reading failed; the message is the whole sentence.
class CompatibilityError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    // The name handlers see through NamedError; the cancellation subclass overrides it again.
    std::string_view kind() const noexcept override { return "CompatibilityError"; }
};

// The user cancelled a conversion; its converter and folders are gone. A
// CompatibilityError too, so callers that report conversion failures still
// catch it.
class ConversionCancelledError : public CompatibilityError {
public:
    using CompatibilityError::CompatibilityError;
    std::string_view kind() const noexcept override { return "ConversionCancelledError"; }
};

namespace compatibility_messages {
inline constexpr std::string_view UNKNOWN_MODULE = "Unknown compatibility target module.";
inline constexpr std::string_view NO_LIBREOFFICE =
    "This document needs the Kestrova compatibility engine. Install LibreOffice (or set KESTROVA_SOFFICE to soffice) and try again.";
inline constexpr std::string_view SOURCE_NOT_REGULAR = "Compatibility source must be a regular local file.";
inline constexpr std::string_view SOURCE_TOO_BIG = "Compatibility source exceeds the 512 MiB safety limit.";
// Filled with the source path as the caller passed it, not the resolved one, since resolving it is
// what failed.
inline constexpr std::string_view SOURCE_MISSING = "Compatibility source does not exist: {}";
inline constexpr std::string_view OUTPUT_ROOT_LINK = "Compatibility output root cannot be a symbolic link.";
inline constexpr std::string_view OUTPUT_ROOT_UNUSABLE = "Compatibility output root cannot be created: {}";
inline constexpr std::string_view TIMED_OUT = "Compatibility conversion timed out safely.";
inline constexpr std::string_view CANCELLED = "The conversion was cancelled.";
// Filled with a system error message when the converter cannot be started. Otherwise it gets up to
// 500 characters of the converter's error or normal output, or FAILED_DEFAULT_DETAIL when both are
// blank.
inline constexpr std::string_view FAILED = "Compatibility conversion failed: {}";
inline constexpr std::string_view FAILED_DEFAULT_DETAIL = "conversion failed";
inline constexpr std::string_view OUTPUT_SIZE = "Converted document is empty or exceeds the safety limit.";
inline constexpr std::string_view OUTPUT_CHANGED = "Converted document changed while it was being read.";
// Copied into the note of each successful ConversionResult.
inline constexpr std::string_view NOTE = "Converted from a foreign/legacy format. Original file was not modified.";

// Filled with libzip's error text, including the inconsistency error raised when the self-read
// directory and the archive reader disagree.
inline constexpr std::string_view ODT_NOT_ZIP = "ODT package is not a readable ZIP archive: {}";
inline constexpr std::string_view ODT_TOO_MANY = "ODT contains too many package members.";
inline constexpr std::string_view ODT_UNSAFE_NAME = "Unsafe OpenDocument member name.";
inline constexpr std::string_view ODT_UNSAFE_PATH = "Unsafe OpenDocument member path.";
inline constexpr std::string_view ODT_DUPLICATE = "ODT contains duplicate package members.";
inline constexpr std::string_view ODT_LINKED = "ODT contains a linked package member.";
inline constexpr std::string_view ODT_CONTENT_TOO_BIG = "ODT content.xml exceeds the safety limit.";
inline constexpr std::string_view ODT_NO_CONTENT = "ODT content.xml is missing.";
inline constexpr std::string_view ODT_INVALID = "ODT content XML is invalid.";
}  // namespace compatibility_messages

}  // namespace kestrova
