// Writer documents: read by the input's extension, written by the output's.
#include "convert_registry.h"
#include "document_formats/document_formats.h"

namespace kestrova::convert {

namespace {
bool is_writer_document(const fs::path& path) {
    return has_suffix(path, {".kdoc", ".rtf", ".html", ".htm", ".txt", ".md"});
}
}  // namespace

void register_writer(Registry& registry) {
    for (const char* suffix : {".kdoc", ".rtf", ".html", ".htm", ".txt", ".md"}) {
        registry.checks[suffix] = {[](const fs::path& path) {
                                       read_text_document(path);
                                       return std::string("ok");
                                   },
                                   true};
    }
    registry.conversions.push_back(
        {[](const fs::path& in, const fs::path& out, bool values) {
             return !values && is_writer_document(in) && is_writer_document(out);
         },
         [](const fs::path& in, const fs::path& out, bool) { write_text_document(read_text_document(in), out); }});
}

}  // namespace kestrova::convert
