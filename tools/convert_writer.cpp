// Writer documents: read as the Writer opens them (DOCX through the package
// check, foreign word-processor formats through LibreOffice), written in the
// format the output's extension names.
#include <cstdio>

#include "convert_registry.h"
#include "core/format_registry.h"
#include "document_formats/document_formats.h"
#include "ooxml/docx_reader.h"
#include "ooxml/docx_writer.h"
#include "writer/files/writer_open.h"

namespace kestrova::convert {

namespace {

bool is_writer_input(const fs::path& path) { return read_formats::ALL_WRITER.contains(lower_suffix(path)); }

bool is_writer_output(const fs::path& path) {
    // PDF needs Qt: its route lives in convert_pdf.cpp (kestrova-convert-full).
    return has_suffix(path, {".kdoc", ".rtf", ".html", ".htm", ".txt", ".md", ".docx"});
}

void write_writer_file(const KestrovaDocument& document, const fs::path& out) {
    if (has_suffix(out, {".docx"})) {
        ooxml::save_docx(document, out);
    } else {
        write_text_document(document, out);
    }
}

}  // namespace

void register_writer(Registry& registry) {
    for (const char* suffix : {".kdoc", ".rtf", ".html", ".htm", ".txt", ".md"}) {
        registry.checks[suffix] = {[](const fs::path& path) {
                                       read_text_document(path);
                                       return std::string("ok");
                                   }};
    }
    // The package check's summary, once the reader has read the document too.
    registry.checks[".docx"] = {[](const fs::path& path) {
                                    const PreparedOOXML prepared = prepare_ooxml(path, "docx");
                                    ooxml::read_docx(prepared, path.stem().string());
                                    return report_summary(prepared.report());
                                }};
    registry.conversions.push_back(
        {[](const fs::path& in, const fs::path& out, bool values) {
             return !values && is_writer_input(in) && is_writer_output(out);
         },
         [](const fs::path& in, const fs::path& out, bool) {
             const writer::WriterReadResult read = writer::read_writer_file(in);
             write_writer_file(read.document, out);
             if (!read.note.empty()) std::fputs((read.note + "\n").c_str(), stdout);
         }});
}

}  // namespace kestrova::convert
