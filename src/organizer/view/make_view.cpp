/*
 * Maps the shell's module name to a newly created organizer view over its profile collection.
 */
#include "organizer/view/make_view.h"

#include <stdexcept>

#include "organizer/view/calendar_frame.h"
#include "organizer/view/contacts_frame.h"
#include "organizer/view/tasks_frame.h"

namespace kestrova::organizer {

ModuleView* make_view(const std::string& module, ModuleViewInputs inputs, QWidget* parent) {
    // Names must match exactly, so "tasks" throws; each view is created with new and given the
    // shell's parent.
    if (module == "Tasks") return new TasksFrame(std::move(inputs), parent);
    if (module == "Calendar") return new CalendarFrame(std::move(inputs), parent);
    if (module == "Contacts") return new ContactsFrame(std::move(inputs), parent);
    throw std::invalid_argument("The organizer has no view for " + module + ".");
}

}  // namespace kestrova::organizer
