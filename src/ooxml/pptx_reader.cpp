/*
 * Turns a checked presentation package into per-slide shape lists. The constructor reads the
 * presentation part and resolves each slide id, in list order, through its relationships to a
 * slide part name. read_slide parses a slide on first request and caches it in slides_read_ by
 * part name, so a part listed twice is parsed once and both indexes return the same object. Text
 * comes from text_of, picture parts from the slide's own relationships, and notes from read_notes.
 */
#include "ooxml/pptx_reader.h"

#include <exception>
#include <map>

#include <fmt/format.h>

#include "ooxml/xml_nodes.h"

namespace kestrova::ooxml {

namespace {

// If an id occurs twice, emplace keeps the first.
std::map<std::string, Relationship, std::less<>> relationships_by_id(const std::vector<Relationship>& relationships) {
    std::map<std::string, Relationship, std::less<>> out;
    for (const Relationship& relationship : relationships) out.emplace(relationship.id, relationship);
    return out;
}

// A text body's paragraphs joined by LF; runs and fields give their text,
// a line break gives LF.
std::string text_of(pugi::xml_node body) {
    std::string out;
    // first puts LF between paragraphs only; an empty paragraph still counts, so "<p/><p>x</p>"
    // gives "\nx".
    bool first = true;
    for (pugi::xml_node paragraph : body.children()) {
        if (!is(paragraph, "p")) continue;
        if (!first) out += '\n';
        first = false;
        for (pugi::xml_node piece : paragraph.children()) {
            if (is(piece, "r") || is(piece, "fld")) {
                if (pugi::xml_node t = child(piece, "t")) out += t.text().get();
            } else if (is(piece, "br")) {
                out += '\n';
            }
        }
    }
    return out;
}

pugi::xml_node shape_tree(const pugi::xml_document& document) {
    return child(child(document.document_element(), "cSld"), "spTree");
}

// The placeholder element of a shape's non-visual properties, if any.
pugi::xml_node placeholder_of(pugi::xml_node shape, std::string_view properties) {
    return child(child(child(shape, properties), "nvPr"), "ph");
}

}  // namespace

PptxReader::PptxReader(const PreparedOOXML& prepared) : package_(prepared) {
    const std::string main = package_.main_part();
    const pugi::xml_document presentation = package_.parse(main, false);
    const auto targets = relationships_by_id(package_.relationships(main));
    // A target listed twice is pushed twice.
    for (pugi::xml_node id : child(presentation.document_element(), "sldIdLst").children()) {
        if (!is(id, "sldId")) continue;
        const auto target = targets.find(relationship_attribute(id, "id"));
        // Slides are numbered from 1 by how many were accepted so far: a failing third entry
        // reports "for slide 3".
        if (target == targets.end() || target->second.external || type_suffix(target->second.type) != "slide") {
            throw OOXMLReadError(fmt::format(fmt::runtime(ooxml_messages::MISSING_PART),
                                             fmt::format("for slide {}", slide_parts_.size() + 1)));
        }
        slide_parts_.push_back(target->second.target);
    }
}

const PptxSlide& PptxReader::read_slide(std::size_t index) const {
    // at throws std::out_of_range for an index past slide_count; a cached part returns before
    // anything is parsed.
    const std::string& part = slide_parts_.at(index);
    if (const auto read = slides_read_.find(part); read != slides_read_.end()) return read->second;
    PptxSlide slide;
    slide.part = part;
    const pugi::xml_document document = package_.parse(slide.part);
    // Read once for the pictures and the notes together.
    std::vector<Relationship> relationships;
    // A relationships failure is held, not thrown: it is rethrown only when a picture needs the
    // targets, and it leaves the slide without notes.
    std::exception_ptr relationships_error;
    try {
        relationships = package_.relationships(slide.part);
    } catch (const OOXMLReadError&) {
        relationships_error = std::current_exception();  // raised for pictures, no notes for notes
    }
    std::map<std::string, Relationship, std::less<>> targets;
    // The id map is built at the first picture only, so a slide without pictures never sees a
    // stored error.
    bool targets_read = false;
    for (pugi::xml_node node : shape_tree(document).children()) {
        PptxShape shape;
        if (is(node, "sp")) {
            shape.has_text_frame = true;
            if (pugi::xml_node body = child(node, "txBody")) shape.text = text_of(body);
        } else if (is(node, "pic") && !placeholder_of(node, "nvPicPr")) {
            const std::string_view id = relationship_attribute(child(child(node, "blipFill"), "blip"), "embed");
            if (!targets_read) {
                if (relationships_error) std::rethrow_exception(relationships_error);
                targets = relationships_by_id(relationships);
                targets_read = true;
            }
            const auto target = targets.find(id);
            // An empty id, an unknown id or an external target leaves the shape listed with
            // neither flag set.
            if (!id.empty() && target != targets.end() && !target->second.external) {
                shape.is_picture = true;
                shape.image_part = target->second.target;
            }
        } else if (!is(node, "grpSp") && !is(node, "graphicFrame") && !is(node, "cxnSp") && !is(node, "contentPart")) {
            continue;  // group properties and anything that is no shape
        }
        slide.shapes.push_back(std::move(shape));
    }
    if (!relationships_error) slide.notes = read_notes(relationships);
    return slides_read_.emplace(part, std::move(slide)).first->second;
}

std::optional<std::string> PptxReader::read_notes(const std::vector<Relationship>& relationships) const {
    try {
        for (const Relationship& relationship : relationships) {
            // Only the first internal notesSlide relationship is consulted: the return below ends
            // the search even when it has no body placeholder.
            if (relationship.external || type_suffix(relationship.type) != "notesSlide") continue;
            const pugi::xml_document notes = package_.parse(relationship.target);
            for (pugi::xml_node node : shape_tree(notes).children()) {
                if (!is(node, "sp")) continue;
                const pugi::xml_node placeholder = placeholder_of(node, "nvSpPr");
                if (!placeholder || std::string_view(placeholder.attribute("type").value()) != "body") continue;
                return text_of(child(node, "txBody"));
            }
            return std::nullopt;
        }
    } catch (const OOXMLReadError&) {
        // Notes that cannot be read are no notes; the slide itself stands.
    }
    return std::nullopt;
}

}  // namespace kestrova::ooxml
