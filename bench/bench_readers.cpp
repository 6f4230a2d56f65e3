// Readers on inputs made to be expensive, each within the documented limits:
// the time of one read and the peak memory it reached (peak_rss_mb, the
// process's high-water mark reset before each case on Linux). Run one case per
// process (--benchmark_filter) for a peak of that case alone.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "backup_integrity/backup_integrity.h"
#include "compatibility/odt_text.h"
#include "data_boundary/sha256.h"
#include "data_boundary/json_codec.h"
#include "document_formats/document_formats.h"
#include "draw/model/drawing.h"
#include "draw/model/png_export.h"
#include "slides/model/base64.h"
#include "slides/model/deck_model.h"
#include "slides/model/picture.h"
#include "ooxml/docx_reader.h"
#include "rtf_codec/rtf_codec.h"
#include "ooxml/docx_scan.h"
#include "ooxml/pptx_deck.h"
#include "ooxml/pptx_fixture.h"
#include "ooxml/xlsx_fixture.h"
#include "ooxml/xlsx_reader.h"
#include "ooxml_preflight/preflight.h"
#include "platform/platform.h"
#include "support/packages.h"
#include "peak_memory.h"

namespace {

using namespace kestrova;
using namespace kestrova::bench;
using namespace kestrova::testing_zip;

SharedBytes shared(std::string data) { return std::make_shared<const std::string>(std::move(data)); }

const std::string W_NS = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// One paragraph whose start tag holds `count` attributes.
std::string many_attributes_document(int count) {
    std::string tag = "<w:p";
    for (int i = 0; i < count; ++i) tag += " w:a" + std::to_string(i) + "=\"v\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + W_NS + "><w:body>" + tag +
           "><w:r><w:t>text</w:t></w:r></w:p></w:body></w:document>";
}

void BM_DocxScanManyAttributes(benchmark::State& state) {
    const std::string xml = many_attributes_document(60000);
    measure(state, xml.size(), [&] { benchmark::DoNotOptimize(ooxml::docx_detail::scan_body_paragraphs(xml)); });
}
BENCHMARK(BM_DocxScanManyAttributes)->Unit(benchmark::kMillisecond);

void BM_DocxLoadManyAttributes(benchmark::State& state) {
    const std::string zip = build_zip(with(docx_package(), deflated("word/document.xml", many_attributes_document(60000))));
    const SharedBytes bytes = shared(zip);
    measure(state, zip.size(), [&] { benchmark::DoNotOptimize(ooxml::load_docx(bytes)); });
}
BENCHMARK(BM_DocxLoadManyAttributes)->Unit(benchmark::kMillisecond);

// Text that deflate cannot squeeze past the package check's ratio limit.
std::string varied_text(std::size_t bytes) {
    std::string out;
    out.reserve(bytes);
    std::uint32_t seed = 7;
    while (out.size() < bytes) {
        seed = seed * 1664525u + 1013904223u;
        out += static_cast<char>('a' + (seed >> 24) % 26);
    }
    return out;
}

// The package check of a main part whose root holds one 4 MiB attribute.
void BM_PreflightLongAttribute(benchmark::State& state) {
    const std::string xml = "<?xml version=\"1.0\"?><w:document " + W_NS + " w:v=\"" + varied_text(4 << 20) +
                            "\"><w:body/></w:document>";
    const SharedBytes bytes = shared(build_zip(with(docx_package(), deflated("word/document.xml", xml))));
    measure(state, bytes->size(), [&] { benchmark::DoNotOptimize(prepare_ooxml(bytes, "docx")); });
}
BENCHMARK(BM_PreflightLongAttribute)->Unit(benchmark::kMillisecond);

// The ODT text fallback on content.xml with one 12 MiB comment (a few KB
// once deflated).
void BM_OdtLongComment(benchmark::State& state) {
    namespace fs = std::filesystem;
    const std::string xml =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><!--" + std::string(12 << 20, 'c') +
        "--><office:body><office:text><text:p>Kept</text:p></office:text></office:body></office:document-content>";
    const fs::path dir = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-readers-");
    const fs::path file = dir / "comment.odt";
    std::ofstream(file, std::ios::binary) << build_zip({deflated("content.xml", xml)});
    measure(state, fs::file_size(file), [&] { benchmark::DoNotOptimize(extract_odt_text(file)); });
    fs::remove_all(dir);
}
BENCHMARK(BM_OdtLongComment)->Unit(benchmark::kMillisecond);

// Reads a workbook that may be refused: a refusal is the bounded outcome.
void read_workbook(const SharedBytes& bytes) {
    try {
        benchmark::DoNotOptimize(ooxml::import_xlsx(bytes));
    } catch (const std::exception&) {
    }
}

// Every cell of a full sheet refers to one shared string of 131072 characters.
void BM_XlsxOneSharedStringInEveryCell(benchmark::State& state) {
    std::string rows;
    for (int r = 1; r <= 200; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < 52; ++c) rows += "<c t=\"s\"><v>0</v></c>";
        rows += "</row>";
    }
    const SharedBytes bytes = shared(kestrova_xlsx_test::xlsx_package(
        kestrova_xlsx_test::BookSpec{{{"S", rows}}, "<si><t>" + varied_text(131072) + "</t></si>"}));
    measure(state, bytes->size(), [&] { read_workbook(bytes); });
}
BENCHMARK(BM_XlsxOneSharedStringInEveryCell)->Unit(benchmark::kMillisecond);

