#include "app/placeholder_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"

namespace kestrova {

namespace {

// The four modules whose placeholder declares OpenFile; Notes and the organizer modules declare no
// operation.
bool opens_documents(const std::string& module) {
    return module == "Writer" || module == "Sheets" || module == "Slides" || module == "Draw";
}

}  // namespace

// Any name not listed, including Tasks, Calendar, Contacts and unknown names, gets copper.
std::string_view module_accent(std::string_view module) {
    if (module == "Writer") return "cobalt";
    if (module == "Sheets") return "jade";
    if (module == "Slides") return "amber";
    if (module == "Notes") return "orchid";
    if (module == "Draw") return "coral";
    return "copper";
}

PlaceholderView::PlaceholderView(std::string module, ModuleViewInputs inputs, QWidget* parent)
    : ModuleView(std::move(module), std::move(inputs), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(6);
    auto* name = new QLabel(message_title(), this);
    name->setObjectName(QStringLiteral("placeholder-name"));
    name->setFont(suite_font(24, FontFace::Bold));
    set_text_color(name, module_accent(module_name()));
    auto* note = new QLabel(QStringLiteral("This module arrives in a later update of Kestrova Suite."), this);
    set_text_color(note, "muted");
    layout->addWidget(name);
    layout->addWidget(note);
    layout->addStretch(1);
}

// Returns OpenFile's value as the unsigned operation set, or 0 for none.
unsigned PlaceholderView::operations() const {
    return opens_documents(module_name()) ? static_cast<unsigned>(ViewOperation::OpenFile) : 0u;
}

bool PlaceholderView::open_file(const std::filesystem::path& path) {
    show_message(MessageKind::Warning, this, message_title(),
                 QStringLiteral("%1 cannot open files in this version yet:\n%2")
                     .arg(message_title(), QString::fromStdString(path.string())));
    // False tells the caller that nothing was opened.
    return false;
}

}  // namespace kestrova
