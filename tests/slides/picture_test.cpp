// Picture normalisation: accepted formats and the colour mode of the result,
// refusals with their messages, strict Base64, and the per-digest cache.

#include <gtest/gtest.h>

#include <QImageReader>
#include <QtGlobal>

#include <string>
#include <vector>

#include "pictures.h"
#include "slides/model/base64.h"
#include "slides/model/picture.h"
#include "slides/model/errors.h"

namespace kestrova::slides {
namespace {

using namespace kestrova_slides_test;

std::string repeat_rows(const std::string& row, std::size_t count) {
    std::string out;
    out.reserve(row.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += row;
    return out;
}

std::string png_bytes(const std::string& data) { return *normalized_png(data); }

// The message of the ImageValidationError a picture raises, or "" when it passes.
std::string refusal(const std::string& data) {
    try {
        normalize_image_bytes(data);
    } catch (const ImageValidationError& error) {
        return error.what();
    }
    return "";
}

// 1 x 1 GIFs (the image library reads GIF but does not write it).
const std::string GIF_OPAQUE = *base64_decode_strict("R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs=");
const std::string GIF_TRANSPARENT = *base64_decode_strict("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");

struct ModeCase {
    std::string name;
    std::string source;
    int colour_type;  // of the normalised PNG
};

std::vector<ModeCase> mode_cases() {
    QImage alpha = sample(6, 4, QImage::Format_ARGB32);
    alpha.setPixel(0, 0, qRgba(200, 100, 50, 128));
    return {
        {"grey", png(2, 1, 0, 8, "\x10\xF0"), 2},
        {"grey 16-bit", png(1, 1, 0, 16, "\x12\x34"), 2},
        {"grey with alpha", png(1, 1, 4, 8, "\x80\x40"), 6},
        {"RGB", png(1, 1, 2, 8, "\x01\x02\x03"), 2},
        {"RGB 16-bit", png(1, 1, 2, 16, "\x01\x02\x03\x04\x05\x06"), 2},
        {"RGBA", png(1, 1, 6, 8, "\x01\x02\x03\x80"), 6},
        // A transparent palette entry is no alpha channel: opaque RGB.
        {"palette with transparent entry", png(2, 1, 3, 8, std::string("\x00\x01", 2), std::string("\xFF\x00\x00\x00\x00\xFF", 6), std::string("\x00", 1)), 2},
        {"JPEG", encode(sample(16, 16), "jpeg", 90), 2},
        {"grey JPEG", encode(sample(16, 16).convertToFormat(QImage::Format_Grayscale8), "jpeg", 90), 2},
        {"GIF", GIF_OPAQUE, 2},
        {"GIF with a transparent entry", GIF_TRANSPARENT, 2},
        {"BMP", encode(sample(8, 8), "bmp"), 2},
        {"WebP", encode(sample(8, 8), "webp", 100), 2},
        {"WebP with alpha", encode(alpha, "webp", 100), 6},
    };
}

TEST(PictureNormalisation, ColourModeFollowsTheSourcesOwnMode) {
    for (const ModeCase& c : mode_cases()) {
        ASSERT_FALSE(c.source.empty()) << c.name << ": the fixture could not be written";
        std::string out;
        ASSERT_NO_THROW(out = png_bytes(c.source)) << c.name;
        EXPECT_EQ(png_colour_type(out), c.colour_type) << c.name;
        const NormalizedImage normalized = normalize_image_bytes(c.source);
        EXPECT_EQ(normalized.media_type, "image/png");
        EXPECT_EQ(base64_decode_strict(normalized.image_data), out) << c.name;
        // The stored form of a picture passes again and gives itself back:
        // the cache records it as known good on that promise.
        clear_normalization_cache();
        EXPECT_EQ(png_bytes(out), out) << c.name << ": normalising is not idempotent";
    }
}

TEST(PictureNormalisation, PixelsKeepTheirColours) {
    // The transparent palette entry is red; dropping transparency keeps red.
    const std::string palette = png(2, 1, 3, 8, std::string("\x00\x01", 2), std::string("\xFF\x00\x00\x00\x00\xFF", 6), std::string("\x00", 1));
    QImage image = decode(png_bytes(palette));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    // An RGB colour key is no alpha channel either; the keyed colour stays.
    const std::string keyed = png(2, 1, 2, 8, std::string("\x0A\x14\x1E\x01\x02\x03", 6), {}, std::string("\x00\x0A\x00\x14\x00\x1E", 6));
    image = decode(png_bytes(keyed));
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
    // Half-transparent RGBA is not premultiplied on the way.
    image = decode(png_bytes(png(1, 1, 6, 8, "\xC8\x64\x32\x80")));
    EXPECT_EQ(image.pixel(0, 0), qRgba(200, 100, 50, 128));
    // Grey with alpha keeps both.
    image = decode(png_bytes(png(1, 1, 4, 8, "\x80\x40")));
    EXPECT_EQ(image.pixel(0, 0), qRgba(128, 128, 128, 64));
}

TEST(PictureNormalisation, RefusalsCarryTheirMessages) {
    const std::string jpeg = encode(sample(64, 64), "jpeg", 90);
    const std::string good_png = png(1, 1, 2, 8, "\x01\x02\x03");
    std::string bad_crc = png(1, 1, 2, 8, "\x01\x02\x03", {}, {}, chunk("tEXt", std::string("Comment\0x", 9)));
    bad_crc[33 + 4 + 4 + 9] ^= 0x55;  // the tEXt chunk's checksum
    std::string tiff = encode(sample(4, 4), "tiff");
    struct Case {
        std::string name;
        std::string data;
        std::string_view message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "Image is empty or exceeds the 20 MiB limit."},
        {"one byte over 20 MiB", "\x89PNG" + std::string(MAX_IMAGE_BYTES - 3, 'x'), "Image is empty or exceeds the 20 MiB limit."},
        {"not a picture", "hello", "Image could not be validated."},
        {"SVG", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>", "Image could not be validated."},
        {"XPM", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n", "Image could not be validated."},
        {"TIFF (not a slide format)", tiff, "Image could not be validated."},
        {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), "Image could not be validated."},
        {"PNG cut short", good_png.substr(0, good_png.size() - 20), "Image could not be validated."},
        {"PNG with a damaged ancillary chunk", bad_crc, "Image could not be validated."},
        {"8000 x 5001 (header only)", png(8000, 5001, 0, 1, std::string(5001, '\0')), "Image dimensions exceed the safety limit."},
        {"zero width", png(0, 1, 2, 8, ""), "Image could not be validated."},
    };
    ASSERT_FALSE(tiff.empty());
    for (const Case& c : cases) EXPECT_EQ(refusal(c.data), c.message) << c.name;
    // A refusal is an invalid-value error.
    EXPECT_THROW(normalize_image_bytes("hello"), std::invalid_argument);
}

TEST(PictureNormalisation, LargePicturesWithinTheLimits) {
    // 16 bits per channel decode to 8 bytes a pixel: 4200 x 4100 is beyond
    // the reader's default of 128 MB (and 8000 x 5000 would be 320 MB).
    const std::string row = std::string(4200 * 6, '\x7F');
    const std::string deep = png(4200, 4100, 2, 16, repeat_rows(row, 4100));
    const int limit = QImageReader::allocationLimit();
    std::string out;
    ASSERT_NO_THROW(out = png_bytes(deep));
    EXPECT_EQ(png_size(out).width, 4200u);
    EXPECT_EQ(png_colour_type(out), 2);
    EXPECT_EQ(QImageReader::allocationLimit(), limit) << "the limit is raised only for the decode";
    // Exactly at the pixel limit passes (1 bit per pixel keeps it small).
    ASSERT_NO_THROW(out = png_bytes(png(8000, 5000, 0, 1, repeat_rows(std::string(1000, '\x55'), 5000))));
    EXPECT_EQ(png_size(out).height, 5000u);
}

std::vector<std::string> seen_warnings;
void recording_handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    seen_warnings.push_back(message.toStdString());
}

TEST(PictureNormalisation, DecoderWarningsStayInsideTheDecode) {
    const std::string jpeg = encode(sample(64, 64), "jpeg", 90);
    seen_warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(recording_handler);
    EXPECT_EQ(refusal(jpeg.substr(0, jpeg.size() / 2)), "Image could not be validated.");
    EXPECT_TRUE(seen_warnings.empty()) << seen_warnings.front();
    qWarning("after the decode");
    qInstallMessageHandler(before);
    ASSERT_EQ(seen_warnings.size(), 1u);
    EXPECT_EQ(seen_warnings[0], "after the decode");
}

TEST(PictureNormalisation, CacheGivesTheSameVerdictsWithoutDecodingAgain) {
    clear_normalization_cache();
    const std::string jpeg = encode(sample(40, 30), "jpeg", 90);
    const std::string first = png_bytes(jpeg);
    const NormalizationCacheStats after_first = normalization_cache_stats();
    EXPECT_EQ(after_first.misses, 1u);
    EXPECT_EQ(png_bytes(jpeg), first);
    // The stored form (the PNG) is known too: loading a saved deck is a hit.
    EXPECT_EQ(validate_embedded_image(base64_encode(first)), first);
    EXPECT_EQ(normalization_cache_stats().misses, 1u);
    EXPECT_EQ(normalization_cache_stats().hits, 2u);

    const std::string broken = jpeg.substr(0, jpeg.size() / 2);
    EXPECT_EQ(refusal(broken), "Image could not be validated.");
    EXPECT_EQ(refusal(broken), "Image could not be validated.");
    EXPECT_EQ(normalization_cache_stats().misses, 2u);
    // A fresh run agrees with the cached one.
    clear_normalization_cache();
    EXPECT_EQ(png_bytes(jpeg), first);
    EXPECT_EQ(refusal(broken), "Image could not be validated.");
}

TEST(EmbeddedPicture, StrictBase64ThenThePictureCheck) {
    const std::string png_data = png(1, 1, 2, 8, "\x01\x02\x03");
    const std::string text = base64_encode(png_data);
    EXPECT_EQ(validate_embedded_image(text), png_data);
    const std::vector<std::string> not_base64 = {
        text.substr(0, 8) + "\n" + text.substr(8),  // broken into lines
        " " + text,
        text.substr(0, text.size() - 1),  // padding missing
        text.substr(0, 4) + "=" + text.substr(5),
        "ab-_",  // URL-safe letters
        "ab=c",
    };
    for (const std::string& bad : not_base64) {
        try {
            validate_embedded_image(bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const DataCorruptionError& error) {
            EXPECT_STREQ(error.what(), "Embedded slide image is not valid base64.");
        }
    }
    EXPECT_THROW(validate_embedded_image(base64_encode("not a picture")), ImageValidationError);
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded);
        EXPECT_EQ(base64_decode_strict(encoded), plain);
    }
}

}  // namespace
}  // namespace kestrova::slides
