/*
 * Chooses how a Writer file is read from its lower-cased suffix. ".docx" is loaded directly and
 * suffixes outside WRITER_COMPAT are read as text. The rest go through convert_with_libreoffice,
 * and the resulting payload is loaded as DOCX titled with the file stem. writer_read_converts and
 * writer_read_is_slow apply the same suffix rules, and only the slow check touches the file, for
 * its size.
 */
#include "writer/files/writer_open.h"

#include <system_error>

#include "compatibility/odt_text.h"
#include "core/format_registry.h"
#include "data_boundary/text.h"
#include "ooxml/docx_reader.h"
#include "platform/platform.h"

namespace kestrova::writer {

namespace {

std::string lower_suffix(const std::filesystem::path& path) { return text::ascii_lower(path_suffix(path)); }

}  // namespace

WriterReadResult read_writer_file(const std::filesystem::path& path, const CancelToken* cancel) {
    const std::string suffix = lower_suffix(path);
    const std::string title = path.stem().string();
    if (suffix == ".docx") return {ooxml::load_docx(path), {}};
    // This test comes before the ".odt" branch, so that branch is reached only when ".odt" is in
    // WRITER_COMPAT.
    if (!read_formats::WRITER_COMPAT.contains(suffix)) return {read_text_document(path), {}};
    ConversionOptions options;
    options.cancel = cancel;
    const auto convert = [&] {
        return convert_with_libreoffice(path, "Writer", std::nullopt,
                                        std::chrono::seconds(CONVERSION_TIMEOUT_SECONDS), options);
    };
    // Only ".odt" has a fallback: if conversion throws CompatibilityError, its text is extracted
    // directly and returned with ODT_FALLBACK_NOTE.
    if (suffix == ".odt") {
        ConversionResult converted;
        try {
            converted = convert();
        } catch (const ConversionCancelledError&) {
            // The user stopped the open; no document is wanted.
            throw;
        } catch (const CompatibilityError&) {
            // Only a failed conversion falls back; a converted package that
            // fails its check below fails the open.
            KestrovaDocument document;
            document.title = title;
            document.text = extract_odt_text(path);
            return {std::move(document), std::string(ODT_FALLBACK_NOTE)};
        }
        return {ooxml::load_docx(converted.payload, title), converted.note};
    }
    const ConversionResult converted = convert();
    return {ooxml::load_docx(converted.payload, title), converted.note};
}

bool writer_read_converts(const std::filesystem::path& path) {
    return read_formats::WRITER_COMPAT.contains(lower_suffix(path));
}

bool writer_read_is_slow(const std::filesystem::path& path) {
    // Every converted format counts as slow; of the others, only a ".docx" that is a regular file
    // of at least SLOW_DOCX_BYTES does.
    if (writer_read_converts(path)) return true;
    if (lower_suffix(path) != ".docx") return false;
    std::error_code error;
    const platform::FileStatus status = platform::followed_status(path, error);
    // A file that cannot be measured is read at once and fails there.
    return !error && status.is_regular() && status.size >= SLOW_DOCX_BYTES;
}

}  // namespace kestrova::writer
