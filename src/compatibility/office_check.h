#pragma once
// The command-line check of office files: OOXML packages through the
// preflight, foreign formats through LibreOffice and then the preflight.

#include <filesystem>
#include <string>

namespace kestrova {

// True for .docx, .xlsx, .pptx and every extension read through conversion.
bool is_office_check_path(const std::filesystem::path& path);

// Checks the file and returns the one-line summary of the preflight report;
// refusals throw the preflight's or the conversion's error kinds.
std::string check_office_file(const std::filesystem::path& path);

}  // namespace kestrova
