#pragma once
// The central directory walk over libzip's sources and archives, for the
// units that read archives with libzip (header only: the data boundary
// itself does not link libzip). The archive reader is trusted with the
// data, not with the names, so readers take names from the directory's own
// bytes once libzip is seen to list the same entries.

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "data_boundary/zip_directory.h"

namespace kestrova::zip_glue {

// The directory read through `source` (for archives read from a file), to
// be done before the archive is opened from that source, and compared with
// lists_same_entries once it is.
inline std::optional<ZipDirectory> read_directory(zip_source_t* source) {
    if (zip_source_open(source) != 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::optional<ZipDirectory> directory;
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
        directory = ZipDirectory::read(stat.size, [source](std::uint64_t offset, char* out, std::size_t length) {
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
    }
    zip_source_close(source);
    return directory;
}

// Whether `archive` lists exactly the directory's records, in their order:
// the same count, and for each the same raw name and sizes.
inline bool lists_same_entries(const ZipDirectory& directory, zip_t* archive) {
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

}  // namespace kestrova::zip_glue
