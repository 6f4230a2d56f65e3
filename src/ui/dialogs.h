#pragma once
// The modal dialogs the views use: questions, prompts, file dialogs, the
// colour chooser and the busy dialog. Views never open a toolkit dialog
// themselves; each function here has a handler that tests install in its
// place (as with show_message), so every dialog can be answered offscreen.
// Every setter returns the previous handler; an empty handler restores the
// real dialog.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QTextDocument;
class QWidget;

namespace kestrova {

// Held while one of our modal dialogs runs: when it ends, the window it was
// shown over is active again with the focus where it was. Without a window
// manager (or with a lax one) nothing else re-activates it, and the window's
// shortcuts, Ctrl+S among them, stay dead until the user clicks.
class ModalScope {
public:
    explicit ModalScope(QWidget* parent);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};

// Asks a yes/no question (Yes is the default button); closing the box is No.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
using YesNoHandler = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;
YesNoHandler set_yes_no_handler(YesNoHandler handler);

// Prompts give nothing when cancelled. Numbers are refused outside
// [minimum, maximum]; the dialog keeps them inside.
struct TextPrompt {
    QString title;
    QString label;
    QString initial;
};
struct IntegerPrompt {
    QString title;
    QString label;
    int initial = 0;
    int minimum = 0;
    int maximum = 100;
};
struct DecimalPrompt {
    QString title;
    QString label;
    double initial = 0.0;
    double minimum = 0.0;
    double maximum = 100.0;
    int decimals = 2;
};

std::optional<QString> ask_text(QWidget* parent, const TextPrompt& prompt);
std::optional<int> ask_integer(QWidget* parent, const IntegerPrompt& prompt);
std::optional<double> ask_decimal(QWidget* parent, const DecimalPrompt& prompt);
using TextPromptHandler = std::function<std::optional<QString>(QWidget* parent, const TextPrompt& prompt)>;
using IntegerPromptHandler = std::function<std::optional<int>(QWidget* parent, const IntegerPrompt& prompt)>;
using DecimalPromptHandler = std::function<std::optional<double>(QWidget* parent, const DecimalPrompt& prompt)>;
TextPromptHandler set_text_prompt_handler(TextPromptHandler handler);
IntegerPromptHandler set_integer_prompt_handler(IntegerPromptHandler handler);
DecimalPromptHandler set_decimal_prompt_handler(DecimalPromptHandler handler);

// One entry of a file dialog's type list, e.g. {"Kestrova backup",
// {"*.kbackup", "*.zip"}}; the entries are offered in the given order.
struct FileType {
    QString name;
    QStringList patterns;
};

// The filter text of the toolkit's file dialogs: "Name (*.a *.b);;...".
QString file_dialog_filter(const std::vector<FileType>& types);

struct FileRequest {
    QString title;
    std::vector<FileType> types;
    QString initial_path;      // folder or file name to start from; may be empty
    QString default_suffix;    // save only, e.g. ".kdoc": added when the name has none
};

// The chosen path, or nothing when cancelled. A save path without a
// suffix gets default_suffix, whatever answered the dialog.
std::optional<QString> choose_open_file(QWidget* parent, const FileRequest& request);
std::optional<QString> choose_save_file(QWidget* parent, const FileRequest& request);
using FileHandler = std::function<std::optional<QString>(QWidget* parent, const FileRequest& request)>;
FileHandler set_open_file_handler(FileHandler handler);
FileHandler set_save_file_handler(FileHandler handler);

// Adds suffix (".ext") to path when its file name has no suffix of its own.
QString with_default_suffix(const QString& path, const QString& suffix);

// The colour chooser: the chosen colour (opaque), or nothing when cancelled.
std::optional<QColor> choose_color(QWidget* parent, const QString& title, const QColor& initial);
using ColorHandler = std::function<std::optional<QColor>(QWidget* parent, const QString& title, const QColor& initial)>;
ColorHandler set_color_handler(ColorHandler handler);

// The busy dialog for long work. The work runs on a worker thread while the
// dialog's own event loop keeps the window painted, shows the elapsed time
// and, when progress is given, a bar. The work must not touch widgets.
//
// The caller suspends the views' timers that write into the profile for the
// whole call and resumes them after it: a caller of run_busy for a backup, a
// restore or a conversion holds a TimersSuspended (ui/module_view.h) over
// every view across the call.
struct BusyRequest {
    QString title;
    QString text;
    // Polled on the user-interface thread a few times a second: a fraction
    // in [0, 1], or nothing while unknown. Empty: no bar, only the elapsed
    // time. It reads state the work shares with it, so that state must be
    // safe to read across threads (an atomic, for example).
    std::function<std::optional<double>()> progress;
    // Empty: the work cannot be cancelled and no Cancel button is shown.
    // Otherwise Cancel (or closing the dialog) calls it once on the
    // user-interface thread; it must make the work end soon. For a
    // LibreOffice conversion that is the caller's job: end the converter's
    // whole process group and remove its temporary folder, which cancelling
    // the CancelToken given to convert_with_libreoffice does. The dialog stays
    // until the work has returned, so no thread outlives the call.
    std::function<void()> cancel;
    // Polled like progress: a line saying what is done (files and bytes, for
    // example). Empty: no such line. The same cross-thread rule holds.
    std::function<QString()> detail;
};

enum class BusyOutcome { Finished, Cancelled };

// Runs work behind the busy dialog. An exception from the work is rethrown
// here, on the user-interface thread, unless the user cancelled: a failure
// after Cancel is the cancellation taking effect, and Cancelled is returned.
// Work that completes in spite of Cancel did its job and gives Finished.
BusyOutcome run_busy(QWidget* parent, const BusyRequest& request, const std::function<void()>& work);
using BusyHandler =
    std::function<BusyOutcome(QWidget* parent, const BusyRequest& request, const std::function<void()>& work)>;
BusyHandler set_busy_handler(BusyHandler handler);

// Printing: the system's print dialog, then the document on the chosen
// printer, laid out for its pages. Cancelled gives Cancelled; a printer that
// fails throws std::runtime_error with a sentence saying so.
struct PrintRequest {
    QString title;                            // the job's name
    const QTextDocument* document = nullptr;  // what is printed
};
enum class PrintOutcome { Printed, Cancelled };
PrintOutcome print_document(QWidget* parent, const PrintRequest& request);
using PrintHandler = std::function<PrintOutcome(QWidget* parent, const PrintRequest& request)>;
PrintHandler set_print_handler(PrintHandler handler);

// How the elapsed time reads in the busy dialog: "Elapsed 0:07", "Elapsed 1:02:03".
QString elapsed_text(qint64 milliseconds);

}  // namespace kestrova
