#include "writer/files/writer_open.h"

#include "compatibility/libreoffice_conversion.h"
#include "compatibility/odt_text.h"
#include "core/format_registry.h"
#include "data_boundary/text.h"
#include "ooxml/docx_reader.h"

namespace kestrova::writer {

WriterReadResult read_writer_file(const std::filesystem::path& path) {
    const std::string suffix = text::ascii_lower(path_suffix(path));
    const std::string title = path.stem().string();
    if (suffix == ".docx") return {ooxml::load_docx(path), {}};
    if (!read_formats::WRITER_COMPAT.contains(suffix)) return {read_text_document(path), {}};
    if (suffix == ".odt") {
        ConversionResult converted;
        try {
            converted = convert_with_libreoffice(path, "Writer");
        } catch (const CompatibilityError&) {
            // Only a failed conversion falls back; a converted package that
            // fails its check below fails the open.
            KestrovaDocument document;
            document.title = title;
            document.text = extract_odt_text(path);
            return {std::move(document), std::string(ODT_FALLBACK_NOTE)};
        }
        return {ooxml::load_docx(converted.payload, title), converted.note};
    }
    const ConversionResult converted = convert_with_libreoffice(path, "Writer");
    return {ooxml::load_docx(converted.payload, title), converted.note};
}

}  // namespace kestrova::writer
