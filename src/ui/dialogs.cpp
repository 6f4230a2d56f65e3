/*
 * Runs the modal dialogs the views ask for, each through a replaceable handler. Each public
 * function first looks up its handler in a per-type static slot, and a non-empty handler answers
 * in place of the toolkit dialog. Otherwise a ModalScope wraps the real dialog so that the window
 * underneath is active again afterwards. Most results are checked the same way whichever path
 * produced them: numbers outside the range, empty paths and invalid colours give nothing, and save
 * paths get their default suffix. run_busy runs the work on a worker thread while BusyDialog's own
 * event loop polls the request; the worker posts finish() back to the dialog's thread, and after
 * the join a failure is either rethrown or reported as Cancelled.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "ui/widgets.h"

namespace kestrova {

namespace {

// The slot is keyed by the type alone, so two handler aliases that name the same std::function
// type would share one slot. The object is created on first use and lives until the program exits.
template <typename Handler>
Handler& slot() {
    static Handler handler;
    return handler;
}

// Returns the old handler so a test can put it back. Passing an empty handler makes the `if
// (handler)` checks fail, so the real dialog is used again.
template <typename Handler>
Handler replace(Handler handler) {
    Handler previous = std::move(slot<Handler>());
    slot<Handler>() = std::move(handler);
    return previous;
}

// Distinct types for the two file handlers, which share a signature.
struct OpenFileSlot {
    FileHandler handler;
};
struct SaveFileSlot {
    FileHandler handler;
};

// That is five readings a second of the elapsed time, progress and detail.
constexpr int BUSY_TICK_MS = 200;

// The busy dialog: a message, the elapsed time, an optional bar and an
// optional Cancel. It closes only when the work is over (finish()); Cancel,
// Escape and the window's close button ask the work to stop instead.
class BusyDialog : public QDialog {
public:
    // The dialog keeps references to request and work_over, not copies, so both must outlive it.
    // run_busy keeps both in its own frame and joins the worker before they go.
    BusyDialog(QWidget* parent, const BusyRequest& request, const std::atomic<bool>& work_over)
        : QDialog(parent), request_(request), work_over_(work_over) {
        setWindowTitle(request.title);
        setModal(true);
        setAccessibleName(request.title);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(18, 16, 18, 14);
        layout->setSpacing(10);
        // Labels are announced by their own (plain) texts.
        message_ = plain_label(this, request.text);
        message_->setWordWrap(true);
        layout->addWidget(message_);
        if (request.progress) {
            bar_ = new QProgressBar(this);
            bar_->setAccessibleName(QStringLiteral("Progress"));
            // A range of 0 to 0 makes the bar show an indeterminate busy animation instead of a
            // value.
            bar_->setRange(0, 0);  // unknown until the first reading
            bar_->setTextVisible(false);
            bar_->setMinimumWidth(320);
            layout->addWidget(bar_);
        }
        if (request.detail) {
            detail_ = plain_label(this, QString());
            layout->addWidget(detail_);
        }
        auto* row = new QHBoxLayout;
        elapsed_ = plain_label(this, elapsed_text(0));
        row->addWidget(elapsed_, 1);
        if (request.cancel) {
            cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
            cancel_->setAccessibleName(QStringLiteral("Cancel"));
            cancel_->setAutoDefault(false);
            connect(cancel_, &QPushButton::clicked, this, [this] { request_cancel(); });
            row->addWidget(cancel_);
        }
        layout->addLayout(row);
        setMinimumWidth(360);
        clock_.start();
        tick();  // the first reading shows at once
        connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
        ticker_.start(BUSY_TICK_MS);
    }

    // Called only through the queued call from the worker. done_ is set first, so the done()
    // override lets the close through and any later request_cancel() does nothing.
    void finish() {
        done_ = true;
        ticker_.stop();
        QDialog::done(QDialog::Accepted);
    }
    bool cancelled() const { return cancelled_; }

    // Escape and the window's close button both arrive here, so they ask the work to stop rather
    // than close the dialog.
    void reject() override { request_cancel(); }
    // Any other close path, such as an accept, is swallowed until finish() has set done_.
    void done(int result) override {
        // Only the end of the work closes the dialog.
        if (done_) QDialog::done(result);
    }

private:
    // Together these guards mean the request's cancel runs at most once, and never after the
    // worker has set work_over.
    void request_cancel() {
        // Work that has already returned has nothing left to cancel.
        if (!request_.cancel || cancelled_ || done_ || work_over_.load()) return;
        cancelled_ = true;
        if (cancel_) {
            cancel_->setEnabled(false);
            cancel_->setText(QStringLiteral("Cancelling…"));
        }
        request_.cancel();
    }

    // A fraction is scaled to 0–1000. For example 0.4567 becomes lround(456.7) = 457, and 1.3 is
    // first clamped to 1.0, giving 1000. A missing, NaN or infinite reading puts the bar back into
    // its busy animation.
    void tick() {
        elapsed_->setText(elapsed_text(clock_.elapsed()));
        if (detail_) detail_->setText(request_.detail());
        if (!bar_) return;
        const std::optional<double> fraction = request_.progress();
        if (fraction && std::isfinite(*fraction)) {
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
        } else {
            bar_->setRange(0, 0);
        }
    }

    const BusyRequest& request_;
    const std::atomic<bool>& work_over_;
    QLabel* message_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QElapsedTimer clock_;
    QTimer ticker_;
    bool cancelled_ = false;
    bool done_ = false;
};

}  // namespace

// With no parent, the window taken is the active one. The focus widget is recorded before the
// dialog opens. Both are QPointers, so a widget destroyed meanwhile reads as null.
ModalScope::ModalScope(QWidget* parent)
    : window_(parent ? parent->window() : QApplication::activeWindow()), focus_(QApplication::focusWidget()) {}

// Nothing is restored while another modal widget is still active, as with nested dialogs; the
// outer dialog's scope restores when it ends. Focus returns only if it was in that same window and
// is still visible.
ModalScope::~ModalScope() {
    if (!window_ || !window_->isVisible() || QApplication::activeModalWidget()) return;
    if (QApplication::activeWindow() != window_) window_->activateWindow();
    if (focus_ && focus_->window() == window_ && focus_->isVisible()) focus_->setFocus(Qt::ActiveWindowFocusReason);
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    if (const auto& handler = slot<YesNoHandler>()) return handler(parent, title, text);
    ModalScope scope(parent);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

YesNoHandler set_yes_no_handler(YesNoHandler handler) { return replace(std::move(handler)); }

std::optional<QString> ask_text(QWidget* parent, const TextPrompt& prompt) {
    if (const auto& handler = slot<TextPromptHandler>()) return handler(parent, prompt);
    ModalScope scope(parent);
    bool ok = false;
    QString text = QInputDialog::getText(parent, prompt.title, prompt.label, QLineEdit::Normal, prompt.initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<int> ask_integer(QWidget* parent, const IntegerPrompt& prompt) {
    std::optional<int> answer;
    if (const auto& handler = slot<IntegerPromptHandler>()) {
        answer = handler(parent, prompt);
    } else {
        ModalScope scope(parent);
        bool ok = false;
        const int value = QInputDialog::getInt(parent, prompt.title, prompt.label, prompt.initial, prompt.minimum,
                                               prompt.maximum, 1, &ok);
        if (ok) answer = value;
    }
    // Applied to handler answers as well; the real dialog already keeps its value inside the
    // range.
    if (answer && (*answer < prompt.minimum || *answer > prompt.maximum)) return std::nullopt;
    return answer;
}

std::optional<double> ask_decimal(QWidget* parent, const DecimalPrompt& prompt) {
    std::optional<double> answer;
    if (const auto& handler = slot<DecimalPromptHandler>()) {
        answer = handler(parent, prompt);
    } else {
        ModalScope scope(parent);
        bool ok = false;
        const double value = QInputDialog::getDouble(parent, prompt.title, prompt.label, prompt.initial,
                                                     prompt.minimum, prompt.maximum, prompt.decimals, &ok);
        if (ok) answer = value;
    }
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (answer && !(*answer >= prompt.minimum && *answer <= prompt.maximum)) return std::nullopt;
    return answer;
}

TextPromptHandler set_text_prompt_handler(TextPromptHandler handler) { return replace(std::move(handler)); }
IntegerPromptHandler set_integer_prompt_handler(IntegerPromptHandler handler) { return replace(std::move(handler)); }
DecimalPromptHandler set_decimal_prompt_handler(DecimalPromptHandler handler) { return replace(std::move(handler)); }

QString file_dialog_filter(const std::vector<FileType>& types) {
    QStringList entries;
    for (const FileType& type : types) {
        // For example {"Text", {"*.txt", "*.md"}} gives "Text (*.txt *.md)". The entries are
        // joined with ";;", which separates them in the dialog's type list.
        entries << QStringLiteral("%1 (%2)").arg(type.name, type.patterns.join(QLatin1Char(' ')));
    }
    return entries.join(QStringLiteral(";;"));
}

// QFileInfo takes the suffix after the last dot of the file name. So "notes" with "kdoc" gives
// "notes.kdoc", while "notes.txt" and "a.tar.gz" come back unchanged.
QString with_default_suffix(const QString& path, const QString& suffix) {
    if (path.isEmpty() || suffix.isEmpty()) return path;
    if (!QFileInfo(path).suffix().isEmpty()) return path;
    const QString dotted = suffix.startsWith(QLatin1Char('.')) ? suffix : QLatin1Char('.') + suffix;
    return path + dotted;
}

std::optional<QString> choose_open_file(QWidget* parent, const FileRequest& request) {
    if (const auto& handler = slot<OpenFileSlot>().handler) return handler(parent, request);
    ModalScope scope(parent);
    const QString path =
        QFileDialog::getOpenFileName(parent, request.title, request.initial_path, file_dialog_filter(request.types));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> choose_save_file(QWidget* parent, const FileRequest& request) {
    std::optional<QString> path;
    if (const auto& handler = slot<SaveFileSlot>().handler) {
        path = handler(parent, request);
    } else {
        ModalScope scope(parent);
        QFileDialog dialog(parent, request.title, request.initial_path, file_dialog_filter(request.types));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        QString suffix = request.default_suffix;
        // The dialog is given the extension without its dot; with_default_suffix below adds the
        // dot itself.
        if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = dialog.selectedFiles().constFirst();
        }
    }
    if (!path || path->isEmpty()) return std::nullopt;
    // Applied after either path, so a handler's answer gets the suffix too. A name the dialog
    // already completed has a suffix and passes through unchanged.
    return with_default_suffix(*path, request.default_suffix);
}

FileHandler set_open_file_handler(FileHandler handler) {
    FileHandler previous = std::move(slot<OpenFileSlot>().handler);
    slot<OpenFileSlot>().handler = std::move(handler);
    return previous;
}

FileHandler set_save_file_handler(FileHandler handler) {
    FileHandler previous = std::move(slot<SaveFileSlot>().handler);
    slot<SaveFileSlot>().handler = std::move(handler);
    return previous;
}

std::optional<QColor> choose_color(QWidget* parent, const QString& title, const QColor& initial) {
    std::optional<QColor> answer;
    if (const auto& handler = slot<ColorHandler>()) {
        answer = handler(parent, title, initial);
    } else {
        ModalScope scope(parent);
        const QColor chosen = QColorDialog::getColor(initial, parent, title);
        if (chosen.isValid()) answer = chosen;
    }
    if (!answer || !answer->isValid()) return std::nullopt;
    // The alpha is forced to 255 whatever answered, so a handler's colour with alpha 128 comes
    // back opaque.
    answer->setAlpha(255);
    return answer;
}

ColorHandler set_color_handler(ColorHandler handler) { return replace(std::move(handler)); }

// For example 3,723,000 ms is 3723 s, which is 1 hour, 2 minutes and "03", giving "Elapsed
// 1:02:03". Negative input counts as 0 and gives "Elapsed 0:00".
QString elapsed_text(qint64 milliseconds) {
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const QString ss = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0) {
        return QStringLiteral("Elapsed %1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(ss);
    }
    return QStringLiteral("Elapsed %1:%2").arg(minutes).arg(ss);
}

BusyOutcome run_busy(QWidget* parent, const BusyRequest& request, const std::function<void()>& work) {
    if (const auto& handler = slot<BusyHandler>()) return handler(parent, request, work);
    ModalScope scope(parent);
    // Lives in this frame and is shared by the dialog and the worker. The join below keeps it
    // alive until both are done with it.
    std::atomic<bool> work_over{false};
    BusyDialog dialog(parent, request, work_over);
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set before finish is posted, so a Cancel clicked in between finds the work over and does
        // nothing.
        work_over.store(true);
        // Queued: the dialog is closed by its own thread, inside its loop
        // (posted before exec() starts, it is delivered once it does).
        QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.finish(); }, Qt::QueuedConnection);
    });
    // exec() can only end through finish(), because the done() override blocks every other close.
    dialog.exec();
    // The worker's last act was posting finish(), so this join returns promptly and no thread
    // outlives the call.
    worker.join();
    // Work that completed in spite of a cancel did its job: only a failure
    // after the cancel is the cancel taking effect.
    if (failure) {
        // A failure without a cancel is rethrown here, on the user-interface thread, with the
        // work's own exception.
        if (dialog.cancelled()) return BusyOutcome::Cancelled;
        std::rethrow_exception(failure);
    }
    return BusyOutcome::Finished;
}

BusyHandler set_busy_handler(BusyHandler handler) { return replace(std::move(handler)); }

PrintOutcome print_document(QWidget* parent, const PrintRequest& request) {
    if (const auto& handler = slot<PrintHandler>()) return handler(parent, request);
    // Checked only on the real path; a handler is given the request as it is, null document
    // included.
    if (request.document == nullptr) throw std::invalid_argument("print_document needs a document");
    ModalScope scope(parent);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(request.title);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print"));
    dialog.setAccessibleName(QStringLiteral("Print"));
    // A cancelled print dialog returns before anything is sent to the printer.
    if (dialog.exec() != QDialog::Accepted) return PrintOutcome::Cancelled;
    // Laid out again for the printer's page on a copy; the editor's own
    // layout stays as it is.
    request.document->print(&printer);
    // The printer's state is read only after print() returns, so an error reported during the job
    // surfaces here as an exception.
    if (printer.printerState() == QPrinter::Error) {
        throw std::runtime_error("The printer reported an error; the document may not have been printed.");
    }
    return PrintOutcome::Printed;
}

PrintHandler set_print_handler(PrintHandler handler) { return replace(std::move(handler)); }

}  // namespace kestrova
