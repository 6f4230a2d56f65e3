#pragma once
// The Slides view for the shell's view factory.

#include <QWidget>

#include <string>

#include "slides/view/slides_frame.h"

namespace kestrova::slides {

inline ModuleView* make_view(const std::string&, ModuleViewInputs inputs, QWidget* parent) {
    return new SlidesFrame(std::move(inputs), parent);
}

}  // namespace kestrova::slides
