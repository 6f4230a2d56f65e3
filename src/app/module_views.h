#pragma once
// The views the suite shows: each module's real view where its view library
// is built into this program, the placeholder otherwise. kestrova-suite and
// kestrova-screenshots both build their windows with this factory, so a real
// view appears in both as soon as it is built.
//
// A view library (src/<module>/view/, see kestrova_view in CMake) provides
// the header "<module>/view/make_view.h" with
//     namespace kestrova::<module> {
//     ModuleView* make_view(const std::string& module, ModuleViewInputs inputs, QWidget* parent);
//     }
// ("organizer" serves Tasks, Calendar and Contacts; module tells which).

#include <map>
#include <string>

#include "app/kestrova_app.h"

namespace kestrova {

// The real views built into this program, by module name.
std::map<std::string, KestrovaApp::ViewFactory> built_module_views();

// The shell's factory: the view of views for a module that has one, the
// placeholder for every other.
KestrovaApp::ViewFactory module_view_factory(std::map<std::string, KestrovaApp::ViewFactory> views = built_module_views());

}  // namespace kestrova
