#pragma once
// Error kinds and messages of the deck model, its pictures and ".kdeck".

#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova::slides {

// A picture that fails normalisation (too large, undecodable, not a raster
// format the suite accepts). An invalid-value error: loading a deck lets it
// pass on unchanged.
class ImageValidationError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
    std::string_view kind() const noexcept override { return "ImageValidationError"; }
};

namespace slides_messages {
// Pictures (ImageValidationError).
inline constexpr std::string_view IMAGE_EMPTY_OR_TOO_LARGE = "Image is empty or exceeds the 20 MiB limit.";
inline constexpr std::string_view IMAGE_DIMENSIONS = "Image dimensions exceed the safety limit.";
inline constexpr std::string_view IMAGE_NOT_VALIDATED = "Image could not be validated.";
inline constexpr std::string_view NORMALIZED_TOO_LARGE = "Normalized image exceeds the 20 MiB limit.";

// Loading a deck (DataCorruptionError).
inline constexpr std::string_view INVALID_BASE64 = "Embedded slide image is not valid base64.";
inline constexpr std::string_view INVALID_ROOT = "Invalid Kestrova presentation root.";
inline constexpr std::string_view INVALID_FORMAT_VERSION = "Invalid presentation format version.";
inline constexpr std::string_view INVALID_TITLE = "Invalid presentation title.";
inline constexpr std::string_view INVALID_SLIDE_LIST = "Invalid or oversized slide list.";
inline constexpr std::string_view SLIDE_NOT_OBJECT = "Every presentation slide must be an object.";
inline constexpr std::string_view INVALID_SLIDE = "Invalid slide data.";
inline constexpr std::string_view INVALID_SLIDE_FIELD = "Invalid slide {}.";
inline constexpr std::string_view INVALID_IMAGE = "Invalid embedded slide image.";
inline constexpr std::string_view INVALID_MEDIA_TYPE = "Invalid embedded slide image media type.";
inline constexpr std::string_view NOT_NORMALIZED_PNG = "Kestrova slide images must use normalized PNG data.";
inline constexpr std::string_view MEDIA_TYPE_WITHOUT_IMAGE = "Slide image media type is present without image data.";
inline constexpr std::string_view PICTURE_BUDGET = "Presentation pictures exceed the {}-megapixel safety limit in total.";

// Editing (InvalidValueError).
inline constexpr std::string_view LAST_SLIDE = "A presentation must keep at least one slide.";
// Writing a deck the loader would refuse (InvalidValueError); nothing is written.
inline constexpr std::string_view DECK_TOO_LARGE = "Presentation exceeds the {}-byte safety limit.";
}  // namespace slides_messages

}  // namespace kestrova::slides
