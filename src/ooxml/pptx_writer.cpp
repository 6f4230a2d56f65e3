/*
 * Builds a presentation package as one string. save() first assembles the content-types list, the
 * presentation part and its relationships, then for each slide a slide part, its relationships, an
 * optional notes slide and an optional PNG. The fixed template parts are copied as they stand. The
 * helpers above save() append XML fragments to a string they are given, and slide and notes text
 * passes through append_xml_escaped_text. Generated parts are collected first so that the total
 * XML size can be checked before PackageWriter receives any part.
 */
#include "ooxml/pptx_writer.h"

#include <fmt/format.h>

#include "data_boundary/xml_text.h"
#include "ooxml/package.h"
#include "ooxml/pptx_template.h"

namespace kestrova::ooxml {

namespace t = pptx_template;

namespace {

// Opening tag of every relationships part; each caller appends "</Relationships>" after its last
// entry.
constexpr std::string_view RELS_ROOT =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// Type is REL_TYPE followed by the short name, so "slide" gives ".../relationships/slide". Nothing
// here is escaped; the shown callers pass fixed names and generated paths.
void add_relationship(std::string& out, std::string_view id, std::string_view type, std::string_view target) {
    out += fmt::format("<Relationship Id=\"{}\" Type=\"{}{}\" Target=\"{}\"/>", id, t::REL_TYPE, type, target);
}

// PartName gets a leading slash, so callers pass names without one: "ppt/slides/slide1.xml"
// becomes "/ppt/slides/slide1.xml".
void add_override(std::string& out, std::string_view part, std::string_view type) {
    out += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}{}\"/>", part, t::CONTENT_TYPE, type);
}

// Offset and extent are written as the EMU integers in the box, with no conversion.
void add_transform(std::string& out, const PptxBox& box) {
    out += fmt::format("<a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>", box.x, box.y, box.cx,
                       box.cy);
}

// Lines of a text: LF, CR LF and CR all end one.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    // Visit runs once per line plus once for the text after the last break: "a\nb" gives "a","b";
    // "a\n" gives "a",""; an empty text gives one empty line.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        visit(text.substr(start, i - start));
        // Skipping the LF makes CR LF a single break, so "a\r\nb" gives "a","b" rather than
        // "a","","b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    visit(text.substr(start));
}

// The shape name counts from id - 1, so the first text box (id 2) is "TextBox 1". All lines share
// one paragraph, joined by <a:br>.
void add_text_box(std::string& out, const PptxTextBox& box, int id) {
    out += fmt::format("<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"TextBox {}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
                       "</p:nvSpPr><p:spPr>",
                       id, id - 1);
    add_transform(out, box.box);
    out += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>"
           "<p:txBody><a:bodyPr wrap=\"square\" rtlCol=\"0\"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p>";
    // sz is in hundredths of a point: the default 18 pt gives sz="1800". b="1" appears only for
    // bold text.
    const std::string properties = fmt::format("lang=\"en-US\" sz=\"{}\"{} dirty=\"0\"", box.size_pt * 100,
                                               box.bold ? " b=\"1\"" : "");
    const std::string fill = fmt::format("<a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>", box.colour);
    bool first = true;
    for_each_line(box.text, [&](std::string_view line) {
        // A break goes before every line but the first, so n lines give n - 1 breaks; "a\n\nb"
        // gives run, break, break, run.
        if (!first) out += fmt::format("<a:br><a:rPr {}/></a:br>", properties);
        first = false;
        // An empty line adds only its break, no run.
        if (line.empty()) return;
        out += fmt::format("<a:r><a:rPr {}>{}</a:rPr><a:t>", properties, fill);
        append_xml_escaped_text(out, line);
        out += "</a:t></a:r>";
    });
    // The paragraph end repeats the size, weight and colour, which also formats a box whose text
    // is empty.
    out += fmt::format("<a:endParaRPr {}>{}</a:endParaRPr></a:p></p:txBody></p:sp>", properties, fill);
}

