#pragma once
// The Notes view for the shell's view factory.

#include <QWidget>

#include <string>

#include "ui/module_view.h"

namespace kestrova::notes {

ModuleView* make_view(const std::string& module, ModuleViewInputs inputs, QWidget* parent);

}  // namespace kestrova::notes
