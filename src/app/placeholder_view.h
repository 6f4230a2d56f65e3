#pragma once
// Stands in for a module view until that module lands: shows the module's
// name and declares only what it really does (reporting that files cannot be
// opened yet).

#include "ui/module_view.h"

namespace kestrova {

class PlaceholderView : public ModuleView {
public:
    PlaceholderView(std::string module, ModuleViewInputs inputs, QWidget* parent);
    bool open_file(const std::filesystem::path& path) override;
    // A placeholder has no timers and nothing pending: all four do nothing.
    void flush_pending() override {}
    void suspend_timers() override {}
    void resume_timers() override {}
    void stop_timers() override {}

protected:
    unsigned operations() const override;
};

// The accent colour key of a module ("cobalt" for Writer, ...).
std::string_view module_accent(std::string_view module);

}  // namespace kestrova
