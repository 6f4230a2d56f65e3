/*
 * Maps module names to the factories of the view libraries compiled into this program, each chosen
 * by its preprocessor define, and wraps that map in one factory closure that the shell calls for
 * each module. A module with no entry, or with an empty function, gets a PlaceholderView built
 * from the same inputs and parent.
 */
#include "app/module_views.h"

#include "app/placeholder_view.h"

// One define per view library linked into the app (src/app/CMakeLists.txt).
#ifdef KESTROVA_WRITER_VIEW
#include "writer/view/make_view.h"
#endif
#ifdef KESTROVA_SHEETS_VIEW
#include "sheets/view/make_view.h"
#endif
#ifdef KESTROVA_SLIDES_VIEW
#include "slides/view/make_view.h"
#endif
#ifdef KESTROVA_NOTES_VIEW
#include "notes/view/make_view.h"
#endif
#ifdef KESTROVA_DRAW_VIEW
#include "draw/view/make_view.h"
#endif
#ifdef KESTROVA_ORGANIZER_VIEW
#include "organizer/view/make_view.h"
#endif

namespace kestrova {

std::map<std::string, KestrovaApp::ViewFactory> built_module_views() {
    std::map<std::string, KestrovaApp::ViewFactory> views;
#ifdef KESTROVA_WRITER_VIEW
    views["Writer"] = &writer::make_view;
#endif
#ifdef KESTROVA_SHEETS_VIEW
    views["Sheets"] = &sheets::make_view;
#endif
#ifdef KESTROVA_SLIDES_VIEW
    views["Slides"] = &slides::make_view;
#endif
#ifdef KESTROVA_NOTES_VIEW
    views["Notes"] = &notes::make_view;
#endif
#ifdef KESTROVA_DRAW_VIEW
    views["Draw"] = &draw::make_view;
#endif
#ifdef KESTROVA_ORGANIZER_VIEW
    // The one organizer factory is entered under all three names; it receives the module name to
    // tell them apart.
    for (const char* module : {"Tasks", "Calendar", "Contacts"}) views[module] = &organizer::make_view;
#endif
    return views;
}

// The map is moved into the lambda's capture, so the returned factory stays valid after the
// argument, such as the default built_module_views() temporary, is gone.
KestrovaApp::ViewFactory module_view_factory(std::map<std::string, KestrovaApp::ViewFactory> views) {
    return [views = std::move(views)](const std::string& module, ModuleViewInputs inputs,
                                      QWidget* parent) -> ModuleView* {
        const auto it = views.find(module);
        // An entry holding an empty function is treated like a missing one and falls through to
        // the placeholder.
        if (it != views.end() && it->second) return it->second(module, std::move(inputs), parent);
        return new PlaceholderView(module, std::move(inputs), parent);
    };
}

}  // namespace kestrova
