#include "slides/model/picture.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>

#include <fmt/format.h>

#include "data_boundary/sha256.h"
#include "slides/model/base64.h"
#include "slides/model/errors.h"

namespace kestrova::slides {

namespace {

[[noreturn]] void refuse(std::string_view message) { throw ImageValidationError(std::string(message)); }

bool starts_with(std::string_view data, std::string_view magic) { return data.substr(0, magic.size()) == magic; }

// The raster formats a slide accepts, told by their own signature: the
// reader is never left to guess, because with more plugins installed it
// would also rasterise vector and text formats.
const char* sniff_format(std::string_view data) {
    if (starts_with(data, "\x89PNG\r\n\x1a\n")) return "png";
    if (starts_with(data, "\xFF\xD8\xFF")) return "jpeg";
    if (starts_with(data, "GIF87a") || starts_with(data, "GIF89a")) return "gif";
    if (starts_with(data, "BM")) return "bmp";
    if (data.size() >= 12 && starts_with(data, "RIFF") && data.substr(8, 4) == "WEBP") return "webp";
    return nullptr;
}

// Whether the source's own pixel mode carries an alpha channel. The decoder
// is not asked: it reports a palette with one transparent entry (and a
// colour key) as alpha, which the source does not have.
bool source_has_alpha(std::string_view format, std::string_view data, const QImage& decoded) {
    if (format == "png") {
        const unsigned char colour_type = data.size() > 25 ? static_cast<unsigned char>(data[25]) : 0;
        return colour_type == 4 || colour_type == 6;  // grey + alpha, RGBA
    }
    if (format == "jpeg" || format == "gif") return false;
    const QImage::Format f = decoded.format();
    return decoded.hasAlphaChannel() && f != QImage::Format_Indexed8 && f != QImage::Format_Mono &&
           f != QImage::Format_MonoLSB;
}

// Decoder warnings are how the image plugins report damaged data they still
// return a picture for (a JPEG cut short comes back grey-filled, a PNG
// ancillary chunk with a bad checksum is dropped as an info message), so
// every such message during a decode fails it. Handler and category filter
// are process-wide: decodes are serialised, and messages from other threads
// pass on to the handler that was there before.
constexpr std::string_view IMAGE_IO_CATEGORY = "qt.gui.imageio";
std::mutex decode_mutex;
std::atomic<QtMessageHandler> previous_handler{nullptr};
QLoggingCategory::CategoryFilter previous_filter = nullptr;
thread_local bool* decode_warned = nullptr;

bool is_image_io(const char* category) { return category && std::string_view(category).starts_with(IMAGE_IO_CATEGORY); }

void decode_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (decode_warned && type != QtFatalMsg) {
        if (type == QtWarningMsg || type == QtCriticalMsg || is_image_io(context.category)) *decode_warned = true;
        return;
    }
    if (const QtMessageHandler previous = previous_handler.load()) previous(type, context, message);
}

// Logging rules may silence the image plugins; during a decode they speak.
void decode_category_filter(QLoggingCategory* category) {
    if (previous_filter) previous_filter(category);
    if (is_image_io(category->categoryName())) {
        category->setEnabled(QtInfoMsg, true);
        category->setEnabled(QtWarningMsg, true);
        category->setEnabled(QtCriticalMsg, true);
    }
}

// A 16-bit picture of 40 million pixels needs 320 MB decoded, beyond the
// reader's default of 128 MB.
constexpr int DECODE_ALLOCATION_LIMIT_MB = 512;

class ScopedDecode {
public:
    ScopedDecode() : lock_(decode_mutex) {
        previous_limit_ = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(DECODE_ALLOCATION_LIMIT_MB);
        previous_handler = qInstallMessageHandler(decode_message_handler);
        previous_filter = QLoggingCategory::installFilter(decode_category_filter);
        decode_warned = &warned_;
    }
    ~ScopedDecode() {
        decode_warned = nullptr;
        QLoggingCategory::installFilter(previous_filter);
        previous_filter = nullptr;
        qInstallMessageHandler(previous_handler);
        previous_handler = nullptr;
        QImageReader::setAllocationLimit(previous_limit_);
    }
    ScopedDecode(const ScopedDecode&) = delete;
    ScopedDecode& operator=(const ScopedDecode&) = delete;
    bool warned() const { return warned_; }

private:
    std::lock_guard<std::mutex> lock_;
    int previous_limit_ = 0;
    bool warned_ = false;
};

std::uint64_t pixels_of(const QSize& size) {
    return static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height());
}

