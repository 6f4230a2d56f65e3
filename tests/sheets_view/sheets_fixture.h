/*
 * A test fixture for the Sheets view. SetUp points the profile's data root into this test's
 * temporary directory and installs a handler for every kind of dialog. Each handler records what
 * was shown or asked, and answers from its own queue. SetUp then creates a SheetsFrame, shows it
 * and waits until it is active. Tests fill three_way, yes_no, texts and paths before they act, and
 * afterwards read shown, asked, requests and titles. TearDown destroys the frame before it clears
 * the handlers, so any dialog the frame raises while it closes still reaches the recorders.
 */
#pragma once
// A Sheets view on a fresh profile, shown and active offscreen, with every
// dialog answered by the test and every message recorded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/recent_files.h"
#include "core/recovery_store.h"
#include "sheets/view/sheet_grid.h"
#include "sheets/view/sheets_frame.h"
#include "support/qt_environment.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace kestrova::sheets {

namespace fs = std::filesystem;

// One message as it reached the message handler; the parent widget is not kept.
struct Shown {
    MessageKind kind;
    QString title;
    QString text;
};

class SheetsViewTest : public kestrova::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The profile is placed under the temporary directory, so data the view writes, such as
        // recovery snapshots, is removed along with the directory.
        set_data_root_override(dir_ / "profile");
        recent_ = std::make_unique<RecentFiles>();
        set_message_handler([this](MessageKind kind, QWidget*, const QString& title, const QString& text) {
            shown.push_back({kind, title, text});
        });
        set_question_handler([this](QWidget*, const QString& title, const QString& text) {
            asked.push_back(title + QStringLiteral(" | ") + text);
            // An empty three_way queue answers Cancel.
            return next_answer(three_way, Answer::Cancel);
        });
        set_yes_no_handler([this](QWidget*, const QString& title, const QString& text) {
            asked.push_back(title + QStringLiteral(" | ") + text);
            // An empty yes_no queue answers false.
            return next_answer(yes_no, false);
        });
        set_text_prompt_handler([this](QWidget*, const TextPrompt& prompt) {
            asked.push_back(prompt.title + QStringLiteral(" | ") + prompt.label + QStringLiteral(" | ") + prompt.initial);
            return next_answer(texts, std::optional<QString>());
        });
        // Open and save share one handler. It records the request and pops a path. A path it gets
        // is passed through with_default_suffix using the request's suffix. An empty queue or a
        // queued empty optional cancels the dialog.
        auto files = [this](QWidget*, const FileRequest& request) -> std::optional<QString> {
            requests.push_back(request);
            const std::optional<QString> path = next_answer(paths, std::optional<QString>());
            return path ? std::optional<QString>(with_default_suffix(*path, request.default_suffix)) : path;
        };
        set_open_file_handler(files);
        set_save_file_handler(files);
        // The work runs at once on the calling thread and always reports Finished, so a long
        // operation is complete when the call that started it returns.
        set_busy_handler([](QWidget*, const BusyRequest&, const std::function<void()>& work) {
            work();
            return BusyOutcome::Finished;
        });
        ModuleViewInputs inputs;
        inputs.recent = recent_.get();
        // Every title change is appended; title() and dirty() read only the last entry.
        inputs.on_title_changed = [this](const QString& title, bool dirty) { titles.push_back({title, dirty}); };
        inputs.on_recent_changed = [this] { ++recent_changes; };
        frame = std::make_unique<SheetsFrame>(std::move(inputs), nullptr);
        frame->resize(1200, 800);
        frame->show();
        frame->activateWindow();
        // Key events only arrive in an active window, so the test stops here if the window never
        // becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }

    void TearDown() override {
        // The frame goes first, while the recording handlers are still installed.
        frame.reset();
        set_message_handler({});
        set_question_handler({});
        set_yes_no_handler({});
        set_text_prompt_handler({});
        set_open_file_handler({});
        set_save_file_handler({});
        set_busy_handler({});
        set_data_root_override({});
        TempDirTest::TearDown();
    }

    // Takes the front answer, or returns the fallback when the queue is empty. U may differ from
    // T, so the popped value is converted to the handler's return type.
    template <class T, class U>
    static U next_answer(std::deque<T>& queue, U fallback) {
        if (queue.empty()) return fallback;
        U answer = queue.front();
        queue.pop_front();
        return answer;
    }

    SheetGrid* grid() { return frame->active_grid(); }
    static QWidget* focus() { return QApplication::focusWidget(); }

    // Types text into the widget that has the keyboard focus, one key at a time.
    static void type(const QString& text) {
        // focus() is read again for each key. Once the first key opens a cell editor, the
        // remaining keys go to that editor and not to the grid.
        for (QChar c : text) QTest::keyClicks(focus(), QString(c));
    }
    // Puts the current cell on address with the arrow keys' target, then
    // types the text over it as a user does: typing starts the edit, Enter commits.
    void enter(const std::string& address, const QString& text) {
        // The grid needs the focus so that the first typed key starts the edit.
        grid()->select_address(address);
        grid()->setFocus();
        type(text);
        QTest::keyClick(focus(), Qt::Key_Return);
    }
    QString shown_at(const std::string& address) { return grid()->table()->shown(cell_id(address)); }
    QString last_message() const { return shown.empty() ? QString() : shown.back().text; }
    // Reports false until the frame has sent a title.
    bool dirty() const { return !titles.empty() && titles.back().second; }
    QString title() const { return titles.empty() ? QString() : titles.back().first; }
    std::vector<QString> tab_names() const {
        std::vector<QString> names;
        for (int i = 0; i < frame->tabs()->count(); ++i) names.push_back(frame->tabs()->tabText(i));
        return names;
    }
    std::vector<RecoveryRecord> snapshots() const { return RecoveryStore().list(std::string("Sheets")); }

    std::unique_ptr<RecentFiles> recent_;
    std::unique_ptr<SheetsFrame> frame;
    std::vector<Shown> shown;
    std::vector<QString> asked;
    std::vector<FileRequest> requests;
    std::vector<std::pair<QString, bool>> titles;
    // Counts the calls to on_recent_changed.
    int recent_changes = 0;
    // Answers, in order; an empty queue cancels.
    std::deque<Answer> three_way;
    std::deque<bool> yes_no;
    std::deque<std::optional<QString>> texts;
    std::deque<std::optional<QString>> paths;
};

}  // namespace kestrova::sheets
