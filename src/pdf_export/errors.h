#pragma once
// The PDF export's error kind and its messages.

#include <stdexcept>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova::pdf {

// The PDF could not be made (no drawing surface, the painter refused).
class PdfExportError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    std::string_view kind() const noexcept override { return "PdfExportError"; }
};

namespace pdf_export_messages {
inline constexpr std::string_view NO_GUI =
    "PDF export needs the Qt GUI module with its offscreen platform plugin (qt6-base). Install it and try again.";
inline constexpr std::string_view PAINT_FAILED = "The PDF page-layout writer could not start drawing.";
inline constexpr std::string_view NOT_A_PDF = "The PDF page-layout writer produced no usable PDF.";
}  // namespace pdf_export_messages

}  // namespace kestrova::pdf
