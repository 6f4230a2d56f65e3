#pragma once
// The plain-text fallback for .odt files when no conversion is possible:
// paragraphs and headings of content.xml, one per line.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova {

std::string extract_odt_text(const std::filesystem::path& path);

namespace compat_detail {
// The text of a content.xml already in memory (what the fuzzer drives).
std::string odt_content_text(std::string_view xml);
}  // namespace compat_detail

}  // namespace kestrova
