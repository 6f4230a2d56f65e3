#pragma once
// Internal to the POSIX platform files: one conversion of a stat record.

#include <sys/stat.h>

#include "platform/platform.h"

namespace kestrova::platform::detail {

// The status of what `st` describes; is_link says whether it came from lstat
// on a symbolic link.
FileStatus from_stat(const struct stat& st, bool is_link);

}  // namespace kestrova::platform::detail
