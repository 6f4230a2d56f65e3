/*
 * Pulls plain text out of an OpenDocument text package. extract_odt_text checks the source and
 * opens it with libzip. It then compares a central directory it reads itself with the archive
 * reader's listing, screens every member name, refuses links, duplicates and oversized content,
 * and reads content.xml in blocks under a size cap. compat_detail::odt_content_text parses that
 * XML with expat using namespace-qualified names; callbacks on an Extraction append text to every
 * open paragraph or heading, and the trimmed, non-empty paragraphs are joined with newlines. Any
 * document type declaration, entity declaration or external entity stops the parse and fails it.
 */
#include "compatibility/odt_text.h"

#include <expat.h>
#include <fmt/format.h>
#include <zip.h>

#include <charconv>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "compatibility/errors.h"
#include "compatibility/libreoffice_conversion.h"
#include "data_boundary/text.h"
#include "ooxml_preflight/archive_names.h"
#include "ooxml_preflight/names.h"
#include "ooxml_preflight/xml_check.h"

namespace kestrova {

namespace fs = std::filesystem;
namespace msg = compatibility_messages;

namespace {

// The Writer's text limit: no fallback text grows past it.
constexpr std::size_t MAX_TEXT_BYTES = 67108864;
constexpr std::size_t MAX_DEPTH = 256;
constexpr std::size_t MAX_NODES = 500000;
constexpr std::size_t READ_BLOCK = 1048576;
// Expat joins a namespace URI and a local name with this character; split_name separates them
// again.
constexpr char NS_SEPARATOR = '\x01';
constexpr std::string_view TEXT_NS = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

[[noreturn]] void fail(std::string_view message) { throw CompatibilityError(std::string(message)); }

struct Split {
    std::string_view ns;
    std::string_view local;
};

Split split_name(const XML_Char* raw) {
    const std::string_view name(raw);
    const std::size_t sep = name.find(NS_SEPARATOR);
    // A name without the separator has an empty namespace, so it never equals TEXT_NS.
    if (sep == std::string_view::npos) return {{}, name};
    return {name.substr(0, sep), name.substr(sep + 1)};
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Walks content.xml with an explicit stack: every open paragraph or heading
// collects the text inside it, nested ones included, so a paragraph in a
// frame appears inside its outer paragraph and again on its own line.
struct Extraction {
    XML_Parser parser = nullptr;
    bool failed = false;
    std::size_t depth = 0;
    std::size_t nodes = 0;
    std::size_t text_bytes = 0;
    // Depth at which the tracked-changes record began; 0 when outside one.
    std::size_t skip_depth = 0;
    struct Open {
        std::size_t depth;
        std::size_t slot;
    };
    std::vector<Open> open;
    std::vector<std::string> texts;

    void stop() {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }

    // Whether `size` more bytes go into every open paragraph: none outside a
    // paragraph or inside a tracked deletion; past the text limit, the
    // parse stops. Counted before anything is built.
    bool admit(std::size_t size) {
        if (open.empty() || skip_depth != 0) return false;
        // Divides rather than multiplies so that size times open.size() cannot overflow. With 4
        // bytes left and two open paragraphs, 3 more bytes would cost 6 and stop the parse, while
        // 2 bytes fill the budget exactly.
        if (size > (MAX_TEXT_BYTES - text_bytes) / open.size()) {
            stop();
            return false;
        }
        // Each open paragraph receives its own copy, so the charge is per copy; text_bytes never
        // passes MAX_TEXT_BYTES.
        text_bytes += size * open.size();
        return true;
    }

    void add(std::string_view text) {
        if (!admit(text.size())) return;
        for (const Open& paragraph : open) texts[paragraph.slot].append(text);
    }

    void add_spaces(std::size_t count) {
        if (!admit(count)) return;
        for (const Open& paragraph : open) texts[paragraph.slot].append(count, ' ');
    }
};

Extraction& state(void* data) { return *static_cast<Extraction*>(data); }

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    Extraction& x = state(data);
    if (x.failed) return;
    // Counted before the skip check, so elements inside tracked changes still count toward the
    // node and depth caps.
    if (++x.nodes > MAX_NODES || ++x.depth > MAX_DEPTH) return x.stop();
    if (x.skip_depth != 0) return;
    const Split element = split_name(name);
    if (element.ns == TEXT_NS && element.local == "tracked-changes") {
        // Records the depth so on_end can tell when this element closes; until then admit drops
        // all text below it.
        x.skip_depth = x.depth;
        return;
    }
    // Paragraphs and headings match on local name in any namespace, whereas the spacing elements
    // below must be in the text namespace.
    if (element.local == "p" || element.local == "h") {
        // The slot is the paragraph's index in texts, so output follows the order of start tags:
        // an outer paragraph comes before the paragraphs nested in it.
        x.open.push_back({x.depth, x.texts.size()});
        x.texts.emplace_back();
        return;
    }
    if (element.ns != TEXT_NS) return;
    if (element.local == "s") {
        // A space element adds one space unless its text:c attribute is a whole decimal number. A
        // value such as "3x" or "-1" keeps the count at 1, while c="4" adds four spaces to every
        // open paragraph; admit bounds large counts.
        std::size_t count = 1;
        for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
            const Split attribute = split_name(a[0]);
            if (attribute.ns == TEXT_NS && attribute.local == "c") {
                const std::string_view value(a[1]);
                std::size_t parsed = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
                if (error == std::errc() && end == value.data() + value.size()) count = parsed;
            }
        }
        x.add_spaces(count);
    } else if (element.local == "tab") {
        x.add("\t");
    } else if (element.local == "line-break") {
        x.add("\n");
    }
}

void XMLCALL on_end(void* data, const XML_Char*) {
    Extraction& x = state(data);
    if (x.failed) return;
    // Clears the skip when the tracked-changes element itself closes, before depth drops below it.
    if (x.skip_depth == x.depth) x.skip_depth = 0;
    // A paragraph closes only when the element at its own depth ends; inner elements leave it
    // open.
    if (!x.open.empty() && x.open.back().depth == x.depth) x.open.pop_back();
    --x.depth;
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    Extraction& x = state(data);
    if (!x.failed) x.add(std::string_view(text, static_cast<std::size_t>(length)));
}

// Any DTD, entity declaration, skipped entity or external entity reference fails the whole parse
// instead of being expanded or ignored.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) { state(data).stop(); }
void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    state(data).stop();
}
void XMLCALL on_skipped(void* data, const XML_Char*, int) { state(data).stop(); }
int XMLCALL on_external(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    state(XML_GetUserData(parser)).stop();
    return XML_STATUS_ERROR;
}

