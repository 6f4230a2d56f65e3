#include "ooxml_preflight/archive_names.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>

namespace kestrova::ooxml_detail {

bool lists_same_entries(const ZipDirectory& directory, zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != directory.size()) return false;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (name == nullptr || zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 ||
            (stat.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) != (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE) ||
            !directory.same_entry(static_cast<std::size_t>(i), name, stat.size, stat.comp_size)) {
            return false;
        }
    }
    return true;
}

std::optional<ZipDirectory> checked_directory(std::string_view bytes, zip_t* archive) {
    std::optional<ZipDirectory> directory = ZipDirectory::read(bytes);
    if (!directory || !lists_same_entries(*directory, archive)) return std::nullopt;
    return directory;
}

std::optional<ZipDirectory> read_directory(zip_source_t* source) {
    if (zip_source_open(source) != 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        zip_source_close(source);
        return std::nullopt;
    }
    std::optional<ZipDirectory> directory =
        ZipDirectory::read(stat.size, [source](std::uint64_t offset, char* out, std::size_t length) {
            if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
                zip_source_seek(source, static_cast<zip_int64_t>(offset), SEEK_SET) != 0) {
                return false;
            }
            std::size_t filled = 0;
            while (filled < length) {
                const zip_int64_t got = zip_source_read(source, out + filled, length - filled);
                if (got <= 0) return false;
                filled += static_cast<std::size_t>(got);
            }
            return true;
        });
    zip_source_close(source);
    return directory;
}

std::string decoded_name(const ZipDirectoryEntry& entry) {
    const std::string_view bytes = entry.name;
    if (entry.utf8_name() ||
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(bytes);
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("ibm-437", &status);
    std::string decoded;
    if (U_SUCCESS(status)) {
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
