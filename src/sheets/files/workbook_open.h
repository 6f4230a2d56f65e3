#pragma once
// Opening any file the Sheets module reads, headless, by its extension.

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "sheets/model/workbook_model.h"

namespace kestrova::sheets {

struct OpenedWorkbook {
    WorkbookModel workbook;
    // The conversion's note for the status line; empty for files read directly.
    std::string note;
};

// By the lower-cased extension: .xlsx through the preflight and the XLSX
// reader; .csv and .tsv read directly; every other format the Sheets module
// reads through LibreOffice converted to XLSX, checked and read, titled with
// the file's name without extension; anything else as a native workbook.
// `cancel` ends a running conversion from another thread (the busy dialog).
OpenedWorkbook open_workbook_file(const std::filesystem::path& path, const platform::CancelToken* cancel = nullptr);

// Whether opening the file runs LibreOffice (slow: behind the busy dialog).
bool opens_through_conversion(const std::filesystem::path& path);

}  // namespace kestrova::sheets