// relationship must name the slide's image relationship; the blip is stretched to fill the box.
void add_picture(std::string& out, const PptxPicture& picture, int id, std::string_view relationship) {
    out += fmt::format("<p:pic><p:nvPicPr><p:cNvPr id=\"{}\" name=\"Picture {}\"/><p:cNvPicPr>"
                       "<a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
                       "<p:blipFill><a:blip r:embed=\"{}\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>",
                       id, id - 1, relationship);
    add_transform(out, picture.box);
    out += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

// Shape ids start at 2 because id 1 belongs to the group in GROUP_PROPERTIES; text boxes take 2,
// 3, … in order and the picture the next id. has_picture must be false when slide.picture is
// empty, since it is dereferenced, and "rId2" matches the image relationship save() writes only
// when has_picture is true.
std::string slide_xml(const PptxSlideContent& slide, bool has_picture) {
    std::string out(t::DECLARATION);
    out += fmt::format("<p:sld{}><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>"
                       "<a:effectLst/></p:bgPr></p:bg><p:spTree>{}",
                       t::PART_NAMESPACES, slide.background, t::GROUP_PROPERTIES);
    int id = 2;
    for (const PptxTextBox& box : slide.text_boxes) add_text_box(out, box, id++);
    if (has_picture) add_picture(out, *slide.picture, id++, "rId2");
    out += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
    return out;
}

// Two placeholders: the slide image (id 2) and the notes body (id 3, idx 1), which receives the
// text.
std::string notes_xml(std::string_view notes) {
    std::string out(t::DECLARATION);
    out += fmt::format(
        "<p:notes{}><p:cSld><p:spTree>{}"
        "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr><a:spLocks noGrp=\"1\" "
        "noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>"
        "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
        "</p:cNvSpPr><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/>"
        "<p:txBody><a:bodyPr/><a:lstStyle/>",
        t::PART_NAMESPACES, t::GROUP_PROPERTIES);
    // One paragraph per line, as the notes are read back.
    for_each_line(notes, [&](std::string_view line) {
        // Every line, even an empty one, gets its own paragraph, so blank lines are kept. Because
        // for_each_line always visits at least once, the body always holds at least one paragraph.
        out += "<a:p>";
        if (!line.empty()) {
            out += "<a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>";
            append_xml_escaped_text(out, line);
            out += "</a:t></a:r>";
        }
        out += "</a:p>";
    });
    out += "</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>";
    return out;
}

}  // namespace