std::string trimmed(std::string_view text) { return std::string(text::trim_ascii_space(text)); }

struct ArchiveCloser {
    // Discards the archive without writing anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

[[noreturn]] void archive_failure(zip_error_t* error) {
    throw CompatibilityError(fmt::format(fmt::runtime(msg::ODT_NOT_ZIP), zip_error_strerror(error)));
}

// The same for an error record of our own, released before the throw.
[[noreturn]] void archive_failure_owned(zip_error_t& error) {
    // Copies the text before zip_error_fini releases the record it comes from.
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw CompatibilityError(fmt::format(fmt::runtime(msg::ODT_NOT_ZIP), text));
}

}  // namespace

namespace compat_detail {

std::string odt_content_text(std::string_view xml) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(XML_ParserCreateNS(nullptr, NS_SEPARATOR));
    if (!owner) throw std::bad_alloc();
    Extraction x;
    x.parser = owner.get();
    XML_Parser parser = owner.get();
    XML_SetUserData(parser, &x);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetEntityDeclHandler(parser, on_entity);
    XML_SetSkippedEntityHandler(parser, on_skipped);
    XML_SetExternalEntityRefHandler(parser, on_external);
    // In one piece: one long token would be read again for every piece.
    const bool ok = ooxml_detail::parse_whole(parser, xml, true);
    // An expat error and a stop from a callback end in the same refusal.
    if (!ok || x.failed) fail(msg::ODT_INVALID);
    std::string out;
    for (const std::string& text : x.texts) {
        // Whitespace around each paragraph is dropped and empty ones are skipped: texts "  Title
        // ", "" and "Body" give "Title\nBody".
        std::string kept = trimmed(text);
        if (kept.empty()) continue;
        if (!out.empty()) out += '\n';
        out += kept;
    }
    return out;
}

}  // namespace compat_detail

