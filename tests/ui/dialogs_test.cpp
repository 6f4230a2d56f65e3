// The dialog seams: each answered by its test handler, the real dialogs
// driven offscreen, and the busy dialog running work on a worker thread.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/qt_environment.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace {

using namespace kestrova;

// Installs a handler for the length of a test and puts the previous one back.
template <typename Handler>
class Scoped {
public:
    // The setter installs the new handler and returns the one it replaced; that one is kept here
    // to be put back.
    Scoped(Handler (*setter)(Handler), Handler handler) : setter_(setter), previous_(setter(std::move(handler))) {}
    // Put back on destruction, also when an ASSERT leaves the test early, so later tests find the
    // previous handler in place.
    ~Scoped() { setter_(std::move(previous_)); }

private:
    // A set_*_handler function: it takes the new handler and returns the old one.
    Handler (*setter_)(Handler);
    Handler previous_;
};

// Runs check on the modal dialog once the caller's dialog loop has started.
template <typename Dialog>
void when_shown(std::function<void(Dialog&)> check) {
    // A zero-delay timer fires on the first turn of the event loop, which is the modal dialog's
    // own loop. So when_shown must be called before the call that opens the dialog. A failed
    // ASSERT_NE returns only from this lambda, and check is then not called.
    QTimer::singleShot(0, qApp, [check = std::move(check)] {
        // qobject_cast gives null when the active modal widget is missing or of another type.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        check(*dialog);
    });
}

// Matches either the accessible name or the visible text and returns the first match, or null when
// none matches.
QPushButton* button_named(QWidget& parent, const QString& name) {
    for (auto* button : parent.findChildren<QPushButton*>()) {
        if (button->accessibleName() == name || button->text() == name) return button;
    }
    return nullptr;
}

// Each handler records the request it got and gives an answer. The ask functions must hand over
// the request fields unchanged and return the handler's answer.
TEST(DialogSeams, EachDialogIsAnsweredByItsHandler) {
    std::vector<QString> asked;
    Scoped<YesNoHandler> yes_no(set_yes_no_handler, [&](QWidget*, const QString& title, const QString& text) {
        asked.push_back(title + QLatin1Char('|') + text);
        return true;
    });
    // Text prompt fields in order: title, label, initial text.
    Scoped<TextPromptHandler> text(set_text_prompt_handler, [&](QWidget*, const TextPrompt& p) -> std::optional<QString> {
        asked.push_back(p.title + QLatin1Char('|') + p.label + QLatin1Char('|') + p.initial);
        return QStringLiteral("Sheet 2");
    });
    // Answers with the maximum, 20, which is still inside the bounds and so is passed through.
    Scoped<IntegerPromptHandler> integer(set_integer_prompt_handler, [&](QWidget*, const IntegerPrompt& p) {
        asked.push_back(QStringLiteral("%1|%2|%3|%4").arg(p.title).arg(p.initial).arg(p.minimum).arg(p.maximum));
        return std::optional<int>(p.maximum);
    });
    Scoped<DecimalPromptHandler> decimal(set_decimal_prompt_handler, [&](QWidget*, const DecimalPrompt& p) {
        asked.push_back(QStringLiteral("%1|%2|%3|%4").arg(p.title).arg(p.initial).arg(p.minimum).arg(p.maximum));
        return std::optional<double>(2.5);
    });
    Scoped<FileHandler> open(set_open_file_handler, [&](QWidget*, const FileRequest& r) -> std::optional<QString> {
        // file_dialog_filter writes each type as "Name (*.a *.b)", with ";;" between types, as the
        // expected list shows.
        asked.push_back(r.title + QLatin1Char('|') + file_dialog_filter(r.types));
        return QStringLiteral("/data/in.kdoc");
    });
    Scoped<ColorHandler> color(set_color_handler, [&](QWidget*, const QString& title, const QColor& initial) {
        asked.push_back(title + QLatin1Char('|') + initial.name());
        // The answer carries alpha 10; the caller gets it back opaque, and QColor equality
        // includes alpha.
        return std::optional<QColor>(QColor(18, 52, 86, 10));
    });

    EXPECT_TRUE(ask_yes_no(nullptr, QStringLiteral("Delete"), QStringLiteral("Delete the note?")));
    EXPECT_EQ(ask_text(nullptr, {QStringLiteral("Rename"), QStringLiteral("Name:"), QStringLiteral("Sheet 1")}),
              QStringLiteral("Sheet 2"));
    // Integer prompt fields: title, label, initial, minimum, maximum.
    EXPECT_EQ(ask_integer(nullptr, {QStringLiteral("Columns"), QStringLiteral("Count:"), 3, 1, 20}), 20);
    // The decimal prompt has one more last field, 1 here, which the recorded line does not show.
    EXPECT_EQ(ask_decimal(nullptr, {QStringLiteral("Width"), QStringLiteral("Points:"), 1.0, 0.5, 10.0, 1}), 2.5);
    // FileRequest fields: title, types, initial path, default suffix; the last two are left empty
    // here.
    const FileRequest backup{QStringLiteral("Restore Kestrova Profile Backup"),
                             {{QStringLiteral("Kestrova backup"), {QStringLiteral("*.kbackup"), QStringLiteral("*.zip")}},
                              {QStringLiteral("All files"), {QStringLiteral("*.*")}}},
                             {},
                             {}};
    EXPECT_EQ(choose_open_file(nullptr, backup), QStringLiteral("/data/in.kdoc"));
    // The chooser's answer comes back opaque.
    EXPECT_EQ(choose_color(nullptr, QStringLiteral("Highlight"), QColor(0xfff08a)), QColor(18, 52, 86));

    // The order follows the call order, so each ask reached its own handler exactly once.
    // QString::arg prints the double 1.0 as "1" and 10.0 as "10".
    const std::vector<QString> expected = {
        QStringLiteral("Delete|Delete the note?"),
        QStringLiteral("Rename|Name:|Sheet 1"),
        QStringLiteral("Columns|3|1|20"),
        QStringLiteral("Width|1|0.5|10"),
        QStringLiteral("Restore Kestrova Profile Backup|Kestrova backup (*.kbackup *.zip);;All files (*.*)"),
        QStringLiteral("Highlight|#fff08a"),
    };
    EXPECT_EQ(asked, expected);
}

