#pragma once
// How the Writer encodes a document for a destination, by its extension:
// ".docx" through the DOCX writer, ".kdoc", text, Markdown, HTML and RTF
// through the simple formats. The whole file is made in memory first, so a
// document that its own reader would refuse is never written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document_formats/document_formats.h"

namespace kestrova::writer {

struct WriterEncoding {
    std::string bytes;
    // Characters the format cannot hold that were replaced (DOCX only).
    std::size_t replaced = 0;
};

// The file for a destination whose extension, in lower case, is `suffix`.
// PDF is not here: it needs the page-layout writer of the view.
WriterEncoding encode_writer_file(const KestrovaDocument& document, std::string_view suffix);

// The largest file of this extension the Writer's own reader accepts, or 0
// for an export nothing reads back (PDF).
std::uint64_t writer_read_limit(std::string_view suffix);

}  // namespace kestrova::writer
