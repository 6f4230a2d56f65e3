/*
 * Reads the central directory from the archive's in-memory bytes and keeps it only when it lists
 * the same entries as the libzip reader opened over those bytes. Member names are then decoded
 * from the directory's own stored bytes, as UTF-8 or as code page 437.
 */
#include "ooxml_preflight/archive_names.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>

namespace kestrova::ooxml_detail {

std::optional<ZipDirectory> checked_directory(std::string_view bytes, zip_t* archive) {
    std::optional<ZipDirectory> directory = ZipDirectory::read(bytes);
    if (!directory || !lists_same_entries(*directory, archive)) return std::nullopt;
    return directory;
}

std::string decoded_name(const ZipDirectoryEntry& entry) {
    const std::string_view bytes = entry.name;
    // A name made only of ASCII bytes reads the same under both encodings, so the converter is not
    // opened for it.
    if (entry.utf8_name() ||
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(bytes);
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ibm-437", &status);
    std::string decoded;
    if (U_SUCCESS(status)) {
        // Code page 437 gives one character per byte, so two UTF-16 units per byte plus two leaves
        // more room than the conversion can fill.
        std::u16string units(bytes.size() * 2 + 2, u'\0');
        const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                             static_cast<int32_t>(bytes.size()), &status);
        if (U_SUCCESS(status)) icu::UnicodeString(false, units.data(), length).toUTF8String(decoded);
    }
    if (converter != nullptr) ucnv_close(converter);
    // Every byte has a code page 437 character; should the converter fail,
    // the bytes go to the name rules as they are.
    return U_SUCCESS(status) ? decoded : std::string(bytes);
}

}  // namespace kestrova::ooxml_detail