// An empty answer, or one outside the prompt's bounds, comes back as nullopt instead of being
// passed through.
TEST(DialogSeams, CancelledAndOutOfBoundsAnswersGiveNothing) {
    Scoped<TextPromptHandler> text(set_text_prompt_handler, [](QWidget*, const TextPrompt&) { return std::optional<QString>(); });
    Scoped<IntegerPromptHandler> integer(set_integer_prompt_handler, [](QWidget*, const IntegerPrompt& p) {
        // Answers 11 for the range 1 to 10.
        return std::optional<int>(p.maximum + 1);
    });
    Scoped<DecimalPromptHandler> decimal(set_decimal_prompt_handler, [](QWidget*, const DecimalPrompt& p) {
        // Answers 0.99 for a minimum of 1.0.
        return std::optional<double>(p.minimum - 0.01);
    });
    Scoped<FileHandler> open(set_open_file_handler, [](QWidget*, const FileRequest&) { return std::optional<QString>(); });
    Scoped<ColorHandler> color(set_color_handler, [](QWidget*, const QString&, const QColor&) {
        // A default QColor is invalid, and choose_color reads it as no choice.
        return std::optional<QColor>(QColor());
    });
    EXPECT_EQ(ask_text(nullptr, {}), std::nullopt);
    EXPECT_EQ(ask_integer(nullptr, {QString(), QString(), 5, 1, 10}), std::nullopt);
    EXPECT_EQ(ask_decimal(nullptr, {QString(), QString(), 5.0, 1.0, 10.0, 2}), std::nullopt);
    EXPECT_EQ(choose_open_file(nullptr, {}), std::nullopt);
    EXPECT_EQ(choose_color(nullptr, QString(), Qt::black), std::nullopt);
}

