#pragma once
// The Writer's DOCX writer: a minimal package with one plain paragraph per
// line of the document's text, in the default paragraph style.

#include <cstddef>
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

// A written package and how many characters of the document (text and
// title) it had to replace, so the user can be told the file differs.
struct DocxOutput {
    std::string bytes;
    std::size_t replaced = 0;
};

// The package. Characters XML forbids become U+FFFD; a document beyond the
// package check's limits is refused with OOXMLWriteError, so the suite never
// writes a package that it would refuse to read.
DocxOutput write_docx(const KestrovaDocument& document, const OOXMLLimits& limits = DEFAULT_LIMITS);

// Builds the package first, then writes it atomically: a refused document
// leaves the file at `path` as it was. Gives the count of replaced characters.
std::size_t save_docx(const KestrovaDocument& document, const std::filesystem::path& path);

}  // namespace kestrova::ooxml
