#pragma once
// Random identifiers: new version-4 UUIDs, and the check of the textual forms
// that stored notes and organizer items may carry.

#include <string>
#include <string_view>

namespace kestrova {

// A new random version-4 UUID in lower-case hyphenated text.
std::string new_uuid();

// True for the usual textual forms of a UUID: 32 hexadecimal digits in either
// case, bare or hyphenated 8-4-4-4-12, optionally inside braces or after the
// "urn:uuid:" prefix. Other files and older builds wrote all of these.
bool is_uuid_text(std::string_view text);

}  // namespace kestrova
