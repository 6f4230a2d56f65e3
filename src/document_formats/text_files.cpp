// Reading and writing Writer documents by file extension.

#include <string>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "data_boundary/text.h"
#include "document_formats/document_formats.h"
#include "rtf_codec/rtf_codec.h"

namespace kestrova {

namespace {

// The extension is lowered so that "Notes.HTML" and "notes.html" choose the same format in both
// reading and writing.
std::string lower_extension(const std::filesystem::path& path) { return text::ascii_lower(path.extension().string()); }

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

// Each multi-byte sequence is checked against its lead byte's allowed second-byte range. A lead
// that cannot start a sequence, such as C0, F5 or a stray continuation byte, becomes one U+FFFD
// per byte.
std::string decode_utf8_replacing(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
    std::size_t i = 0;
    while (i < data.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            // ASCII runs are the common case: copy them whole.
            std::size_t end = i + 1;
            while (end < data.size() && byte(end) < 0x80) ++end;
            out.append(data.substr(i, end - i));
            i = end;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 needs A0 or above and F0 needs 90 or above, which refuses overlong forms; F4
            // capped at 8F stops at U+10FFFF.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            append_replacement(out);
            ++i;
            continue;
        }
        // The longest valid prefix of a sequence becomes one U+FFFD.
        std::size_t k = i + 1;
        int seen = 1;
        while (seen < length && k < data.size()) {
            const unsigned char c = byte(k);
            // Only the byte after the lead has the narrowed range; later bytes take any
            // continuation byte 80–BF.
            const unsigned char lo = seen == 1 ? low : 0x80;
            const unsigned char hi = seen == 1 ? high : 0xBF;
            if (c < lo || c > hi) break;
            ++k;
            ++seen;
        }
        if (seen == length) {
            out.append(data.substr(i, k - i));
        } else {
            append_replacement(out);
        }
        // The byte that broke a sequence is not consumed: for E2 82 41, the E2 82 becomes one
        // U+FFFD and the 41 is then copied as ASCII.
        i = k;
    }
    return out;
}

// A .kdoc file keeps its stored title; every other format takes the file stem, so "Notes.txt" gets
// the title "Notes".
KestrovaDocument read_text_document(const std::filesystem::path& path) {
    const std::string extension = lower_extension(path);
    if (extension == ".kdoc") return load_native(path);
    KestrovaDocument document;
    document.title = path.stem().string();
    const std::string data = read_bounded(path, MAX_TEXT_BYTES);
    if (extension == ".rtf") {
        // RTF receives the raw bytes, not the UTF-8-repaired text.
        document.text = rtf_to_plain(data);
    } else if (extension == ".htm" || extension == ".html") {
        // HTML is repaired to valid UTF-8 before its markup is stripped.
        document.text = html_to_plain(decode_utf8_replacing(data));
    } else {
        document.text = decode_utf8_replacing(data);
    }
    return document;
}

// The extension is compared as given, so callers must pass it in lower case; any unlisted
// extension yields the text unchanged.
std::string encode_text_document(const KestrovaDocument& document, std::string_view extension) {
    if (extension == ".kdoc") return encode_native(document);
    if (extension == ".htm" || extension == ".html") return plain_to_html(document.text, document.title);
    if (extension == ".rtf") return plain_to_rtf(document.text);
    return document.text;
}

void write_text_document(const KestrovaDocument& document, const std::filesystem::path& path) {
    atomic_write_text(path, encode_text_document(document, lower_extension(path)));
}

}  // namespace kestrova