TEST(DialogSeams, SavePathsGetTheDefaultSuffixWhenTheyHaveNone) {
    struct Case {
        std::optional<QString> answer;
        QString suffix;
        std::optional<QString> expected;
    };
    // A suffix is added only when the last path component has none. The dot in "/docs.old" does
    // not count. "csv" gets its dot added, giving ".csv". An empty suffix leaves the path alone.
    // nullopt and an empty answer both give nullopt.
    const std::vector<Case> cases = {
        {QStringLiteral("/docs/report"), QStringLiteral(".kdoc"), QStringLiteral("/docs/report.kdoc")},
        {QStringLiteral("/docs/report.rtf"), QStringLiteral(".kdoc"), QStringLiteral("/docs/report.rtf")},
        {QStringLiteral("/docs.old/report"), QStringLiteral(".kdoc"), QStringLiteral("/docs.old/report.kdoc")},
        {QStringLiteral("/docs/report"), QStringLiteral("csv"), QStringLiteral("/docs/report.csv")},
        {QStringLiteral("/docs/report"), QString(), QStringLiteral("/docs/report")},
        {std::nullopt, QStringLiteral(".kdoc"), std::nullopt},
        {QString(), QStringLiteral(".kdoc"), std::nullopt},
    };
    for (const Case& c : cases) {
        FileRequest seen;
        // A new Scoped in each pass binds that case's answer and is put back at the end of the
        // pass.
        Scoped<FileHandler> save(set_save_file_handler, [&](QWidget*, const FileRequest& r) {
            seen = r;
            return c.answer;
        });
        const FileRequest request{QStringLiteral("Save As"),
                                  {{QStringLiteral("Kestrova document"), {QStringLiteral("*.kdoc")}}},
                                  QStringLiteral("Untitled"),
                                  c.suffix};
        EXPECT_EQ(choose_save_file(nullptr, request), c.expected) << c.answer.value_or(QStringLiteral("<none>")).toStdString();
        // The handler sees the request unchanged; the suffix is added only to its answer.
        EXPECT_EQ(seen.default_suffix, c.suffix);
        EXPECT_EQ(seen.initial_path, QStringLiteral("Untitled"));
    }
}

