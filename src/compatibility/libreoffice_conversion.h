#pragma once
// Conversion of foreign and legacy formats into the module's OOXML format by
// a headless LibreOffice, in private throw-away folders.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compatibility/errors.h"
#include "ooxml_preflight/memory_stream.h"
#include "platform/process.h"

namespace kestrova {

inline constexpr std::uint64_t MAX_SOURCE_BYTES = 536870912;
inline constexpr std::uint64_t MAX_CONVERTED_BYTES = 268435456;
inline constexpr int CONVERSION_TIMEOUT_SECONDS = 45;
inline constexpr std::uint64_t ODT_MAX_MEMBERS = 4096;
inline constexpr std::uint64_t ODT_MAX_XML_BYTES = 33554432;

inline constexpr std::string_view COMPAT_OUTPUT_PREFIX = "kestrova_compat_";
inline constexpr std::string_view COMPAT_PROFILE_PREFIX = "kestrova_lo_profile_";

// One finished conversion. The file at `converted` is already gone; the
// bytes live on in `payload`, which preflight and reader share uncopied.
struct ConversionResult {
    std::filesystem::path source;
    std::filesystem::path converted;
    std::string module;
    std::string fidelity;
    std::string note;
    SharedBytes payload;
    std::string target_suffix;

    // A new readable, seekable stream over the payload.
    std::unique_ptr<std::istream> as_file() const { return open_memory_stream(payload); }
};

// KESTROVA_SOFFICE, then the program search path, then the fixed install
// locations of the platform.
std::optional<std::filesystem::path> find_libreoffice();

using CancelToken = platform::CancelToken;

struct ConversionOptions {
    // Cancelled from another thread (the busy dialog's Cancel): the
    // converter's whole process group is killed, the run's folders removed,
    // and the call throws ConversionCancelledError. Must outlive the call.
    const CancelToken* cancel = nullptr;
};

// Converts `source` for "Writer", "Sheets" or "Slides". The time limit is a
// parameter only so that tests need not wait the full 45 seconds.
ConversionResult convert_with_libreoffice(const std::filesystem::path& source, std::string_view module,
                                          const std::optional<std::filesystem::path>& output_dir = std::nullopt,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(CONVERSION_TIMEOUT_SECONDS),
                                          const ConversionOptions& options = {});

// Removes conversion folders left by interrupted runs (never younger than an
// hour, never through a link); returns how many entries went.
std::size_t cleanup_stale_conversion_roots(const std::optional<std::filesystem::path>& root = std::nullopt,
                                           double older_than_seconds = 86400);

namespace compat_detail {
// The resolved regular source file, or the conversion's refusal.
std::filesystem::path checked_source(const std::filesystem::path& source);
}  // namespace compat_detail

}  // namespace kestrova
