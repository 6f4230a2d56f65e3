#pragma once
// Member names of office and OpenDocument packages as their central directory
// stores them: the archive reader is trusted with the data, not with the
// names (it turns a NUL inside one into a blank), so the readers take names
// from the directory's own bytes once the reader is seen to list the same
// entries.

#include <zip.h>

#include <optional>
#include <string>
#include <string_view>

#include "data_boundary/zip_directory.h"

namespace kestrova::ooxml_detail {

// Whether `archive` lists exactly the directory's records, in their order:
// the same count, and for each the same raw name and sizes.
bool lists_same_entries(const ZipDirectory& directory, zip_t* archive);

// The directory of an archive held in memory that `archive` was opened
// over; absent when it cannot be walked or does not list the same entries.
std::optional<ZipDirectory> checked_directory(std::string_view bytes, zip_t* archive);

// The directory read through `source` (for archives read from a file), to
// be done before the archive is opened from that source, and compared with
// lists_same_entries once it is.
std::optional<ZipDirectory> read_directory(zip_source_t* source);

// The stored name as text: UTF-8 when the entry says so, else code page 437
// with its ASCII half kept as ASCII (control bytes and NUL stay what they
// are, for the name rules to see).
std::string decoded_name(const ZipDirectoryEntry& entry);

}  // namespace kestrova::ooxml_detail