// The box must show markup, an image tag and an address as plain characters, with its text equal
// to the input.
TEST(RealDialogs, MessagesAndQuestionsShowTheirTextLiterally) {
    const QString hostile = QStringLiteral("Could not open <b>x</b>.kdoc <img src=\"http://example.invalid/a.png\">");
    when_shown<QMessageBox>([&](QMessageBox& box) {
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.text(), hostile);
        box.accept();
    });
    // Returns once accept closes the box.
    show_message(MessageKind::Error, nullptr, QStringLiteral("Kestrova Writer"), hostile);

    when_shown<QMessageBox>([&](QMessageBox& box) {
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        // Clicking No on the question box makes ask_yes_no return false.
        box.button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(ask_yes_no(nullptr, QStringLiteral("Delete"), hostile));

    when_shown<QMessageBox>([&](QMessageBox& box) {
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        box.button(QMessageBox::No)->click();
    });
    // The three-way question maps the No button to Answer::No.
    EXPECT_EQ(ask_yes_no_cancel(nullptr, QStringLiteral("Unsaved"), hostile), Answer::No);
}

TEST(RealDialogs, TheWindowUnderADialogIsActiveAgainWithItsFocusWhenItCloses) {
    // Its shortcuts (Ctrl+S) only fire while it is the active window.
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // Runs one kind of dialog and processes events so that activation settles. Then it checks that
    // the window is active again and that focus is back in the edit.
    const auto answered = [&](const char* what, const std::function<void()>& ask) {
        SCOPED_TRACE(what);
        ask();
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_EQ(QApplication::focusWidget(), edit);
    };
    answered("question", [&] {
        // The edit is passed as parent: a dialog parented to a child widget must still give
        // activation back to its window.
        when_shown<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
        (void)ask_yes_no(edit, QStringLiteral("Question"), QStringLiteral("Go on?"));
    });
    answered("message", [&] {
        when_shown<QMessageBox>([](QMessageBox& box) { box.accept(); });
        show_message(MessageKind::Information, edit, QStringLiteral("Note"), QStringLiteral("Done."));
    });
    answered("number", [&] {
        // reject is the number prompt's cancel.
        when_shown<QInputDialog>([](QInputDialog& dialog) { dialog.reject(); });
        (void)ask_integer(edit, {QStringLiteral("Columns"), QStringLiteral("Count:"), 3, 1, 20});
    });
}

TEST(RealDialogs, NumberPromptsKeepTheirBoundsAndCancelGivesNothing) {
    when_shown<QInputDialog>([](QInputDialog& dialog) {
        EXPECT_EQ(dialog.labelText(), QStringLiteral("Count:"));
        EXPECT_EQ(dialog.intMinimum(), 1);
        EXPECT_EQ(dialog.intMaximum(), 20);
        EXPECT_EQ(dialog.intValue(), 3);
        // 7 is inside 1 to 20, so accepting returns it.
        dialog.setIntValue(7);
        dialog.accept();
    });
    EXPECT_EQ(ask_integer(nullptr, {QStringLiteral("Columns"), QStringLiteral("Count:"), 3, 1, 20}), 7);

    when_shown<QInputDialog>([](QInputDialog& dialog) {
        // The upper bound 10.0 reaches the real dialog unchanged.
        EXPECT_DOUBLE_EQ(dialog.doubleMaximum(), 10.0);
        dialog.reject();
    });
    EXPECT_EQ(ask_decimal(nullptr, {QStringLiteral("Width"), QStringLiteral("Points:"), 1.0, 0.5, 10.0, 1}),
              std::nullopt);
}

// The input is milliseconds and seconds are cut off, not rounded: 7,999 ms gives "0:07". Under an
// hour the form is m:ss; 3,723,000 ms is 1 h 2 min 3 s, which gives "1:02:03".
TEST(ElapsedText, MinutesAndSecondsThenHours) {
    EXPECT_EQ(elapsed_text(0), QStringLiteral("Elapsed 0:00"));
    EXPECT_EQ(elapsed_text(7'999), QStringLiteral("Elapsed 0:07"));
    EXPECT_EQ(elapsed_text(62'000), QStringLiteral("Elapsed 1:02"));
    EXPECT_EQ(elapsed_text(3'723'000), QStringLiteral("Elapsed 1:02:03"));
}

TEST(BusyDialog, RunsTheWorkOnAWorkerWhileTheDialogStaysLive) {
    // The worker waits on this until the dialog has been inspected, so the dialog is still up
    // while the checks run.
    std::promise<void> release;
    // The progress callback reads this value.
    std::atomic<double> fraction{0.25};
    std::thread::id worker_id;
    bool dialog_seen = false;
    when_shown<QDialog>([&](QDialog& dialog) {
        dialog_seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Opening <b>x</b>.doc"));
        auto* message = dialog.findChild<QLabel*>();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        auto* bar = dialog.findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        // A quarter of the range means value times 4 equals the maximum, for example 250 of 1000.
        EXPECT_EQ(bar->value() * 4, bar->maximum());  // a quarter, read before the work ended
        // The detail line, read at once and shown literally.
        const QLabel* detail = nullptr;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // The detail text must appear exactly, markup included.
            if (label->text() == QStringLiteral("3 of 4 files, <i>1 MB</i>")) detail = label;
        }
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->textFormat(), Qt::PlainText);
        // The request has no cancel hook, so the dialog offers no Cancel button.
        EXPECT_EQ(button_named(dialog, QStringLiteral("Cancel")), nullptr);
        // Refused: only the end of the work closes the dialog.
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        // Each label and progress bar must give assistive tools a non-empty name.
        for (QWidget* child : dialog.findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(child) || qobject_cast<QProgressBar*>(child)) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child);
                ASSERT_NE(accessible, nullptr);
                EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << child->metaObject()->className();
            }
        }
        // Lets the work return, which ends run_busy with Finished.
        release.set_value();
    });
    // BusyRequest fields: title, message, progress callback, cancel hook. The detail callback is
    // set on its own afterwards.
    BusyRequest request{QStringLiteral("Opening <b>x</b>.doc"), QStringLiteral("Converting <b>x</b>.doc…"),
                        [&]() -> std::optional<double> { return fraction.load(); }, {}};
    request.detail = [] { return QStringLiteral("3 of 4 files, <i>1 MB</i>"); };
    // Blocks until the work returns and then reports the outcome.
    const BusyOutcome outcome = run_busy(nullptr, request, [&] {
        worker_id = std::this_thread::get_id();
        release.get_future().wait();
    });
    EXPECT_EQ(outcome, BusyOutcome::Finished);
    EXPECT_TRUE(dialog_seen);
    // The work ran on a thread other than the test's.
    EXPECT_NE(worker_id, std::this_thread::get_id());
}