std::string extract_odt_text(const fs::path& path) {
    const fs::path resolved = compat_detail::checked_source(path);
    zip_error_t error;
    zip_error_init(&error);
    // Covers the whole file from offset 0; if creation fails, source is null and the reason is in
    // error.
    zip_source_t* source = zip_source_file_create(resolved.c_str(), 0, -1, &error);
    // The directory is read through the same source before the archive
    // reader takes it: names come from there, where a NUL is still a NUL.
    const std::optional<ZipDirectory> directory = source ? ooxml_detail::read_directory(source) : std::nullopt;
    std::unique_ptr<zip_t, ArchiveCloser> archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    // On failure the archive reader has not taken over the source, so it is freed here; on success
    // it is released with the archive.
    if (!archive) {
        if (source) zip_source_free(source);
        archive_failure_owned(error);
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // A negative count is libzip's error value; it is refused along with any archive holding more
    // than ODT_MAX_MEMBERS members.
    if (count < 0 || static_cast<std::uint64_t>(count) > ODT_MAX_MEMBERS) fail(msg::ODT_TOO_MANY);
    // A directory that could not be read, or one that does not match the archive reader's listing,
    // is reported as an inconsistent archive.
    if (!directory || !ooxml_detail::lists_same_entries(*directory, archive.get())) {
        zip_error_t inconsistent;
        zip_error_init_with_code(&inconsistent, ZIP_ER_INCONS);
        archive_failure_owned(inconsistent);
    }
    std::set<std::string, std::less<>> folded;
    std::optional<zip_uint64_t> content;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // Names are taken from the self-read directory at the same index, not from libzip's
        // listing.
        const std::string name = ooxml_detail::decoded_name((*directory)[static_cast<std::size_t>(i)]);
        if (name.empty() || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
            fail(msg::ODT_UNSAFE_NAME);
        }
        if (name.front() == '/') fail(msg::ODT_UNSAFE_PATH);
        // Walks every slash-separated segment, including an empty last one, and refuses any
        // segment that is exactly "..": "a/../b" fails, while "a/..b" and "dir/" pass.
        for (std::size_t start = 0; start <= name.size();) {
            std::size_t slash = name.find('/', start);
            if (slash == std::string::npos) slash = name.size();
            if (std::string_view(name).substr(start, slash - start) == "..") fail(msg::ODT_UNSAFE_PATH);
            start = slash + 1;
        }
        // Names that map to the same fold_key count as duplicates even when their bytes differ.
        if (!folded.insert(ooxml_detail::fold_key(name)).second) fail(msg::ODT_DUPLICATE);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0) {
            archive_failure(zip_get_error(archive.get()));
        }
        // The upper 16 bits hold Unix mode bits; a file type of 0120000 under the 0170000 mask
        // marks a symbolic link.
        if (((attributes >> 16) & 0170000) == 0120000) fail(msg::ODT_LINKED);
        if (name == "content.xml") {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(archive.get(), index, 0, &stat) != 0) archive_failure(zip_get_error(archive.get()));
            // Refuses early on the declared size when libzip knows it; the read loop below
            // enforces the cap either way.
            if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > ODT_MAX_XML_BYTES) fail(msg::ODT_CONTENT_TOO_BIG);
            content = index;
        }
    }
    if (!content) fail(msg::ODT_NO_CONTENT);

    // Read by blocks up to the limit whatever the entry declares: the archive
    // reader does not hold a member to its declared size.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), *content, 0));
    if (!file) archive_failure(zip_get_error(archive.get()));
    std::string xml;
    std::vector<char> block(READ_BLOCK);
    while (true) {
        const zip_int64_t got = zip_fread(file.get(), block.data(), block.size());
        if (got < 0) archive_failure(zip_file_get_error(file.get()));
        if (got == 0) break;
        // Checked before appending, so xml never holds more than ODT_MAX_XML_BYTES; a member that
        // declares a small size but inflates past the cap fails here.
        if (xml.size() + static_cast<std::size_t>(got) > ODT_MAX_XML_BYTES) fail(msg::ODT_CONTENT_TOO_BIG);
        xml.append(block.data(), static_cast<std::size_t>(got));
    }
    return compat_detail::odt_content_text(xml);
}

}  // namespace kestrova
