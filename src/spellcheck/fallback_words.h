#pragma once
// The fallback mode's built-in word list.

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrova::spellcheck {

inline constexpr std::size_t FALLBACK_WORD_COUNT = 399;
extern const std::array<std::string_view, FALLBACK_WORD_COUNT> FALLBACK_WORDS;

}  // namespace kestrova::spellcheck
