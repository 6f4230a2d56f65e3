/*
 * Creates the Sheets frame for the shell; the module name is ignored.
 */
#include "sheets/view/make_view.h"

#include "sheets/view/sheets_frame.h"

namespace kestrova::sheets {

ModuleView* make_view(const std::string&, ModuleViewInputs inputs, QWidget* parent) {
    return new SheetsFrame(std::move(inputs), parent);
}

}  // namespace kestrova::sheets
