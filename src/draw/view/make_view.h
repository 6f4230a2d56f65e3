#pragma once
// The Draw module's view for the shell's view factory.

#include <string>

#include "ui/module_view.h"

namespace kestrova::draw {

ModuleView* make_view(const std::string& module, ModuleViewInputs inputs, QWidget* parent);

}  // namespace kestrova::draw
