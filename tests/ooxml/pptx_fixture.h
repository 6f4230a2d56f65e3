/*
 * Builds complete presentation packages in memory for the PPTX tests. The small markup helpers
 * produce the shape-tree text that goes into FixtureSlide.shapes and notes_shapes.
 * presentation_package turns a list of FixtureSlide values into content types, root and
 * presentation relationships, one slide part with its own rels per slide, and optional notes and
 * media parts. Every part goes through PackageWriter, so each one is checked against the writer's
 * default limits as it is added. prepared() runs the pptx preflight on the finished bytes.
 */
#pragma once
// Presentation packages for the PPTX tests, built part by part so that each
// test shows the shapes it is about.

#include <memory>
#include <string>
#include <vector>

#include "ooxml/package.h"
#include "ooxml_preflight/preflight.h"

namespace kestrova_pptx_test {

// Bound on every slide, notes and presentation root so that the a, r and p prefixes in the
// helpers' markup resolve.
inline const std::string NS = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                              " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                              " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// rel() appends a short type name, so "slide" becomes this prefix plus "slide".
inline const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Each content type appends a suffix: "presentation.main+xml", "slide+xml" or "notesSlide+xml".
inline const std::string CT = "application/vnd.openxmlformats-officedocument.presentationml.";

struct FixtureSlide {
    std::string shapes;         // the shape tree's children
    std::string notes_shapes;   // the notes' shape tree children; empty: no notes
    std::vector<std::pair<std::string, std::string>> media;  // rId -> bytes (ppt/media/<slide>_<rId>.bin)
};

// Wraps relationship elements in their root with no XML declaration; an empty body still gives a
// valid, empty rels part.
inline std::string rels(const std::string& body) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
           "</Relationships>";
}
// The target is written as given, so it must be relative to the folder of the part that owns the
// rels.
inline std::string rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + REL + type + "\" Target=\"" + target + "\"/>";
}

// A text shape; `ph` adds a placeholder of that type.
inline std::string text_shape(const std::string& paragraphs, const std::string& ph = "") {
    // Every text shape gets the fixed id 5 and name "s"; an empty ph leaves p:nvPr empty.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" +
           (ph.empty() ? "" : "<p:ph type=\"" + ph + "\"/>") + "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>" +
           paragraphs + "</p:txBody></p:sp>";
}
inline std::string para(const std::string& inner) { return "<a:p>" + inner + "</a:p>"; }
inline std::string run(const std::string& text) { return "<a:r><a:rPr lang=\"en-US\"/><a:t>" + text + "</a:t></a:r>"; }
// The id must equal an rId in the slide's FixtureSlide.media, because that is the only place
// presentation_package creates image relationships.
inline std::string picture(const std::string& id, bool placeholder = false) {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"7\" name=\"p\"/><p:cNvPicPr/><p:nvPr>" +
           std::string(placeholder ? "<p:ph type=\"pic\"/>" : "") + "</p:nvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"" +
           id + "\"/></p:blipFill><p:spPr/></p:pic>";
}

// Slides listed in `order` (indexes into `slides`) in the presentation.
inline std::string presentation_package(const std::vector<FixtureSlide>& slides, const std::vector<int>& order) {
    using kestrova::ooxml::PackageWriter;
    std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Default Extension=\"bin\" ContentType=\"application/octet-stream\"/>"
                        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" + CT + "presentation.main+xml\"/>";
    std::string presentation_rels;
    std::string ids;
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t i = 0; i < slides.size(); ++i) {
        // Slide numbers start at 1: slides[0] becomes slide1.xml with relationship rIdS1.
        const std::string n = std::to_string(i + 1);
        const std::string part = "ppt/slides/slide" + n + ".xml";
        types += "<Override PartName=\"/" + part + "\" ContentType=\"" + CT + "slide+xml\"/>";
        presentation_rels += rel("rIdS" + n, "slide", "slides/slide" + n + ".xml");
        std::string slide_rels;
        for (const auto& [id, bytes] : slides[i].media) {
            // Media go to ppt/media/s<n>_<rId>.bin. For example, rId "rIdP" on slides[1] becomes
            // ppt/media/s2_rIdP.bin, reached from the slide as ../media/s2_rIdP.bin.
            const std::string media = "ppt/media/s" + n + "_" + id + ".bin";
            slide_rels += rel(id, "image", "../media/s" + n + "_" + id + ".bin");
            parts.emplace_back(media, bytes);
        }
        // With empty notes_shapes, the slide gets no notes part, no override and no notesSlide
        // relationship.
        if (!slides[i].notes_shapes.empty()) {
            const std::string notes = "ppt/notesSlides/notesSlide" + n + ".xml";
            types += "<Override PartName=\"/" + notes + "\" ContentType=\"" + CT + "notesSlide+xml\"/>";
            // The notes relationship is always rIdN, so media ids on a slide with notes must use
            // other ids.
            slide_rels += rel("rIdN", "notesSlide", "../notesSlides/notesSlide" + n + ".xml");
            parts.emplace_back(notes, "<p:notes" + NS + "><p:cSld><p:spTree>" + slides[i].notes_shapes +
                                          "</p:spTree></p:cSld></p:notes>");
        }
        parts.emplace_back(part, "<p:sld" + NS + "><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" + slides[i].shapes +
                                     "</p:spTree></p:cSld></p:sld>");
        // Written for every slide, even with no media or notes.
        parts.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels", rels(slide_rels));
    }
    // order alone fills sldIdLst. Index i gives id 256+i and r:id rIdS<i+1>, so order {1, 0} lists
    // slide2 (id 257) before slide1 (id 256). Slides left out of order keep their parts but are
    // not listed.
    for (int index : order) ids += "<p:sldId id=\"" + std::to_string(256 + index) + "\" r:id=\"rIdS" + std::to_string(index + 1) + "\"/>";
    PackageWriter writer;
    writer.add_xml("[Content_Types].xml", types + "</Types>");
    writer.add_xml("_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/presentation.xml")));
    writer.add_xml("ppt/presentation.xml", "<p:presentation" + NS + "><p:sldIdLst>" + ids + "</p:sldIdLst></p:presentation>");
    writer.add_xml("ppt/_rels/presentation.xml.rels", rels(presentation_rels));
    // Slide, notes and media parts are added in the order they were collected. Names ending in
    // ".bin" go through add_binary; every other part is added as XML and checked against the
    // limits.
    for (auto& [name, bytes] : parts) {
        if (name.ends_with(".bin")) {
            writer.add_binary(name, bytes);
        } else {
            writer.add_xml(name, bytes);
        }
    }
    return writer.finish();
}

// Runs the preflight with the "pptx" kind on the fixture bytes.
inline kestrova::PreparedOOXML prepared(std::string bytes) {
    return kestrova::prepare_ooxml(std::make_shared<const std::string>(std::move(bytes)), "pptx");
}

}  // namespace kestrova_pptx_test