bool too_many_pixels(const QSize& size) { return pixels_of(size) > MAX_IMAGE_PIXELS; }

// A reader of the data in its own sniffed format (nullptr: none accepted).
class PictureReader {
public:
    explicit PictureReader(std::string_view data)
        : format_(sniff_format(data)),
          bytes_(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()))),
          buffer_(&bytes_) {
        buffer_.open(QIODevice::ReadOnly);
        if (format_) {
            reader_.setDevice(&buffer_);
            reader_.setFormat(format_);
            reader_.setAutoDetectImageFormat(false);
        }
    }
    const char* format() const { return format_; }
    QImageReader& reader() { return reader_; }

private:
    const char* format_;
    QByteArray bytes_;
    QBuffer buffer_;
    QImageReader reader_;
};

std::atomic<std::uint64_t> decodes{0};

// Called with the header's pixels once the header checks have passed, just
// before the pixels are decoded.
using BeforeDecode = std::function<void(std::uint64_t)>;

std::shared_ptr<const std::string> normalize_uncached(std::string_view data, const BeforeDecode& before_decode) {
    if (data.empty() || data.size() > MAX_IMAGE_BYTES) refuse(slides_messages::IMAGE_EMPTY_OR_TOO_LARGE);
    const char* format = sniff_format(data);
    if (!format) refuse(slides_messages::IMAGE_NOT_VALIDATED);

    QImage image;
    {
        ScopedDecode scope;
        PictureReader source(data);
        QImageReader& reader = source.reader();
        const QSize header = reader.size();
        if (!header.isValid() || header.isEmpty()) refuse(slides_messages::IMAGE_NOT_VALIDATED);
        if (too_many_pixels(header)) refuse(slides_messages::IMAGE_DIMENSIONS);
        before_decode(pixels_of(header));
        ++decodes;
        if (!reader.read(&image) || image.isNull() || scope.warned()) refuse(slides_messages::IMAGE_NOT_VALIDATED);
    }
    if (too_many_pixels(image.size())) refuse(slides_messages::IMAGE_DIMENSIONS);

    QImage converted;
    if (source_has_alpha(format, data, image)) {
        converted = image.convertToFormat(QImage::Format_ARGB32);
    } else {
        // Dropping alpha through the plain conversion would premultiply and
        // blacken colour-keyed pixels; masking it keeps their colours.
        if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
        converted = image.convertToFormat(QImage::Format_RGB888);
    }
    image = QImage();
    if (converted.isNull()) refuse(slides_messages::IMAGE_NOT_VALIDATED);
    // A bare view of the pixels: no text chunks or comments of the source
    // travel into the deck; the colour space does.
    QImage clean(converted.bits(), converted.width(), converted.height(), converted.bytesPerLine(), converted.format());
    clean.setColorSpace(converted.colorSpace());
    clean.setDotsPerMeterX(converted.dotsPerMeterX());
    clean.setDotsPerMeterY(converted.dotsPerMeterY());

    QByteArray png;
    {
        ScopedDecode scope;  // the encoder reports failures the same way
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(0);  // zlib level 9: maximum compression
        if (!writer.write(clean) || scope.warned()) refuse(slides_messages::IMAGE_NOT_VALIDATED);
    }
    if (static_cast<std::uint64_t>(png.size()) > MAX_IMAGE_BYTES) refuse(slides_messages::NORMALIZED_TOO_LARGE);
    return std::make_shared<const std::string>(png.constData(), static_cast<std::size_t>(png.size()));
}

// Verdicts by digest of the input: the PNG, or the refusal's message, and
// the pixels the decode was charged (so that a known verdict costs a budget
// what a fresh run would).
struct Verdict {
    std::shared_ptr<const std::string> png;
    std::string error;
    std::uint64_t pixels = 0;
};

class NormalizationCache {
public:
    static constexpr std::uint64_t BUDGET_BYTES = 160ull * 1024 * 1024;
    static constexpr std::size_t MAX_ENTRIES = 4096;

