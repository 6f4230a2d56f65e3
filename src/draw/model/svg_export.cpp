/*
 * Builds the SVG text of a drawing in one string. It writes a root element whose size and viewBox
 * are the drawing's integer width and height, then a full-size background rect, then one element
 * per shape in list order. Small helpers each append a whole attribute. Numbers pass through
 * format_float or std::to_chars. Every colour and text passes the XML text check and then entity
 * escaping before it is appended.
 */
#include "draw/model/svg_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "data_boundary/json_codec.h"
#include "data_boundary/xml_text.h"

namespace kestrova::draw {

namespace {

// & < > " ' as entities; runs of other characters are copied whole.
void append_escaped_safe(std::string& out, std::string_view text) {
    // start marks the first character not yet copied. Each special character flushes the run
    // before it and then its entity. For example, "a<b" appends "a", then "&lt;", and after the
    // loop the tail "b".
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&#x27;"; break;
            default: continue;
        }
        out.append(text.substr(start, i - start));
        out.append(entity);
        start = i + 1;
    }
    out.append(text.substr(start));
}

// Text that fails is_xml_safe_text goes through xml_safe_text first, so escaping always works on
// the replaced text.
void append_escaped(std::string& out, std::string_view text) {
    if (is_xml_safe_text(text)) {
        append_escaped_safe(out, text);
    } else {
        append_escaped_safe(out, xml_safe_text(text));
    }
}

void append_number(std::string& out, double value) { out += format_float(value); }

void append_int(std::string& out, std::int64_t value) {
    // 24 bytes hold any int64 in decimal: at most 20 characters, sign included. to_chars therefore
    // always has room, and result.ptr marks the end of the digits.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// ` name="number"`
void number_attribute(std::string& out, std::string_view name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, value);
    out += '"';
}

void text_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value);
    out += '"';
}

void stroke_attributes(std::string& out, const Shape& shape) {
    text_attribute(out, "stroke", shape.outline);
    out += " stroke-width=\"";
    append_int(out, shape.width);
    out += '"';
}

}  // namespace

std::string to_svg(const Drawing& drawing) {
    std::string out;
    // Only a size guess of about 160 bytes of header plus 140 per shape; the string still grows
    // past it when needed.
    out.reserve(160 + drawing.shapes.size() * 140);
    out += "<svg xmlns=\"";
    out += SVG_NAMESPACE;
    out += "\" width=\"";
    append_int(out, drawing.width);
    out += "\" height=\"";
    append_int(out, drawing.height);
    out += "\" viewBox=\"0 0 ";
    append_int(out, drawing.width);
    out += ' ';
    append_int(out, drawing.height);
    out += "\">\n<rect width=\"100%\" height=\"100%\"";
    text_attribute(out, "fill", drawing.background);
    out += "/>";

    for (const Shape& shape : drawing.shapes) {
        // The box of the two corners, kept as drawn; std::min keeps the first
        // of two equal values, as the stored order has it.
        const double x = std::min(shape.x1, shape.x2);
        const double y = std::min(shape.y1, shape.y2);
        // For example, corners (30,40) and (10,50) give x 10, y 40, w 20 and h 10. An ellipse
        // built from them gets cx 20, cy 45, rx 10 and ry 5.
        const double w = std::fabs(shape.x2 - shape.x1);
        const double h = std::fabs(shape.y2 - shape.y1);
        // Each element starts on its own line. The else branch below removes this LF again, so an
        // unknown kind leaves no blank line.
        out += '\n';
        if (shape.kind == "rectangle") {
            out += "<rect";
            number_attribute(out, "x", x);
            number_attribute(out, "y", y);
            number_attribute(out, "width", w);
            number_attribute(out, "height", h);
            text_attribute(out, "fill", shape.fill);
            stroke_attributes(out, shape);
            out += "/>";
        } else if (shape.kind == "ellipse") {
            out += "<ellipse";
            number_attribute(out, "cx", x + w / 2);
            number_attribute(out, "cy", y + h / 2);
            number_attribute(out, "rx", w / 2);
            number_attribute(out, "ry", h / 2);
            text_attribute(out, "fill", shape.fill);
            stroke_attributes(out, shape);
            out += "/>";
        } else if (shape.kind == "line" || shape.kind == "arrow") {
            out += "<line";
            number_attribute(out, "x1", shape.x1);
            number_attribute(out, "y1", shape.y1);
            number_attribute(out, "x2", shape.x2);
            number_attribute(out, "y2", shape.y2);
            stroke_attributes(out, shape);
            out += "/>";
        } else if (shape.kind == "text") {
            out += "<text";
            number_attribute(out, "x", shape.x1);
            // y1 is the top of the text box. SVG places text by its baseline, so the baseline goes
            // 20 user units lower.
            number_attribute(out, "y", shape.y1 + 20);
            // A text's colour comes from its outline field, as on the canvas.
            text_attribute(out, "fill", shape.outline);
            out += " font-family=\"Segoe UI\" font-size=\"16\">";
            append_escaped(out, shape.text);
            out += "</text>";
        } else {
            // Only loaded kinds reach here; an unknown one set in memory
            // gives no element rather than an empty line.
            out.pop_back();
        }
    }
    // The closing tag goes on its own line, with no LF after it.
    out += "\n</svg>";
    return out;
}

}  // namespace kestrova::draw
