#include "writer/files/writer_save.h"

#include "ooxml/docx_writer.h"
#include "ooxml_preflight/preflight.h"
#include "rtf_codec/rtf_codec.h"

namespace kestrova::writer {

WriterEncoding encode_writer_file(const KestrovaDocument& document, std::string_view suffix) {
    if (suffix == ".docx") {
        ooxml::DocxOutput output = ooxml::write_docx(document);
        return {std::move(output.bytes), output.replaced};
    }
    if (suffix == ".kdoc") return {encode_native(document), 0};
    if (suffix == ".htm" || suffix == ".html") return {plain_to_html(document.text, document.title), 0};
    if (suffix == ".rtf") return {plain_to_rtf(document.text), 0};
    return {document.text, 0};
}

std::uint64_t writer_read_limit(std::string_view suffix) {
    if (suffix == ".pdf") return 0;
    if (suffix == ".docx") return DEFAULT_LIMITS.max_archive_bytes;
    if (suffix == ".kdoc") return MAX_NATIVE_BYTES;
    // Text, Markdown, HTML and RTF are all read under the text limit.
    return MAX_TEXT_BYTES;
}

}  // namespace kestrova::writer
