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
#include "data_boundary/zip_directory_libzip.h"

namespace kestrova::ooxml_detail {

using zip_glue::lists_same_entries;
using zip_glue::read_directory;

// The directory of an archive held in memory that `archive` was opened
// over; absent when it cannot be walked or does not list the same entries.
std::optional<ZipDirectory> checked_directory(std::string_view bytes, zip_t* archive);

// The stored name as text: UTF-8 when the entry says so, else code page 437
// with its ASCII half kept as ASCII (control bytes and NUL stay what they
// are, for the name rules to see).
std::string decoded_name(const ZipDirectoryEntry& entry);

}  // namespace kestrova::ooxml_detail
