// Writer documents to PDF: read as the Writer opens them, laid out with Qt.
// Built only into kestrova-convert-full, so that other commands start
// without Qt.
#include <cstdio>

#include "convert_registry.h"
#include "core/format_registry.h"
#include "pdf_export/pdf_export.h"
#include "writer/files/writer_open.h"

namespace kestrova::convert {

void register_pdf(Registry& registry) {
    registry.conversions.push_back(
        {[](const fs::path& in, const fs::path& out, bool values) {
             return !values && read_formats::ALL_WRITER.contains(lower_suffix(in)) && has_suffix(out, {".pdf"});
         },
         [](const fs::path& in, const fs::path& out, bool) {
             const writer::WriterReadResult read = writer::read_writer_file(in);
             // Only this route starts the (offscreen) GUI application.
             pdf::save_pdf(read.document, out);
             if (!read.note.empty()) std::fputs((read.note + "\n").c_str(), stdout);
         }});
}

}  // namespace kestrova::convert
