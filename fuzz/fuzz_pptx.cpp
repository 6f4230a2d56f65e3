// The PPTX import behind the package check: it either gives a deck that the
// native format stores and reads back unchanged and that our own writer
// exports, or refuses with one of the suite's invalid-value kinds; nothing
// else may escape to the views' handlers. An input that begins like a ZIP is
// checked as it is; any other is split at NUL bytes into the presentation, two
// slides and the first slide's notes, packed validly with a small picture
// that both slides may place as rId2 (slides or notes that do not parse are
// left out, so the rest still reaches the import).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_boundary/json_codec.h"
#include "ooxml/pptx_deck.h"
#include "package_parts.h"

namespace {

const char PICTURE[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\x00\x04\xff\x01\x07\x00"
    "\x01\xff\xe2\x23\x9e\x59\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

std::optional<std::string> package_from_parts(std::string_view input) {
    using kestrova_fuzz::relationships;
    using kestrova_fuzz::well_formed;
    const std::vector<std::string> parts = kestrova_fuzz::split_parts(input, 4);
    if (!well_formed(parts[0])) return std::nullopt;
    std::vector<kestrova_fuzz::Rel> slides;
    std::vector<kestrova_fuzz::Member> members = {{"ppt/presentation.xml", parts[0]}};
    if (well_formed(parts[1])) {
        std::vector<kestrova_fuzz::Rel> first = {{"rId2", "image", "../media/image1.png"}};
        if (well_formed(parts[3])) {
            first.push_back({"rId3", "notesSlide", "../notesSlides/notesSlide1.xml"});
            members.push_back({"ppt/notesSlides/notesSlide1.xml", parts[3]});
        }
        slides.push_back({"rId1", "slide", "slides/slide1.xml"});
        members.push_back({"ppt/slides/slide1.xml", parts[1]});
        members.push_back({"ppt/slides/_rels/slide1.xml.rels", relationships(first)});
    }
    if (well_formed(parts[2])) {
        slides.push_back({"rId2", "slide", "slides/slide2.xml"});
        members.push_back({"ppt/slides/slide2.xml", parts[2]});
        members.push_back({"ppt/slides/_rels/slide2.xml.rels", relationships({{"rId2", "image", "../media/image1.png"}})});
    }
    members.push_back({"ppt/_rels/presentation.xml.rels", relationships(slides)});
    members.push_back({"ppt/media/image1.png", std::string(PICTURE, sizeof PICTURE - 1), true});
    return kestrova_fuzz::package("ppt/presentation.xml",
                                  "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
                                  members, "<Default Extension=\"png\" ContentType=\"image/png\"/>");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kestrova::OOXMLLimits limits;
    limits.read_chunk_bytes = 1024;
    kestrova::slides::DeckModel deck;
    try {
        std::optional<std::string> package = input.starts_with("PK") ? std::string(input) : package_from_parts(input);
        if (!package) return 0;
        auto bytes = std::make_shared<const std::string>(std::move(*package));
        deck = kestrova::ooxml::import_pptx(kestrova::prepare_ooxml(bytes, "pptx", limits), "fuzz");
    } catch (const std::invalid_argument&) {
        return 0;  // the preflight's, the reader's, the loader's and the pictures' kinds
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_pptx: foreign error kind escaped: %s\n", e.what());
        std::abort();
    }
    try {
        const std::string text = kestrova::slides::deck_json(deck);
        const kestrova::slides::DeckModel again = kestrova::slides::DeckModel::from_dict(kestrova::strict_json_loads(text));
        if (kestrova::slides::deck_json(again) != text) {
            std::fprintf(stderr, "fuzz_pptx: the imported deck does not read back unchanged\n");
            std::abort();
        }
        kestrova::ooxml::export_pptx(deck);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_pptx: an imported deck could not be stored or exported: %s\n", e.what());
        std::abort();
    }
    return 0;
}
