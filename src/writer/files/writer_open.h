#pragma once
// How the Writer reads a file by its extension: DOCX through the package
// check and the DOCX reader, foreign word-processor formats through a
// LibreOffice conversion to DOCX (.odt with a built-in text fallback), and
// everything else through the simple formats.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "compatibility/libreoffice_conversion.h"
#include "document_formats/document_formats.h"

namespace kestrova::writer {

inline constexpr std::string_view ODT_FALLBACK_NOTE =
    "ODT opened using reduced-fidelity built-in fallback; original was not modified.";

// A DOCX from this size up takes its package check long enough (seconds on
// a large one) that the window must stay painted meanwhile.
inline constexpr std::uint64_t SLOW_DOCX_BYTES = 4194304;

// A document read for the Writer, and the status note its reading left
// (empty when there is none).
struct WriterReadResult {
    KestrovaDocument document;
    std::string note;
};

// The document of `path`, read by its extension in lower case. Failures are
// the readers' own error kinds (preflight, conversion, strict reading).
// `cancel` ends a LibreOffice conversion from another thread: the call then
// throws ConversionCancelledError (never the .odt fallback).
WriterReadResult read_writer_file(const std::filesystem::path& path, const CancelToken* cancel = nullptr);

// Whether reading `path` runs long enough to need the busy dialog: every
// LibreOffice conversion, and the package check of a large DOCX.
bool writer_read_is_slow(const std::filesystem::path& path);
// Whether the reading of `path` goes through LibreOffice (and can be cancelled).
bool writer_read_converts(const std::filesystem::path& path);

}  // namespace kestrova::writer
