// Drawings: .kdraw checks, and the SVG and PNG exports of the Draw view
// (save policy, own extension only, atomic write).
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "convert_registry.h"
#include "data_boundary/errors.h"
#include "draw/files/draw_export.h"
#include "draw/model/errors.h"

namespace kestrova::convert {

namespace {

// An export failure as the view words it, under the original error's kind.
class ExportFailure : public std::runtime_error, public NamedError {
public:
    ExportFailure(std::string_view sentence, const std::exception& error)
        : std::runtime_error(draw::export_failure_message(sentence, error)), kind_(error_kind_name(error)) {}
    std::string_view kind() const noexcept override { return kind_; }

private:
    std::string kind_;
};

// The offscreen platform's start-up notes (no runtime folder, and the like)
// are not the tool's output; critical messages still reach stderr.
void quiet_qt_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

bool draws_text(const draw::Drawing& drawing) {
    return std::any_of(drawing.shapes.begin(), drawing.shapes.end(),
                       [](const draw::Shape& shape) { return shape.kind == "text" && !shape.text.empty(); });
}

void export_png(const fs::path& in, const fs::path& out) {
    const draw::Drawing drawing = draw::read_drawing(in);
    // Fonts need a GUI application; shapes alone do not, and starting one
    // costs more than painting a page.
    // The application takes the options it reads out of argv: a fresh set
    // per use, declared before it so that it outlives the application.
    char name[] = "kestrova-convert";
    char option[] = "-platform";
    char platform[] = "offscreen";
    char* argv[] = {name, option, platform, nullptr};
    int argc = 3;
    std::unique_ptr<QGuiApplication> application;
    if (draws_text(drawing)) {
        qInstallMessageHandler(quiet_qt_messages);
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    try {
        draw::export_png(drawing, out);
    } catch (const std::exception& e) {
        throw ExportFailure(draw::draw_messages::PNG_EXPORT_FAILED, e);
    }
}

void export_svg(const fs::path& in, const fs::path& out) {
    const draw::Drawing drawing = draw::read_drawing(in);
    try {
        draw::export_svg(drawing, out);
    } catch (const std::exception& e) {
        throw ExportFailure(draw::draw_messages::SVG_EXPORT_FAILED, e);
    }
}

}  // namespace

void register_draw(Registry& registry) {
    registry.checks[".kdraw"] = {[](const fs::path& path) {
                                     draw::read_drawing(path);
                                     return std::string("ok");
                                 }};
    registry.conversions.push_back({[](const fs::path& in, const fs::path& out, bool values) {
                                        return !values && has_suffix(in, {".kdraw"}) && has_suffix(out, {".svg"});
                                    },
                                    [](const fs::path& in, const fs::path& out, bool) { export_svg(in, out); }});
    registry.conversions.push_back({[](const fs::path& in, const fs::path& out, bool values) {
                                        return !values && has_suffix(in, {".kdraw"}) && has_suffix(out, {".png"});
                                    },
                                    [](const fs::path& in, const fs::path& out, bool) { export_png(in, out); }});
}

}  // namespace kestrova::convert
