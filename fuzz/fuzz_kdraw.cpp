// The .kdraw loader refuses with the data-boundary kinds or gives a drawing
// whose SVG is well-formed XML with one element per shape, and whose file
// reads back to a drawing with the same SVG and a stable file.

#include <QString>
#include <QXmlStreamReader>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "data_boundary/errors.h"
#include "draw/model/drawing.h"
#include "draw/model/svg_export.h"

namespace {

[[noreturn]] void finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz_kdraw: %s\n%.*s\n", what, static_cast<int>(text.size() > 2000 ? 2000 : text.size()),
                 text.data());
    std::abort();
}

void check_svg(const kestrova::draw::Drawing& drawing, const std::string& svg) {
    QXmlStreamReader reader(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
    std::size_t elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) ++elements;
    }
    if (reader.hasError()) finding(("SVG is not well-formed: " + reader.errorString().toStdString()).c_str(), svg);
    if (elements != drawing.shapes.size() + 2) finding("SVG element count differs from the shapes", svg);
}

// A loaded extension member named like a known member gives way to it when
// written (known members win), unless the extension object holds "extra" and
// is then written whole. Everything else must survive the first save.
template <std::size_t N>
kestrova::json::Object without_known(kestrova::json::Object extra, const std::array<std::string_view, N>& known) {
    if (extra.contains("extra")) return extra;
    for (std::string_view key : known) extra.erase(key);
    return extra;
}

kestrova::draw::Drawing as_first_saved(kestrova::draw::Drawing drawing) {
    static constexpr std::array<std::string_view, 7> DRAWING_KNOWN = {
        "title", "width", "height", "shapes", "background", "format_version", "schema_version"};
    static constexpr std::array<std::string_view, 10> SHAPE_KNOWN = {"x1",   "x2",    "y1",      "y2",      "fill",
                                                                     "kind", "text", "width", "outline", "shape_id"};
    drawing.extra = without_known(std::move(drawing.extra), DRAWING_KNOWN);
    for (kestrova::draw::Shape& shape : drawing.shapes) shape.extra = without_known(std::move(shape.extra), SHAPE_KNOWN);
    return drawing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kestrova::draw::Drawing drawing;
    try {
        drawing = kestrova::draw::load_drawing_bytes(input);
    } catch (const kestrova::DataBoundaryError&) {
        return 0;
    }
    const std::string svg = kestrova::draw::to_svg(drawing);
    check_svg(drawing, svg);

    const std::string encoded = kestrova::draw::encode_drawing(drawing);
    kestrova::draw::Drawing saved;
    try {
        saved = kestrova::draw::load_drawing_bytes(encoded);
    } catch (const std::exception& e) {
        finding("written drawing is refused", encoded + "\n" + e.what());
    }
    if (kestrova::draw::to_svg(saved) != svg) finding("saved drawing exports differently", encoded);
    drawing.format_version = kestrova::draw::DRAWING_FORMAT_VERSION;  // written as the current version
    if (!(saved == as_first_saved(drawing))) finding("first save differs", encoded);
    const std::string again = kestrova::draw::encode_drawing(saved);
    if (!(kestrova::draw::load_drawing_bytes(again) == saved)) finding("round trip differs", again);
    if (kestrova::draw::encode_drawing(kestrova::draw::load_drawing_bytes(again)) != again) {
        finding("encoding is not stable", again);
    }
    return 0;
}
