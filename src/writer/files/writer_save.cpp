/*
 * Chooses, by exact comparison with a lower-case suffix, both how a document is encoded and the
 * size limit the Writer's own reader applies to that suffix. DOCX carries its count of replaced
 * characters, and every other suffix reports none.
 */
#include "writer/files/writer_save.h"

#include "ooxml/docx_writer.h"
#include "ooxml_preflight/preflight.h"

namespace kestrova::writer {

WriterEncoding encode_writer_file(const KestrovaDocument& document, std::string_view suffix) {
    if (suffix == ".docx") {
        ooxml::DocxOutput output = ooxml::write_docx(document);
        return {std::move(output.bytes), output.replaced};
    }
    return {encode_text_document(document, suffix), 0};
}

std::uint64_t writer_read_limit(std::string_view suffix) {
    if (suffix == ".pdf") return 0;
    if (suffix == ".docx") return DEFAULT_LIMITS.max_archive_bytes;
    if (suffix == ".kdoc") return MAX_NATIVE_BYTES;
    // Text, Markdown, HTML and RTF are all read under the text limit.
    return MAX_TEXT_BYTES;
}

}  // namespace kestrova::writer
