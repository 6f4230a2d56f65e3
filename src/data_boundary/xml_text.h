#pragma once
// The one gate every text passes on its way into XML the suite writes (DOCX,
// XLSX, PPTX, SVG): characters XML 1.0 forbids become U+FFFD, so that no
// writer can produce a file that a strict reader, our own preflight included,
// would refuse.

#include <string>
#include <string_view>

namespace kestrova {

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// C0 controls other than TAB, LF and CR, U+FFFE, U+FFFF, and bytes that are
// not UTF-8 (lone surrogates included) each become U+FFFD.
std::string xml_safe_text(std::string_view text);
// The same, appended to `out`.
void append_xml_safe_text(std::string& out, std::string_view text);
// True when xml_safe_text would return the text unchanged.
bool is_xml_safe_text(std::string_view text) noexcept;

// Character data and attribute values, made safe and escaped in one pass:
// & < > always, and in attributes also " (and TAB, LF, CR as character
// references, so that attribute normalisation keeps them). The text form
// gives how many characters it replaced.
std::size_t append_xml_escaped_text(std::string& out, std::string_view text);
void append_xml_escaped_attribute(std::string& out, std::string_view text);

}  // namespace kestrova