TEST(BusyDialog, CancelCallsTheHookOnceAndAFailureAfterItIsACancel) {
    std::promise<void> stopped;
    int cancels = 0;
    when_shown<QDialog>([&](QDialog& dialog) {
        QPushButton* cancel = button_named(dialog, QStringLiteral("Cancel"));
        ASSERT_NE(cancel, nullptr);
        // Clicking calls the hook and disables the button, so it cannot be pressed a second time.
        cancel->click();
        EXPECT_FALSE(cancel->isEnabled());
        dialog.reject();  // Escape after Cancel asks nothing more
    });
    // The hook counts its calls and releases the worker.
    BusyRequest request{QStringLiteral("Opening"), QStringLiteral("Converting…"), {}, [&] {
                            ++cancels;
                            stopped.set_value();
                        }};
    // The work throws after the hook released it. Because Cancel was pressed, the throw becomes
    // Cancelled instead of being rethrown.
    const BusyOutcome outcome = run_busy(nullptr, request, [&] {
        stopped.get_future().wait();
        throw std::runtime_error("the converter was ended");
    });
    EXPECT_EQ(outcome, BusyOutcome::Cancelled);
    // The reject after Cancel did not call the hook again.
    EXPECT_EQ(cancels, 1);
}

// A backup that completes although Cancel was pressed is not reported as
// cancelled: its caller must not clean up what it made.
TEST(BusyDialog, WorkThatCompletesAfterCancelIsFinished) {
    std::promise<void> stopped;
    when_shown<QDialog>([&](QDialog& dialog) {
        QPushButton* cancel = button_named(dialog, QStringLiteral("Cancel"));
        // With no Cancel button the EXPECT below fails without dereferencing null. The work then
        // waits out its 30 s limit.
        if (cancel) cancel->click();
        EXPECT_NE(cancel, nullptr);
    });
    BusyRequest request{QStringLiteral("Backing up"), QStringLiteral("Writing…"), {}, [&] { stopped.set_value(); }};
    const BusyOutcome outcome =
        run_busy(nullptr, request, [&] { stopped.get_future().wait_for(std::chrono::seconds(30)); });
    EXPECT_EQ(outcome, BusyOutcome::Finished);
}

TEST(BusyDialog, AFailureOfTheWorkIsRethrownOnTheCallersThread) {
    // With a cancel hook present but not pressed, a throw from the work is rethrown.
    const BusyRequest request{QStringLiteral("Saving"), QStringLiteral("Saving…"), {}, [] {}};
    // The exception keeps its type across the threads.
    EXPECT_THROW(run_busy(nullptr, request, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
    try {
        // A second run, to check that the message also survives.
        run_busy(nullptr, request, [] { throw std::runtime_error("disk full"); });
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
}

TEST(BusyDialog, AHandlerAnswersInsteadOfTheDialog) {
    QString seen;
    // The handler stands in for the whole dialog and must run the work itself; here it does so on
    // the calling thread.
    Scoped<BusyHandler> busy(set_busy_handler, [&](QWidget*, const BusyRequest& r, const std::function<void()>& work) {
        seen = r.title;
        work();
        // A request without a cancel hook gets Finished from this handler.
        return r.cancel ? BusyOutcome::Cancelled : BusyOutcome::Finished;
    });
    bool ran = false;
    EXPECT_EQ(run_busy(nullptr, {QStringLiteral("Restoring"), {}, {}, {}}, [&] { ran = true; }), BusyOutcome::Finished);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seen, QStringLiteral("Restoring"));
    // No modal dialog was opened while the handler answered.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
