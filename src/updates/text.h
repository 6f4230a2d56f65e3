#pragma once
// Small text helpers for validating outside input; the shared ones (code
// points, trimming) come from the data boundary.

#include <string_view>

#include "data_boundary/text.h"

namespace kestrova::text {

bool is_ascii_digits(std::string_view text);

}  // namespace kestrova::text
