#pragma once
// How the Writer reads a file by its extension: DOCX through the package
// check and the DOCX reader, foreign word-processor formats through a
// LibreOffice conversion to DOCX (.odt with a built-in text fallback), and
// everything else through the simple formats.

#include <filesystem>
#include <string>
#include <string_view>

#include "document_formats/document_formats.h"

namespace kestrova::writer {

inline constexpr std::string_view ODT_FALLBACK_NOTE =
    "ODT opened using reduced-fidelity built-in fallback; original was not modified.";

// A document read for the Writer, and the status note its reading left
// (empty when there is none).
struct WriterReadResult {
    KestrovaDocument document;
    std::string note;
};

// The document of `path`, read by its extension in lower case. Failures are
// the readers' own error kinds (preflight, conversion, strict reading).
WriterReadResult read_writer_file(const std::filesystem::path& path);

}  // namespace kestrova::writer
