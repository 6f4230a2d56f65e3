/*
 * Every module name gets a new WriterFrame, given the inputs and the parent widget.
 */
#include "writer/view/make_view.h"

#include "writer/view/writer_frame.h"

namespace kestrova::writer {

ModuleView* make_view(const std::string&, ModuleViewInputs inputs, QWidget* parent) {
    return new WriterFrame(std::move(inputs), parent);
}

}  // namespace kestrova::writer
