#pragma once
// The Writer's DOCX writer: a minimal package with one plain paragraph per
// line of the document's text, in the default paragraph style.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "document_formats/document_formats.h"
#include "ooxml/package.h"

namespace kestrova::ooxml {

// The creator recorded in the core properties of the packages we write.
inline constexpr std::string_view DOCX_CREATOR = "Quorvin Works";

// The lines of a text, split at every line boundary: LF, CR LF, CR, VT, FF,
// U+001C..U+001E, NEL, LS and PS. A boundary at the very end starts no
// further line; an empty text is one empty line.
std::vector<std::string_view> split_docx_lines(std::string_view text);

// The package's bytes. Characters XML forbids become U+FFFD; a document
// beyond the package check's limits is refused with OOXMLWriteError, so the
// suite never writes a package that it would refuse to read.
std::string write_docx(const KestrovaDocument& document, const OOXMLLimits& limits = DEFAULT_LIMITS);

// Builds the package first, then writes it atomically: a refused document
// leaves the file at `path` as it was.
void save_docx(const KestrovaDocument& document, const std::filesystem::path& path);

}  // namespace kestrova::ooxml
