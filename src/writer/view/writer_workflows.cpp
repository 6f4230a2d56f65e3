#include "writer/view/writer_frame.h"

// The Writer's file workflows: new, open, save, save as, PDF export,
// printing, and the question before unsaved changes are dropped.

#include <QTextCursor>

#include "data_boundary/text.h"
#include "ooxml/docx_writer.h"
#include "save_policy/errors.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "writer/files/writer_open.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer {

namespace {

namespace fs = std::filesystem;

QString qt_path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

std::vector<FileType> open_types() {
    return {{QStringLiteral("Documents"),
             {"*.kdoc", "*.docx", "*.odt", "*.doc", "*.rtf", "*.txt", "*.md", "*.html", "*.htm"}},
            {QStringLiteral("All files"), {"*"}}};
}

std::vector<FileType> save_types() {
    return {{QStringLiteral("Kestrova document"), {"*.kdoc"}}, {QStringLiteral("Word document"), {"*.docx"}},
            {QStringLiteral("Rich text"), {"*.rtf"}},          {QStringLiteral("Plain text"), {"*.txt"}},
            {QStringLiteral("Markdown"), {"*.md"}},            {QStringLiteral("HTML"), {"*.html", "*.htm"}},
            {QStringLiteral("PDF"), {"*.pdf"}}};
}

}  // namespace

// ---- workflows ------------------------------------------------------------

bool WriterFrame::confirm_discard_or_save() {
    if (!session_->dirty()) return true;
    switch (ask_yes_no_cancel(this, message_title(), QStringLiteral("Save changes before continuing?"))) {
        case Answer::Cancel:
            return false;
        case Answer::No:
            return true;
        case Answer::Yes:
            break;
    }
    return save();
}

bool WriterFrame::new_document(bool confirm) {
    if (confirm && !confirm_discard_or_save()) return false;
    session_->start_new();
    load_document(KestrovaDocument{}, std::nullopt);
    text_->setFocus();
    return true;
}

bool WriterFrame::open_document(const std::optional<fs::path>& requested) {
    if (!confirm_discard_or_save()) return false;
    fs::path path;
    if (requested) {
        path = *requested;
    } else {
        const auto chosen = choose_open_file(this, {QStringLiteral("Open Document"), open_types(), {}, {}});
        if (!chosen) return false;
        path = fs::path(chosen->toStdString());
    }
    WriterReadResult read;
    try {
        read = read_writer_file(path);
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QStringLiteral("Could not open the document.\n\n") + QString::fromUtf8(error.what()));
        return false;
    }
    load_document(read.document, path);
    session_->opened(path);
    if (!read.note.empty()) set_status(QString::fromStdString(read.note));
    text_->setFocus();
    return true;
}

bool WriterFrame::save() {
    if (session_->protected_import_source()) {
        const bool copy = ask_yes_no(
            this, QStringLiteral("Original File Protected"),
            QStringLiteral("This document was imported from another format. Kestrova will not overwrite the original "
                           "because unsupported features could be lost.\n\nSave a new copy instead?"));
        return copy && save_as();
    }
    const auto& path = session_->current_path();
    if (!path) return save_as();
    return write_to(*path);
}

bool WriterFrame::save_as() {
    const auto& path = session_->current_path();
    const auto chosen = choose_save_file(
        this, {QStringLiteral("Save Document"), save_types(), path ? qt_path(*path) : QString(), QStringLiteral(".kdoc")});
    if (!chosen) return false;
    return write_to(fs::path(chosen->toStdString()));
}

bool WriterFrame::write_to(const fs::path& path) {
    const KestrovaDocument out = serialize();
    const std::string suffix = text::ascii_lower(path.extension().string());
    fs::path written;
    try {
        written = session_->write_with(
            path,
            [&](const fs::path& temporary) {
                if (suffix == ".docx")
                    ooxml::save_docx(out, temporary);
                else
                    write_text_document(out, temporary);
            },
            0, true);
    } catch (const SavePolicyError& error) {
        show_message(MessageKind::Warning, this, message_title(), QString::fromUtf8(error.what()));
        return false;
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QStringLiteral("Could not save the document.\n\n") + QString::fromUtf8(error.what()));
        return false;
    }
    if (suffix == ".pdf") {
        set_status(QStringLiteral("Exported %1; document source unchanged")
                       .arg(QString::fromStdString(written.filename().string())));
        return true;
    }
    session_->saved(written);
    update_path_line();
    return true;
}


bool WriterFrame::export_pdf() {
    const auto& path = session_->current_path();
    QString suggested;
    if (path) suggested = qt_path(fs::path(*path).replace_extension(".pdf"));
    const auto chosen = choose_save_file(
        this, {QStringLiteral("Export PDF"), {{QStringLiteral("PDF"), {"*.pdf"}}}, suggested, QStringLiteral(".pdf")});
    if (!chosen) return false;
    return write_to(fs::path(chosen->toStdString()));
}

void WriterFrame::print_document() {
    set_status(QStringLiteral("Printing is available in the Windows build."));
}

}  // namespace kestrova::writer
