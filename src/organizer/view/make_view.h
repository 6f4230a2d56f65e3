#pragma once
// The organizer's views for the shell: Tasks, Calendar or Contacts by module name.

#include <string>

#include "ui/module_view.h"

namespace kestrova::organizer {

// The view of "Tasks", "Calendar" or "Contacts" over its profile collection,
// on the system clock. Throws std::invalid_argument for any other module.
ModuleView* make_view(const std::string& module, ModuleViewInputs inputs, QWidget* parent);

}  // namespace kestrova::organizer