// Every cell of a full sheet shifts one shared formula of 130,000 characters.
void BM_XlsxOneSharedFormulaInEveryCell(benchmark::State& state) {
    std::string master = "A1";
    while (master.size() < 130000) master += "+A1";
    std::string rows = "<row r=\"1\"><c><f t=\"shared\" si=\"0\">" + master + "</f></c>";
    for (int r = 1; r <= 200; ++r) {
        if (r > 1) rows += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = r == 1 ? 1 : 0; c < 52; ++c) rows += "<c><f t=\"shared\" si=\"0\"/></c>";
        rows += "</row>";
    }
    const SharedBytes bytes = shared(kestrova_xlsx_test::xlsx_package(kestrova_xlsx_test::BookSpec{{{"S", rows}}}));
    measure(state, bytes->size(), [&] { read_workbook(bytes); });
}
BENCHMARK(BM_XlsxOneSharedFormulaInEveryCell)->Unit(benchmark::kMillisecond);

// 60,000 sheet entries, each with its own relationship to one chart sheet.
void BM_XlsxManySheetRelationships(benchmark::State& state) {
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                           rel_ns + "\"><sheets>";
    std::string rels;
    for (int i = 0; i < 60000; ++i) {
        const std::string id = "rId" + std::to_string(i);
        workbook += "<sheet name=\"C" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
        rels += relationship(id, "chartsheet", "chartsheets/chart.xml");
    }
    workbook += "</sheets></workbook>";
    Package package = xlsx_package();
    package = with(package, deflated("xl/workbook.xml", workbook));
    package = with(package, deflated("xl/_rels/workbook.xml.rels", relationships(rels)));
    package = with(package, stored("xl/chartsheets/chart.xml",
                                   "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"));
    const SharedBytes bytes = shared(build_zip(package));
    measure(state, bytes->size(), [&] { read_workbook(bytes); });
}
BENCHMARK(BM_XlsxManySheetRelationships)->Unit(benchmark::kMillisecond);

