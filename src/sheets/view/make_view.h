#pragma once
// The Sheets view for the shell's view factory.

#include <string>

#include <QWidget>

#include "ui/module_view.h"

namespace kestrova::sheets {

ModuleView* make_view(const std::string& module, ModuleViewInputs inputs, QWidget* parent);

}  // namespace kestrova::sheets
