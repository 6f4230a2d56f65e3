#pragma once
// Pictures of slides: every picture is decoded, checked against the limits
// and re-encoded as PNG before it may enter a deck, and checked again
// whenever a stored one is used.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kestrova::slides {

inline constexpr std::uint64_t MAX_IMAGE_BYTES = 20971520;
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 40000000;
inline constexpr std::string_view PNG_MEDIA_TYPE = "image/png";

// Decoding is what a picture costs: one of a few KB may hold the most pixels
// a picture may have and take over a second to decode, convert and re-encode.
// One load (a deck file, an imported package) therefore decodes at most this
// many pixels, each distinct picture counted once: five pictures at the
// limit, or about a hundred full-HD ones. Photographs reach the deck file's
// byte limit well before it.
inline constexpr std::uint64_t MAX_LOAD_PIXELS = 200000000;

// The pixels one load has decoded. Refuses (DataCorruptionError, "Presentation
// pictures exceed ...") a picture that would take the total past the limit,
// before it is decoded.
class PictureBudget {
public:
    explicit PictureBudget(std::uint64_t limit = MAX_LOAD_PIXELS) : limit_(limit) {}
    // Counts `pixels` for the picture of this SHA-256 digest, once per digest.
    void charge(const std::string& digest, std::uint64_t pixels);
    // Counts `pixels` of a picture the caller knows to be new to this load.
    void add(std::uint64_t pixels);
    std::uint64_t used() const { return used_; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
    std::unordered_set<std::string> seen_;
};

// Width times height from a picture's header, without decoding its pixels:
// what normalisation would decode. 0 for a picture that normalisation refuses
// before decoding (empty or over 20 MiB, not an accepted format, unreadable
// header, beyond MAX_IMAGE_PIXELS).
std::uint64_t header_pixels(std::string_view data);

// Base64 text of the normalised PNG, and its media type ("image/png").
struct NormalizedImage {
    std::string image_data;
    std::string media_type;
};

// Decodes a PNG, JPEG, GIF, BMP or WebP picture, checks it and re-encodes it
// as an RGB or RGBA PNG with maximum compression. Throws
// ImageValidationError with one of the picture messages. With a budget, the
// picture's header pixels are charged to it before anything is decoded.
NormalizedImage normalize_image_bytes(std::string_view data, PictureBudget* budget = nullptr);

// The normalised PNG bytes of a picture (shared, not to be changed); the
// same checks and errors as normalize_image_bytes.
std::shared_ptr<const std::string> normalized_png(std::string_view data, PictureBudget* budget = nullptr);

// The decoded bytes of a stored "image_data" after strict Base64 decoding
// (DataCorruptionError) and the picture check (ImageValidationError). The
// stored text itself is never replaced by the check's result.
std::string validate_embedded_image(std::string_view encoded);

// Width and height of a PNG from its header; {0, 0} when it is not one.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
PixelSize png_size(std::string_view png) noexcept;

// Normalisation is costly (a large photograph takes seconds, most of it the
// maximum-compression encode), and a picture is checked again on every load,
// duplicate, export and redraw. Verdicts and normalised bytes are therefore
// kept per SHA-256 digest of the input, up to a byte budget, least recently
// used first out; the results are those of a fresh run.
struct NormalizationCacheStats {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::uint64_t decodes = 0;  // pictures whose pixels were decoded
};
NormalizationCacheStats normalization_cache_stats();
void clear_normalization_cache();

}  // namespace kestrova::slides
