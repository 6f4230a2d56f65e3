#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding), decoded strictly.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::slides {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or absent for anything but the standard alphabet in
// groups of four with correct padding: white space, line breaks, missing or
// misplaced '=' and the URL-safe letters are all refused.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace kestrova::slides
