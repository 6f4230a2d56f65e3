#include "writer/view/writer_frame.h"

// The Writer's file workflows: new, open, save, save as, PDF export,
// printing, the question before unsaved changes are dropped, the periodic
// recovery snapshot and recovery from one.

#include <QTextCursor>

#include <algorithm>
#include <exception>

#include "core/format_registry.h"
#include "core/settings.h"
#include "data_boundary/text.h"
#include "pdf_export/pdf_export.h"
#include "save_policy/errors.h"
#include "save_policy/save_policy.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "writer/files/writer_open.h"
#include "writer/files/writer_save.h"
#include "writer/view/writer_text_area.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "platform/platform.h"
#endif

namespace kestrova::writer {

namespace {

namespace fs = std::filesystem;

QString qt_path(const fs::path& path) {
    return QString::fromStdString(path.string());
}

std::string lower_suffix(const fs::path& path) {
    return text::ascii_lower(path_suffix(path));
}

const QString PRINT_TITLE = QStringLiteral("Print");

std::vector<FileType> open_types() {
    return {{QStringLiteral("Kestrova documents"), {"*.kdoc"}},
            {QStringLiteral("Word/OpenDocument"), {"*.docx", "*.doc", "*.docm", "*.dot", "*.dotx", "*.odt", "*.ott"}},
            {QStringLiteral("Legacy/other documents"),
             {"*.rtf", "*.wps", "*.wpd", "*.abw", "*.sxw", "*.lwp", "*.cwk", "*.pages"}},
            {QStringLiteral("Text and Markdown"), {"*.txt", "*.md"}},
            {QStringLiteral("HTML"), {"*.html", "*.htm"}},
            {QStringLiteral("All files"), {"*.*"}}};
}

std::vector<FileType> save_types() {
    return {{QStringLiteral("Kestrova document"), {"*.kdoc"}}, {QStringLiteral("Word document"), {"*.docx"}},
            {QStringLiteral("Text"), {"*.txt"}},               {QStringLiteral("Markdown"), {"*.md"}},
            {QStringLiteral("HTML"), {"*.html"}},              {QStringLiteral("Rich Text"), {"*.rtf"}},
            {QStringLiteral("PDF"), {"*.pdf"}}};
}

// Where a save dialog starts: beside the current file, under its name with
// the dialog's extension; a new document starts from its title.
QString initial_save_path(const std::optional<fs::path>& current, const std::string& title, const char* suffix) {
    if (current) return qt_path(current->parent_path() / (current->stem().string() + suffix));
    return QString::fromStdString(title + suffix);
}

QString replaced_note(const std::string& name, std::size_t replaced) {
    if (replaced == 1) {
        return QStringLiteral("Saved %1; 1 character that DOCX cannot hold was replaced with \uFFFD")
            .arg(QString::fromStdString(name));
    }
    return QStringLiteral("Saved %1; %2 characters that DOCX cannot hold were replaced with \uFFFD")
        .arg(QString::fromStdString(name))
        .arg(qulonglong(replaced));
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

std::optional<std::pair<KestrovaDocument, std::string>> WriterFrame::read_file(const fs::path& path) {
    if (!writer_read_is_slow(path)) {
        WriterReadResult read = read_writer_file(path);
        return std::make_pair(std::move(read.document), std::move(read.note));
    }
    // LibreOffice (up to its time limit) or a large package check: on a
    // worker behind the busy dialog, so the window stays painted. Autosave
    // and spelling wait meanwhile; the dialog, being modal, holds the
    // shell's polls.
    TimersSuspended held({this});
    CancelToken cancel;
    const bool converts = writer_read_converts(path);
    BusyRequest request;
    request.title = message_title();
    request.text = (converts ? QStringLiteral("Converting %1\u2026") : QStringLiteral("Checking %1\u2026"))
                       .arg(QString::fromStdString(path.filename().string()));
    if (converts) request.cancel = [&cancel] { cancel.cancel(); };
    std::optional<WriterReadResult> read;
    if (run_busy(this, request, [&] { read = read_writer_file(path, &cancel); }) == BusyOutcome::Cancelled ||
        !read) {
        return std::nullopt;
    }
    return std::make_pair(std::move(read->document), std::move(read->note));
}

bool WriterFrame::open_document(const std::optional<fs::path>& requested) {
    if (!confirm_discard_or_save()) return false;
    fs::path path;
    if (requested) {
        path = *requested;
    } else {
        FileRequest request{QStringLiteral("Open Document"), open_types(), {}, {}};
        if (const auto& current = session_->current_path()) request.initial_path = qt_path(current->parent_path());
        const auto chosen = choose_open_file(this, request);
        if (!chosen) return false;
        path = fs::path(chosen->toStdString());
    }
    std::optional<std::pair<KestrovaDocument, std::string>> read;
    try {
        read = read_file(path);
        if (!read) return false;  // the user cancelled the conversion
        load_document(read->first, path);
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QStringLiteral("Could not open the document.\n\n") + QString::fromUtf8(error.what()));
        return false;
    }
    session_->opened(path);
    if (!read->second.empty()) set_status(QString::fromStdString(read->second));
    text_->setFocus();
    return true;
}

bool WriterFrame::save() {
    if (session_->protected_import_source()) {
        bool copy = false;
        try {
            copy = ask_yes_no(
                this, QStringLiteral("Original File Protected"),
                QStringLiteral("This document was imported from another format. Kestrova will not overwrite the "
                               "original because unsupported features could be lost.\n\nSave a new copy instead?"));
        } catch (const std::exception&) {
            // A question that cannot be shown is a no: nothing is written.
            return false;
        }
        return copy && save_as();
    }
    const auto& path = session_->current_path();
    if (!path) return save_as();
    return write_to(*path);
}

bool WriterFrame::save_as() {
    FileRequest request{QStringLiteral("Save Document As"), save_types(), {}, QStringLiteral(".kdoc")};
    request.initial_path = initial_save_path(session_->current_path(), "Untitled Document", ".kdoc");
    const auto chosen = choose_save_file(this, request);
    if (!chosen) return false;
    return write_to(fs::path(chosen->toStdString()));
}

bool WriterFrame::export_pdf() {
    FileRequest request{QStringLiteral("Export PDF"), {{QStringLiteral("PDF"), {"*.pdf"}}}, {}, QStringLiteral(".pdf")};
    request.initial_path = initial_save_path(session_->current_path(), "Untitled Document", ".pdf");
    const auto chosen = choose_save_file(this, request);
    if (!chosen) return false;
    return write_to(fs::path(chosen->toStdString()));
}

bool WriterFrame::write_to(const fs::path& path) {
    // The format is the one of the file actually written: a link named
    // "a.pdf" that leads to "b.kdoc" must not fill the document with PDF.
    const std::string suffix = lower_suffix(canonical_path(path));
    const bool pdf = suffix == ".pdf";
    std::size_t replaced = 0;
    fs::path written;
    try {
        const KestrovaDocument out = serialize();
        // The whole file is made before anything touches the disk, and one
        // beyond what its own reader accepts is refused: the old file stays.
        written = session_->write(
            path,
            [&]() -> std::string {
                if (pdf) return pdf::render_pdf(out);
                WriterEncoding encoded = encode_writer_file(out, suffix);
                replaced = encoded.replaced;
                return std::move(encoded.bytes);
            },
            writer_read_limit(suffix), true);
    } catch (const SavePolicyError& error) {
        show_message(MessageKind::Warning, this, message_title(), QString::fromUtf8(error.what()));
        return false;
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QStringLiteral("Could not save the document.\n\n") + QString::fromUtf8(error.what()));
        return false;
    }
    const std::string name = written.filename().string();
    if (pdf) {
        // An export: the document's file, its changed flag, the recent list
        // and the snapshot stay as they were.
        set_status(QStringLiteral("Exported %1; document source unchanged").arg(QString::fromStdString(name)));
        return true;
    }
    session_->saved(written);
    update_path_line();
    if (replaced > 0) set_status(replaced_note(name, replaced));
    return true;
}

void WriterFrame::print_document() {
#ifdef _WIN32
    // The system's print verb on a temporary RTF of the text, left in place
    // for the printing application.
    const fs::path file = platform::temp_root() / "Kestrova_Print.rtf";
    try {
        write_text_document(serialize(), file);
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, PRINT_TITLE,
                     QStringLiteral("The print file could not be written.\n\n") + QString::fromUtf8(error.what()));
        return;
    }
    const auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"print", file.wstring().c_str(), nullptr, nullptr, SW_HIDE));
    if (started <= 32) {
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        const QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("Printing failed.");
        if (text) LocalFree(text);
        show_message(MessageKind::Error, this, PRINT_TITLE, message);
    }