// One slide of 20,000 connector shapes, a 3000 x 2000 picture and notes,
// listed 2000 times.
void BM_PptxOneSlideListedManyTimes(benchmark::State& state) {
    QImage image(3000, 2000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    using namespace kestrova_pptx_test;
    FixtureSlide slide;
    slide.shapes = text_shape(para(run("Again")), "title") + picture("rIdP");
    for (int i = 0; i < 20000; ++i) slide.shapes += "<p:cxnSp/>";
    slide.media = {{"rIdP", png.toStdString()}};
    slide.notes_shapes = text_shape(para(run("Notes")), "body");
    const std::string bytes = presentation_package({slide}, std::vector<int>(2000, 0));
    measure(state, bytes.size(), [&] { benchmark::DoNotOptimize(ooxml::import_pptx(prepared(bytes))); });
}
BENCHMARK(BM_PptxOneSlideListedManyTimes)->Unit(benchmark::kMillisecond);

// A one-bit picture of 8000 x 5000 pixels, the most a slide picture may
// have, about 5 KB as PNG; `seed` sets one pixel so that every picture is
// its own.
std::string bilevel_picture(int seed) {
    QImage image(8000, 5000, QImage::Format_Mono);
    image.fill(0);
    image.setPixel(seed % 8000, seed / 8000 % 5000, 1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

// Pictures are normalised once per digest and process: every run starts cold.
void cold_pictures(benchmark::State& state, std::size_t bytes, const std::function<void()>& read) {
    measure(state, bytes, [&] {
        slides::clear_normalization_cache();
        try {
            read();
        } catch (const std::invalid_argument&) {
            state.counters["refused"] = 1;
        }
    });
}

// A deck of slides, each with its own 40-megapixel picture of a few KB:
// sixteen, and five (the most one load decodes).
void BM_DeckManyLargePictures(benchmark::State& state) {
    std::string text = "{\"slides\":[";
    for (int i = 0; i < state.range(0); ++i) {
        text += std::string(i ? "," : "") + "{\"image_data\":\"" + slides::base64_encode(bilevel_picture(i)) + "\"}";
    }
    text += "]}";
    cold_pictures(state, text.size(),
                  [&] { benchmark::DoNotOptimize(slides::DeckModel::from_dict(strict_json_load_bytes(text))); });
}
BENCHMARK(BM_DeckManyLargePictures)->Arg(16)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same pictures in a presentation package.
void BM_PptxManyLargePictures(benchmark::State& state) {
    using namespace kestrova_pptx_test;
    std::vector<FixtureSlide> slides(static_cast<std::size_t>(state.range(0)));
    std::vector<int> order;
    for (int i = 0; i < state.range(0); ++i) {
        slides[i].shapes = picture("rIdP");
        slides[i].media = {{"rIdP", bilevel_picture(i)}};
        order.push_back(i);
    }
    const std::string bytes = presentation_package(slides, order);
    cold_pictures(state, bytes.size(), [&] { benchmark::DoNotOptimize(ooxml::import_pptx(prepared(bytes))); });
}
BENCHMARK(BM_PptxManyLargePictures)->Arg(16)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

// 64 MiB of HTML text: "&" before 32 name characters that hold no
// reference, against the same size of plain words.
std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out.append(unit);
    return out;
}

void BM_HtmlAmpersandsBeforeLongNames(benchmark::State& state) {
    const std::string html = repeated("&abcdefghijklmnopqrstuvwxyz01234 ", 64 << 20);
    measure(state, html.size(), [&] { benchmark::DoNotOptimize(html_to_plain(html)); });
}
BENCHMARK(BM_HtmlAmpersandsBeforeLongNames)->Unit(benchmark::kMillisecond);

void BM_HtmlPlainWords(benchmark::State& state) {
    const std::string html = repeated("abcdefghijklmnopqrstuvwxyz012345 ", 64 << 20);
    measure(state, html.size(), [&] { benchmark::DoNotOptimize(html_to_plain(html)); });
}
BENCHMARK(BM_HtmlPlainWords)->Unit(benchmark::kMillisecond);

// A reference begun before every third character: each one a lookup that
// fails after two characters.
void BM_HtmlAmpersandsBeforeShortNames(benchmark::State& state) {
    const std::string html = repeated("&ab", 64 << 20);
    measure(state, html.size(), [&] { benchmark::DoNotOptimize(html_to_plain(html)); });
}
BENCHMARK(BM_HtmlAmpersandsBeforeShortNames)->Unit(benchmark::kMillisecond);

// 60 MiB of UTF-8 RTF: a raw lead byte, an empty group, then the trail
// bytes, over and over; the same characters as \'hh escapes; plain words.
void rtf_case(benchmark::State& state, std::string_view unit, int code_page = 65001) {
    const std::string rtf =
        "{\\rtf1\\ansicpg" + std::to_string(code_page) + " " + repeated(unit, 60 << 20) + "}";
    measure(state, rtf.size(), [&] { benchmark::DoNotOptimize(rtf_to_plain(rtf)); });
}
void BM_RtfGroupsInsideSequences(benchmark::State& state) { rtf_case(state, "\xE6{}\x97\xA5"); }
BENCHMARK(BM_RtfGroupsInsideSequences)->Unit(benchmark::kMillisecond);
void BM_RtfHexEscapeRuns(benchmark::State& state) { rtf_case(state, "\\'e6\\'97\\'a5"); }
BENCHMARK(BM_RtfHexEscapeRuns)->Unit(benchmark::kMillisecond);
void BM_RtfPlainWords(benchmark::State& state) { rtf_case(state, "plain words "); }
BENCHMARK(BM_RtfPlainWords)->Unit(benchmark::kMillisecond);
// A four-byte character with an empty group after each of its bytes.
void BM_RtfGroupsInsideFourByteSequences(benchmark::State& state) { rtf_case(state, "\xF0{}\x9F{}\x98{}\x80"); }
BENCHMARK(BM_RtfGroupsInsideFourByteSequences)->Unit(benchmark::kMillisecond);
// A raw lead byte and its trail bytes as escapes: an escape cannot join a
// run begun by a raw byte, so each byte is decoded on its own.
void BM_RtfRawLeadsEscapedTrails(benchmark::State& state) { rtf_case(state, "\xE6\\'97\\'a5"); }
BENCHMARK(BM_RtfRawLeadsEscapedTrails)->Unit(benchmark::kMillisecond);
// Shift-JIS: a raw lead byte takes the backslash after it as its trail
// byte, and the rest of the escape is text.
void BM_RtfBackslashTrailBytes(benchmark::State& state) { rtf_case(state, "\x95\\'5c", 932); }
BENCHMARK(BM_RtfBackslashTrailBytes)->Unit(benchmark::kMillisecond);

// 64 MiB of text full of characters to escape, written as HTML and as RTF.
void BM_TextToHtml(benchmark::State& state) {
    const std::string text = repeated("a<b & \"c\"\n'd'\n\n", 64 << 20);
    measure(state, text.size(), [&] { benchmark::DoNotOptimize(plain_to_html(text)); });
}
BENCHMARK(BM_TextToHtml)->Unit(benchmark::kMillisecond);

void BM_TextToRtf(benchmark::State& state) {
    const std::string text = repeated("a{b}\\c\t\u00E9\u3042\n", 64 << 20);
    measure(state, text.size(), [&] { benchmark::DoNotOptimize(plain_to_rtf(text)); });
}
BENCHMARK(BM_TextToRtf)->Unit(benchmark::kMillisecond);

// 32 MiB of empty arrays, as a deck or drawing file may hold.
void BM_JsonEmptyArrays(benchmark::State& state) {
    const std::string text = "[" + repeated("[],", 32 << 20) + "[]]";
    measure(state, text.size(), [&] {
        try {
            benchmark::DoNotOptimize(strict_json_load_bytes(text));
        } catch (const std::exception&) {
        }
    });
}
BENCHMARK(BM_JsonEmptyArrays)->Unit(benchmark::kMillisecond);

// A drawing and a deck whose unknown members hold 96 MiB of text.
void BM_DrawingLargeExtension(benchmark::State& state) {
    const std::string text = "{\"x\":\"" + std::string(96 << 20, 'x') + "\",\"shapes\":[]}";
    measure(state, text.size(), [&] { benchmark::DoNotOptimize(draw::load_drawing_bytes(text)); });
}
BENCHMARK(BM_DrawingLargeExtension)->Unit(benchmark::kMillisecond);

void BM_DeckLargeUnknownMember(benchmark::State& state) {
    const std::string text = "{\"x\":\"" + std::string(96 << 20, 'x') + "\",\"slides\":[]}";
    measure(state, text.size(),
            [&] { benchmark::DoNotOptimize(slides::DeckModel::from_dict(strict_json_load_bytes(text))); });
}
BENCHMARK(BM_DeckLargeUnknownMember)->Unit(benchmark::kMillisecond);

// A backup of `outer` members of kind `extension`, each made by `member`,
// with a truthful manifest, verified in a temporary folder of its own.
template <typename Member>
void backup_case(benchmark::State& state, int outer, std::string_view extension, Member&& member) {
    namespace fs = std::filesystem;
    Package entries;
    std::vector<ManifestRow> rows;
    for (int i = 0; i < outer; ++i) {
        const std::string name = "profile/m" + std::to_string(i) + std::string(extension);
        std::string data = member(i);
        rows.push_back({name, data.size(), sha256_hex(data)});
        entries.push_back(stored(name, std::move(data)));
    }
    sort_manifest_rows(rows);
    entries.push_back(deflated(std::string(MANIFEST_NAME), manifest_text(rows)));
    const fs::path dir = platform::create_private_temp_dir(platform::temp_root(), "kestrova-bench-readers-");
    const fs::path file = dir / "backup.kbackup";
    std::ofstream(file, std::ios::binary) << build_zip(entries);
    measure(state, fs::file_size(file), [&] { benchmark::DoNotOptimize(verify_backup_artifact(file, true)); });
    fs::remove_all(dir);
}

// 16 native documents, each a container of 1024 small JSON members.
void BM_BackupNestedContainers(benchmark::State& state) {
    Package inner;
    for (int j = 0; j < 1024; ++j) inner.push_back(stored("p" + std::to_string(j) + ".json", "{\"n\":1}"));
    const std::string container = build_zip(inner);
    backup_case(state, 16, ".kdoc", [&](int) { return container; });
}
BENCHMARK(BM_BackupNestedContainers)->Unit(benchmark::kMillisecond);

// 256 pictures of 3000 x 3000 pixels, a few KB each.
void BM_BackupLargePictures(benchmark::State& state) {
    QImage image(3000, 3000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    backup_case(state, 256, ".png", [&](int) { return png.toStdString(); });
}
BENCHMARK(BM_BackupLargePictures)->Unit(benchmark::kMillisecond);

// The picture of a 2000 x 2000 page under 2000 rectangles and 2000 lines a
// thousand pages wide, 1000 ellipses off the page and 1000 around it.
void BM_DrawingPngHugeShapes(benchmark::State& state) {
    draw::Drawing drawing;
    drawing.width = 2000;
    drawing.height = 2000;
    for (int i = 0; i < 2000; ++i) {
        draw::Shape rect;
        rect.kind = "rectangle";
        rect.x1 = rect.y1 = -1e6 - i;
        rect.x2 = rect.y2 = 1e6 + i;
        rect.width = 20;
        drawing.shapes.push_back(rect);
        draw::Shape line;
        line.kind = "line";
        line.x1 = -1e6;
        line.x2 = 1e6;
        line.y1 = line.y2 = i;
        line.width = 20;
        drawing.shapes.push_back(line);
        draw::Shape ellipse;
        ellipse.kind = "ellipse";
        ellipse.x1 = ellipse.y1 = i % 2 == 0 ? 3000 + i : -1e6 - i;
        ellipse.x2 = ellipse.y2 = 1e6;
        ellipse.width = 20;
        drawing.shapes.push_back(ellipse);
    }
    measure(state, 0, [&] { benchmark::DoNotOptimize(draw::render_drawing(drawing)); });
}
BENCHMARK(BM_DrawingPngHugeShapes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
