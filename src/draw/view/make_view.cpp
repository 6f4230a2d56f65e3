/*
 * Creates the Draw module's view; the module name is ignored and each call returns a new DrawFrame
 * under the given parent.
 */
#include "draw/view/make_view.h"

#include "draw/view/draw_frame.h"

namespace kestrova::draw {

ModuleView* make_view(const std::string&, ModuleViewInputs inputs, QWidget* parent) {
    return new DrawFrame(std::move(inputs), parent);
}

}  // namespace kestrova::draw