std::string PptxWriter::save() const {
    // Every byte of text gives at least one byte of XML: texts beyond the
    // reader's XML budget are refused before any part is built.
    std::uint64_t text_bytes = 0;
    // Only notes and text-box text are counted. Colours and PNG bytes are left out, and the 64-bit
    // sum cannot overflow for any realistic input.
    for (const PptxSlideContent& slide : slides_) {
        text_bytes += slide.notes.size();
        for (const PptxTextBox& box : slide.text_boxes) text_bytes += box.text.size();
    }
    if (text_bytes > DEFAULT_LIMITS.max_total_xml_bytes) throw OOXMLWriteError(std::string(ooxml_preflight_messages::XML_BUDGET));

    // The three Defaults cover parts by extension. Each XML part with its own type needs an
    // Override; slides and notes slides add theirs inside the loop.
    std::string types(t::DECLARATION);
    types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    add_override(types, "ppt/presentation.xml", "presentationml.presentation.main+xml");
    add_override(types, "ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml");
    add_override(types, "ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml");
    add_override(types, "ppt/notesMasters/notesMaster1.xml", "presentationml.notesMaster+xml");
    add_override(types, "ppt/theme/theme1.xml", "theme+xml");
    add_override(types, "ppt/theme/theme2.xml", "theme+xml");
    add_override(types, "ppt/presProps.xml", "presentationml.presProps+xml");
    add_override(types, "ppt/viewProps.xml", "presentationml.viewProps+xml");
    add_override(types, "ppt/tableStyles.xml", "presentationml.tableStyles+xml");

    // rId1 to rId6 are fixed and are referred to by the master id lists below. Slides start at
    // rId100, so their ids never collide with these.
    std::string presentation_rels(t::DECLARATION);
    presentation_rels += RELS_ROOT;
    add_relationship(presentation_rels, "rId1", "slideMaster", "slideMasters/slideMaster1.xml");
    add_relationship(presentation_rels, "rId2", "notesMaster", "notesMasters/notesMaster1.xml");
    add_relationship(presentation_rels, "rId3", "theme", "theme/theme1.xml");
    add_relationship(presentation_rels, "rId4", "presProps", "presProps.xml");
    add_relationship(presentation_rels, "rId5", "viewProps", "viewProps.xml");
    add_relationship(presentation_rels, "rId6", "tableStyles", "tableStyles.xml");

    std::string presentation(t::DECLARATION);
    // The master lists refer to rId1 and rId2 of presentation_rels; the two must change together.
    presentation += fmt::format("<p:presentation{} saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId "
                                "id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst><p:notesMasterIdLst>"
                                "<p:notesMasterId r:id=\"rId2\"/></p:notesMasterIdLst><p:sldIdLst>",
                                t::PART_NAMESPACES);

    PackageWriter writer;
    // writer is filled only after the size check.
    std::vector<std::pair<std::string, std::string>> parts;  // slides, notes and pictures, added after the template
    for (std::size_t i = 0; i < slides_.size(); ++i) {
        const PptxSlideContent& slide = slides_[i];
        // Part numbers count from 1: slide index 0 is written as slide1.xml.
        const std::size_t n = i + 1;
        const std::string slide_part = fmt::format("ppt/slides/slide{}.xml", n);
        // Slide 0 gets rId100 and sldId 256; slide 3 gets rId103 and sldId 259.
        const std::string relationship = fmt::format("rId{}", 100 + i);
        presentation += fmt::format("<p:sldId id=\"{}\" r:id=\"{}\"/>", 256 + i, relationship);
        add_relationship(presentation_rels, relationship, "slide", fmt::format("slides/slide{}.xml", n));
        add_override(types, slide_part, "presentationml.slide+xml");

        std::string rels(t::DECLARATION);
        rels += RELS_ROOT;
        add_relationship(rels, "rId1", "slideLayout", "../slideLayouts/slideLayout1.xml");
        // A picture with no PNG bytes counts as no picture: no image relationship, no media part
        // and no p:pic.
        const bool has_picture = slide.picture && !slide.picture->png.empty();
        if (has_picture) add_relationship(rels, "rId2", "image", fmt::format("../media/image{}.png", n));
        // Notes always use rId3, so a slide with notes but no picture has rId1 and rId3 only.
        if (!slide.notes.empty()) {
            add_relationship(rels, "rId3", "notesSlide", fmt::format("../notesSlides/notesSlide{}.xml", n));
            std::string notes_rels(t::DECLARATION);
            notes_rels += RELS_ROOT;
            add_relationship(notes_rels, "rId1", "notesMaster", "../notesMasters/notesMaster1.xml");
            // The notes slide points back to both the notes master and its own slide.
            add_relationship(notes_rels, "rId2", "slide", fmt::format("../slides/slide{}.xml", n));
            notes_rels += "</Relationships>";
            const std::string notes_part = fmt::format("ppt/notesSlides/notesSlide{}.xml", n);
            add_override(types, notes_part, "presentationml.notesSlide+xml");
            parts.emplace_back(notes_part, notes_xml(slide.notes));
            parts.emplace_back(fmt::format("ppt/notesSlides/_rels/notesSlide{}.xml.rels", n), std::move(notes_rels));
        }
        rels += "</Relationships>";
        parts.emplace_back(slide_part, slide_xml(slide, has_picture));
        parts.emplace_back(fmt::format("ppt/slides/_rels/slide{}.xml.rels", n), std::move(rels));
        if (has_picture) parts.emplace_back(fmt::format("ppt/media/image{}.png", n), slide.picture->png);
    }
    // The closing tags can be added only here, because the loop appends slide entries to all three
    // strings.
    types += "</Types>";
    presentation_rels += "</Relationships>";
    // The slide size comes from set_slide_size, or defaults to 10 × 7.5 inches. The notes size is
    // fixed.
    presentation += fmt::format("</p:sldIdLst><p:sldSz cx=\"{}\" cy=\"{}\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                                "</p:presentation>",
                                slide_cx_, slide_cy_);

    // The reader's budget for all XML together, checked before anything is
    // compressed: very long texts fail at once.
    std::uint64_t xml_total = types.size() + presentation.size() + presentation_rels.size() + t::ROOT_RELS.size() +
                              t::SLIDE_MASTER.size() + t::SLIDE_MASTER_RELS.size() + t::SLIDE_LAYOUT.size() +
                              t::SLIDE_LAYOUT_RELS.size() + t::NOTES_MASTER.size() + t::NOTES_MASTER_RELS.size() +
                              2 * t::THEME.size() + t::PRES_PROPS.size() + t::VIEW_PROPS.size() + t::TABLE_STYLES.size();
    for (const auto& [name, bytes] : parts) {
        // PNG parts are skipped because the budget covers XML only. The theme is counted twice
        // above because it is written twice.
        if (!name.ends_with(".png")) xml_total += bytes.size();
    }
    // The error is thrown before any part reaches the writer.
    if (xml_total > DEFAULT_LIMITS.max_total_xml_bytes) throw OOXMLWriteError(std::string(ooxml_preflight_messages::XML_BUDGET));

    // Fixed parts are written first, then the collected parts in per-slide order.
    writer.add_xml("[Content_Types].xml", std::move(types));
    writer.add_xml("_rels/.rels", std::string(t::ROOT_RELS));
    writer.add_xml("ppt/presentation.xml", std::move(presentation));
    writer.add_xml("ppt/_rels/presentation.xml.rels", std::move(presentation_rels));
    writer.add_xml("ppt/slideMasters/slideMaster1.xml", std::string(t::SLIDE_MASTER));
    writer.add_xml("ppt/slideMasters/_rels/slideMaster1.xml.rels", std::string(t::SLIDE_MASTER_RELS));
    writer.add_xml("ppt/slideLayouts/slideLayout1.xml", std::string(t::SLIDE_LAYOUT));
    writer.add_xml("ppt/slideLayouts/_rels/slideLayout1.xml.rels", std::string(t::SLIDE_LAYOUT_RELS));
    writer.add_xml("ppt/notesMasters/notesMaster1.xml", std::string(t::NOTES_MASTER));
    writer.add_xml("ppt/notesMasters/_rels/notesMaster1.xml.rels", std::string(t::NOTES_MASTER_RELS));
    writer.add_xml("ppt/theme/theme1.xml", std::string(t::THEME));
    writer.add_xml("ppt/theme/theme2.xml", std::string(t::THEME));
    writer.add_xml("ppt/presProps.xml", std::string(t::PRES_PROPS));
    writer.add_xml("ppt/viewProps.xml", std::string(t::VIEW_PROPS));
    writer.add_xml("ppt/tableStyles.xml", std::string(t::TABLE_STYLES));
    // Names and bytes are moved out of parts, which is not read again. The ".png" suffix chooses
    // between binary and XML.
    for (auto& [name, bytes] : parts) {
        if (name.ends_with(".png")) {
            writer.add_binary(std::move(name), std::move(bytes));
        } else {
            writer.add_xml(std::move(name), std::move(bytes));
        }
    }
    // finish() yields the package bytes that save() returns.
    return writer.finish();
}

}  // namespace kestrova::ooxml
