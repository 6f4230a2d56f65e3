/*
 * Saves and exports a Draw drawing. Each entry point first checks its destination through the save
 * policy, then passes a writer to write_atomically, which writes to a temporary path and returns
 * the target. Native saves go through write_drawing. SVG text is built whole before the write,
 * while PNG bytes are streamed into the temporary file.
 */
#include "draw/files/draw_export.h"

#include <fmt/format.h>

#include "core/format_registry.h"
#include "data_boundary/text.h"
#include "draw/model/svg_export.h"
#include "platform/platform.h"
#include "save_policy/save_policy.h"

namespace kestrova::draw {

namespace {

constexpr std::string_view MODULE = "Draw";

// The export's own extension, checked before the policy (which allows every
// Draw extension to every export).
fs::path validate_export(const fs::path& destination, std::string_view own) {
    // The suffix is lowercased, so "Picture.SVG" yields ".svg". A suffix outside both of Draw's
    // policy lists skips the own-extension test and is left to validate_destination.
    const std::string suffix = text::ascii_lower(path_suffix(canonical_path(destination)));
    const ModuleSavePolicy& policy = policy_for(MODULE);
    const bool draw_extension =
        policy.writable_extensions.contains(suffix) || policy.export_only_extensions.contains(suffix);
    if (draw_extension && suffix != own) {
        throw UnsupportedSaveFormatError(fmt::format(fmt::runtime(save_policy_messages::CANNOT_WRITE), MODULE, suffix));
    }
    return validate_destination(MODULE, destination, std::nullopt, true);
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    platform::File file = platform::File::open_write_truncate(path);
    file.write_all(bytes);
}

}  // namespace

fs::path save_drawing(const Drawing& drawing, const fs::path& destination,
                      const std::optional<fs::path>& imported_source) {
    const fs::path target = validate_destination(MODULE, destination, imported_source);
    // write_drawing runs on the temporary path, so its refusal of too many shapes or of an
    // oversized file throws out of write_atomically.
    return write_atomically(target, [&](const fs::path& temp) { write_drawing(temp, drawing); });
}

fs::path export_svg(const Drawing& drawing, const fs::path& destination) {
    const fs::path target = validate_export(destination, ".svg");
    // The whole SVG is built in memory before any file is opened, so a failure in to_svg writes
    // nothing.
    const std::string svg = to_svg(drawing);
    return write_atomically(target, [&](const fs::path& temp) { write_bytes(temp, svg); });
}

fs::path export_png(const Drawing& drawing, const fs::path& destination, const ImageAllocator& allocate,
                    int strip_rows) {
    const fs::path target = validate_export(destination, ".png");
    // Painted strip by strip into the temporary file, which a failure removes.
    return write_atomically(target, [&](const fs::path& temp) {
        platform::File file = platform::File::open_write_truncate(temp);
        // stream_png begins the PNG only once a strip is painted, so a drawing that cannot be
        // painted throws out of the lambda with the temporary file still empty.
        stream_png(drawing, [&file](std::string_view bytes) { file.write_all(bytes); }, allocate, strip_rows);
    });
}

std::string export_failure_message(std::string_view sentence, const std::exception& error) {
    // The exception's what() text goes verbatim after the sentence and a blank line.
    return fmt::format("{}\n\n{}", sentence, error.what());
}

}  // namespace kestrova::draw