    std::optional<Verdict> find(const std::string& digest) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(digest);
        if (it == entries_.end()) {
            ++misses_;
            return std::nullopt;
        }
        ++hits_;
        order_.splice(order_.begin(), order_, it->second.position);
        return it->second.verdict;
    }

    void insert(const std::string& digest, Verdict verdict) {
        std::lock_guard lock(mutex_);
        if (entries_.contains(digest)) return;
        const std::uint64_t size = cost(verdict);
        if (size > BUDGET_BYTES) return;
        order_.push_front(digest);
        entries_.emplace(digest, Entry{std::move(verdict), order_.begin()});
        bytes_ += size;
        while ((bytes_ > BUDGET_BYTES || entries_.size() > MAX_ENTRIES) && !order_.empty()) {
            const auto oldest = entries_.find(order_.back());
            bytes_ -= cost(oldest->second.verdict);
            entries_.erase(oldest);
            order_.pop_back();
        }
    }

    NormalizationCacheStats stats() {
        std::lock_guard lock(mutex_);
        return {hits_, misses_, entries_.size(), bytes_};
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        order_.clear();
        bytes_ = hits_ = misses_ = 0;
    }

private:
    static std::uint64_t cost(const Verdict& verdict) {
        return 128 + verdict.error.size() + (verdict.png ? verdict.png->size() : 0);
    }
    struct Entry {
        Verdict verdict;
        std::list<std::string>::iterator position;
    };
    std::mutex mutex_;
    std::list<std::string> order_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t bytes_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
};

NormalizationCache& cache() {
    static NormalizationCache instance;
    return instance;
}

}  // namespace

void PictureBudget::charge(const std::string& digest, std::uint64_t pixels) {
    if (pixels == 0 || seen_.contains(digest)) return;
    add(pixels);
    seen_.insert(digest);
}

void PictureBudget::add(std::uint64_t pixels) {
    if (pixels > limit_ - std::min(used_, limit_)) {
        throw DataCorruptionError(fmt::format(fmt::runtime(slides_messages::PICTURE_BUDGET), limit_ / 1000000));
    }
    used_ += pixels;
}

std::uint64_t header_pixels(std::string_view data) {
    if (data.empty() || data.size() > MAX_IMAGE_BYTES) return 0;
    ScopedDecode scope;
    PictureReader source(data);
    if (!source.format()) return 0;
    const QSize header = source.reader().size();
    if (!header.isValid() || header.isEmpty() || too_many_pixels(header)) return 0;
    return pixels_of(header);
}

std::shared_ptr<const std::string> normalized_png(std::string_view data, PictureBudget* budget) {
    // Sizes are refused before hashing: a refusal costs nothing to repeat.
    if (data.empty() || data.size() > MAX_IMAGE_BYTES) refuse(slides_messages::IMAGE_EMPTY_OR_TOO_LARGE);
    const std::string digest = sha256_hex(data);
    if (std::optional<Verdict> known = cache().find(digest)) {
        if (budget) budget->charge(digest, known->pixels);
        if (!known->png) throw ImageValidationError(known->error);
        return known->png;
    }
    std::uint64_t pixels = 0;
    const BeforeDecode before_decode = [&](std::uint64_t header) {
        if (budget) budget->charge(digest, header);
        pixels = header;
    };
    std::shared_ptr<const std::string> png;
    try {
        png = normalize_uncached(data, before_decode);
    } catch (const ImageValidationError& error) {
        cache().insert(digest, Verdict{nullptr, error.what(), pixels});
        throw;
    }
    cache().insert(digest, Verdict{png, {}, pixels});
    // Normalising a normalised PNG gives it back unchanged, so the stored
    // form of the picture is known good from now on too.
    const std::string output_digest = sha256_hex(*png);
    if (output_digest != digest) cache().insert(output_digest, Verdict{png, {}, pixels});
    return png;
}

NormalizedImage normalize_image_bytes(std::string_view data, PictureBudget* budget) {
    const std::shared_ptr<const std::string> png = normalized_png(data, budget);
    return NormalizedImage{base64_encode(*png), std::string(PNG_MEDIA_TYPE)};
}

std::string validate_embedded_image(std::string_view encoded) {
    std::optional<std::string> bytes = base64_decode_strict(encoded);
    if (!bytes) throw DataCorruptionError(std::string(slides_messages::INVALID_BASE64));
    normalized_png(*bytes);
    return std::move(*bytes);
}

PixelSize png_size(std::string_view png) noexcept {
    if (!starts_with(png, "\x89PNG\r\n\x1a\n") || png.size() < 24 || png.substr(12, 4) != "IHDR") return {};
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(png[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

NormalizationCacheStats normalization_cache_stats() {
    NormalizationCacheStats stats = cache().stats();
    stats.decodes = decodes.load();
    return stats;
}
void clear_normalization_cache() {
    cache().clear();
    decodes = 0;
}

}  // namespace kestrova::slides
