/*
 * Holds the view's fixed texts as string_view constants. Those containing {} are fmt patterns that
 * qformat fills at runtime, so each must get exactly as many arguments as it has placeholders.
 */
#pragma once
// Every text the Sheets view shows in its boxes, prompts and status line.

#include <string_view>

namespace kestrova::sheets::view_texts {

inline constexpr std::string_view LABEL = "SHEETS";
inline constexpr std::string_view READY = "Ready";
inline constexpr std::string_view ONE_SHEET = "1 sheet";
// Used for every count except one, which shows ONE_SHEET instead: three sheets give "3 sheets".
inline constexpr std::string_view SHEETS = "{} sheets";
inline constexpr std::string_view SELECTION = "{}: {}";
// Filled with the file name, or with the workbook title before the first save.
inline constexpr std::string_view TITLE = "Sheets — {}";

// Addresses typed into the formula bar.
inline constexpr std::string_view ADDRESS_SHAPE = "Cell address must look like A1.";

// Sheet commands.
inline constexpr std::string_view RENAME_TITLE = "Rename sheet";
inline constexpr std::string_view RENAME_LABEL = "Sheet name:";
inline constexpr std::string_view KEEP_ONE_SHEET = "A workbook must keep at least one sheet.";
inline constexpr std::string_view DELETE_QUESTION = "Delete \"{}\"?";
inline constexpr std::string_view TOO_MANY_SHEETS =
    "A workbook can hold at most {} sheets. Delete a sheet before adding another.";
inline constexpr std::string_view RECALCULATED = "Workbook recalculated";

// Files.
inline constexpr std::string_view SAVE_CHANGES = "Save workbook changes?";
inline constexpr std::string_view OPEN_TITLE = "Open workbook";
inline constexpr std::string_view SAVE_AS_TITLE = "Save workbook as";
inline constexpr std::string_view EXPORT_TITLE = "Export CSV";
// The blank line separates the fixed sentence from the exception's own text.
inline constexpr std::string_view OPEN_FAILED = "Could not open workbook.\n\n{}";
inline constexpr std::string_view SAVE_FAILED = "Could not save workbook.\n\n{}";
inline constexpr std::string_view PROTECTED_TITLE = "Original File Protected";
inline constexpr std::string_view PROTECTED_QUESTION =
    "This workbook was imported from another format. Kestrova will not overwrite the original because unsupported "
    "content could be lost.\n\nSave a new copy instead?";
inline constexpr std::string_view SAVED = "Saved {}";
inline constexpr std::string_view EXPORTED = "Exported {}; workbook source unchanged";
// After an XLSX save whose writer renamed sheet titles ("Q1/Q2" → "Q1_Q2").
inline constexpr std::string_view TITLES_CHANGED = "Saved {}; sheet titles changed to fit XLSX: {}";
// Filled with the file's name only, not its folder.
inline constexpr std::string_view CONVERTING = "Converting {} with LibreOffice…";

}  // namespace kestrova::sheets::view_texts
