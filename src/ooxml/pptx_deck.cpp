#include "ooxml/pptx_deck.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>

#include "core/atomic_write.h"
#include "data_boundary/sha256.h"
#include "data_boundary/text.h"
#include "ooxml/pptx_reader.h"
#include "ooxml/pptx_writer.h"
#include "slides/model/picture.h"
#include "slides/model/errors.h"
#include "slides/model/themes.h"

namespace kestrova::ooxml {

namespace {

std::string hex_colour(std::string_view css) { return std::string(css.substr(1)); }

// The first picture each slide tries is known from the headers alone, and
// the import decodes at least those: when they pass the load's pixel budget,
// the package is refused before any picture is decoded. Pictures refused
// before decoding and parts that cannot be read are passed over, as the
// import does; a slide that cannot be read ends the look-ahead.
void charge_first_pictures(const PptxReader& reader) {
    struct Header {
        std::string digest;
        std::uint64_t pixels = 0;
    };
    slides::PictureBudget budget;
    std::set<std::string, std::less<>> slide_parts;
    std::map<std::string, Header, std::less<>> headers;
    for (std::size_t i = 0; i < reader.slide_count(); ++i) {
        const PptxSlide* source = nullptr;
        try {
            source = &reader.read_slide(i);
        } catch (const std::invalid_argument&) {
            return;
        }
        if (!slide_parts.insert(source->part).second) continue;
        for (const PptxShape& shape : source->shapes) {
            if (!shape.is_picture) continue;
            auto header = headers.find(shape.image_part);
            if (header == headers.end()) {
                Header read;
                try {
                    const std::string bytes = reader.read_image(shape.image_part);
                    read.pixels = slides::header_pixels(bytes);
                    if (read.pixels > 0) read.digest = sha256_hex(bytes);
                } catch (const std::invalid_argument&) {
                }
                header = headers.emplace(shape.image_part, std::move(read)).first;
            }
            if (header->second.pixels == 0) continue;
            budget.charge(header->second.digest, header->second.pixels);
            break;
        }
    }
}

}  // namespace

slides::DeckModel import_pptx(const PreparedOOXML& prepared, const std::optional<std::string>& title) {
    const PptxReader reader(prepared);
    if (reader.slide_count() > slides::MAX_SLIDES) {
        throw DataCorruptionError(std::string(slides::slides_messages::INVALID_SLIDE_LIST));
    }
    charge_first_pictures(reader);
    std::vector<slides::SlideModel> slides;
    slides.reserve(reader.slide_count());
    // Each picture part is decoded and normalised once, however many slides
    // show it (absent: it cannot be used).
    std::map<std::string, std::optional<slides::NormalizedImage>, std::less<>> pictures;
    // The pixels decoded for the whole package, failed pictures included,
    // are bounded like those of a deck file.
    slides::PictureBudget budget;
    // A slide part listed again gives the same slide, made once. Repeats
    // still count towards the deck file's limit, so that a few entries cannot
    // fill memory with copies of one large picture.
    std::map<std::string, std::size_t, std::less<>> made;
    std::uint64_t deck_bytes = 0;
    const auto count = [&deck_bytes](const slides::SlideModel& slide) {
        deck_bytes += slide.title.size() + slide.body.size() + slide.notes.size() + slide.image_data.size();
        if (deck_bytes > slides::DECK_FILE_LIMIT) {
            throw DataCorruptionError(
                fmt::format(fmt::runtime(slides::slides_messages::DECK_TOO_LARGE), slides::DECK_FILE_LIMIT));
        }
    };
    for (std::size_t i = 0; i < reader.slide_count(); ++i) {
        const PptxSlide& source = reader.read_slide(i);
        if (const auto earlier = made.find(source.part); earlier != made.end()) {
            count(slides[earlier->second]);
            slides.push_back(slides[earlier->second]);
            continue;
        }
        std::vector<std::string> texts;
        for (const PptxShape& shape : source.shapes) {
            if (!shape.has_text_frame) continue;
            // Slide texts come from parts the package check parsed, so they are UTF-8.
            std::string text(text::trim_unicode(shape.text));
            if (!text.empty()) texts.push_back(std::move(text));
        }
        slides::SlideModel slide;
        slide.title = texts.empty() ? "Slide" : texts.front();
        slide.body.clear();
        for (std::size_t k = 1; k < texts.size(); ++k) {
            if (k > 1) slide.body += "\n\n";
            slide.body += texts[k];
        }
        for (const PptxShape& shape : source.shapes) {
            if (!shape.is_picture) continue;
            auto picture = pictures.find(shape.image_part);
            if (picture == pictures.end()) {
                std::optional<slides::NormalizedImage> image;
                try {
                    image = slides::normalize_image_bytes(reader.read_image(shape.image_part), &budget);
                } catch (const DataCorruptionError&) {
                    throw;  // the package's pictures are past the load's budget
                } catch (const std::invalid_argument&) {
                    // A picture that cannot be used is skipped; the next one may do.
                }
                picture = pictures.emplace(shape.image_part, std::move(image)).first;
            }
            if (!picture->second) continue;
            slide.image_data = picture->second->image_data;
            slide.image_media_type = picture->second->media_type;
            break;
        }
        slide.notes = source.notes.value_or("");
        slide.theme = slides::DEFAULT_THEME;
        // The loader's limits hold for imports too: a deck the suite could
        // not reopen after saving is refused here, with the loader's words.
        slide.check_limits();
        count(slide);
        made.emplace(source.part, slides.size());
        slides.push_back(std::move(slide));
    }
    slides::DeckModel deck;
    deck.title = title.value_or(std::string(IMPORTED_PRESENTATION_TITLE));
    deck.set_slides(std::move(slides));
    deck.check_limits();
    return deck;
}

slides::DeckModel import_pptx_file(const std::filesystem::path& path) {
    return import_pptx(prepare_ooxml(path, "pptx"), path.stem().string());
}

std::string export_pptx(const slides::DeckModel& deck) {
    // A package whose pictures the import would refuse is not written.
    try {
        deck.check_picture_budget();
    } catch (const DataCorruptionError& error) {
        throw OOXMLWriteError(error.what());
    }
    PptxWriter writer;
    writer.set_slide_size(inches(13.333), inches(7.5));
    for (const slides::SlideModel& slide : deck.slides()) {
        const slides::Theme& theme = slides::theme_for(slide.theme);
        PptxSlideContent content;
        content.background = hex_colour(theme.background);
        content.text_boxes.push_back({{inches(1.0), inches(1.0), inches(11.2), inches(1.2)},
                                      slide.title, 30, true, hex_colour(theme.title)});
        content.text_boxes.push_back({{inches(1.05), inches(2.4), inches(10.9), inches(3.4)},
                                      slide.body, 20, false, hex_colour(theme.body)});
        if (!slide.image_data.empty()) {
            try {
                // The normalised PNG, never the stored bytes as they are: a
                // stored picture may be any decodable format labelled PNG.
                const auto png = slides::normalized_png(slides::validate_embedded_image(slide.image_data));
                const slides::PixelSize size = slides::png_size(*png);
                if (size.width > 0 && size.height > 0) {
                    const std::int64_t cx = inches(3.2);
                    const auto cy = static_cast<std::int64_t>(static_cast<double>(cx) * size.height / size.width + 0.5);
                    content.picture = PptxPicture{{inches(9.0), inches(4.7), cx, cy}, *png};
                }
            } catch (const std::invalid_argument&) {
                // A picture that fails its check is left out without a word.
            }
        }
        content.notes = slide.notes;
        writer.add_slide(std::move(content));
    }
    std::string bytes = writer.save();
    // Our own packages must pass our own check; what would not (the total
    // XML budget of very long texts) is refused before anything is written.
    try {
        prepare_ooxml(std::make_shared<const std::string>(bytes), "pptx");
    } catch (const OOXMLPreflightError& error) {
        throw OOXMLWriteError(error.what());
    }
    return bytes;
}

void write_pptx(const std::filesystem::path& path, const slides::DeckModel& deck) {
    atomic_write_text(path, export_pptx(deck));
}

}  // namespace kestrova::ooxml
