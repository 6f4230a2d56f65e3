#pragma once
// The Writer's entry in the shell's view factory.

#include <string>

#include "ui/module_view.h"

namespace kestrova::writer {

ModuleView* make_view(const std::string& module, ModuleViewInputs inputs, QWidget* parent);

}  // namespace kestrova::writer
