#pragma once
// Saving and exporting a drawing the way the Draw view does: the save
// policy's checks, then an atomic write.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "draw/model/drawing.h"
#include "draw/model/png_export.h"

namespace kestrova::draw {

// Saves the native file (.kdraw only). Returns the canonical destination.
std::filesystem::path save_drawing(const Drawing& drawing, const std::filesystem::path& destination,
                                   const std::optional<std::filesystem::path>& imported_source = std::nullopt);

// Each export writes only its own extension: SVG text never lands in a .png
// or a .kdraw (the drawing's own file included). Another Draw extension is
// refused with "Kestrova Draw cannot write {suffix}."; the rest as the
// save policy refuses them. Return the canonical destination.
std::filesystem::path export_svg(const Drawing& drawing, const std::filesystem::path& destination);
// The PNG is painted and written `strip_rows` rows at a time.
std::filesystem::path export_png(const Drawing& drawing, const std::filesystem::path& destination,
                                 const ImageAllocator& allocate = {}, int strip_rows = PNG_STRIP_ROWS);

// The text of the view's error box: "{sentence}\n\n{message}", with the
// sentence "SVG export failed." or "PNG export failed.".
std::string export_failure_message(std::string_view sentence, const std::exception& error);

}  // namespace kestrova::draw