#else
    // Here the document goes through the print dialog to the printer, with
    // its formatting, laid out for the printer's pages.
    const QString title = QString::fromStdString(session_->display_title());
    PrintOutcome outcome = PrintOutcome::Cancelled;
    try {
        outcome = kestrova::print_document(this, {title, document()});
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, PRINT_TITLE, QString::fromUtf8(error.what()));
        return;
    }
    if (outcome == PrintOutcome::Printed) set_status(QStringLiteral("Sent %1 to the printer").arg(title));
#endif
}

void WriterFrame::recover_record(const RecoveryRecord& record) {
    if (record.module != module_name() || !confirm_discard_or_save()) return;
    // A payload the reader refuses goes to the shell's offer, which says so
    // and keeps the snapshot.
    const KestrovaDocument recovered = KestrovaDocument::from_dict(json::Value(record.payload));
    std::optional<fs::path> path;
    if (!record.original_path.empty()) path = fs::path(record.original_path);
    load_document(recovered, path);
    session_->recovered(record);
    update_path_line();
    text_->setFocus();
}

// ---- autosave ---------------------------------------------------------------

void WriterFrame::start_file_workflows() {
    autosave_timer_.setSingleShot(true);
    connect(&autosave_timer_, &QTimer::timeout, this, [this] { guarded(this, message_title(), [this] { autosave(); }); });
    session_->on_snapshot_saved = [this] { set_status(QStringLiteral("Recovery copy saved")); };
    schedule_autosave();
}

void WriterFrame::schedule_autosave() {
    autosave_timer_.stop();
    if (timers_stopped_ || timers_held_) return;
    // Read each round, so a change on the settings page applies from the next.
    const std::int64_t seconds = settings() ? settings()->autosave_seconds : AppSettings().autosave_seconds;
    autosave_timer_.start(int(std::clamp<std::int64_t>(seconds, 10, 3600) * 1000));
}

void WriterFrame::autosave() {
    // The snapshot is checked by the .kdoc reader's own rules on the writer
    // thread: one it would refuse is not written, the last good one stays and
    // the status says the copy could not be updated.
    session_->write_snapshot_if_changed();
    schedule_autosave();
}

}  // namespace kestrova::writer
