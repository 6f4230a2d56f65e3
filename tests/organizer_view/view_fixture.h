/*
 * Test fixture for the organizer's views. The data root points at the test folder, and the
 * message, yes/no and text-prompt handlers are replaced by lambdas that append what was shown to
 * the vectors below. SetUp installs the recorders and keeps the handlers they replace. TearDown
 * puts those back, reopens profile writes and clears the data root before the base class tears
 * down. Tests seed collections with store, read them back with stored_rows, build views from
 * inputs() so title changes land in titles_, and drive them with show and click_row.
 */
#pragma once
// A fresh profile per test with the organizer's files, the clock fixed at
// Friday 2026-03-06, and recorders in place of message boxes, questions and
// prompts.

#include <gtest/gtest.h>

#include <QDate>
#include <QModelIndex>
#include <QString>
#include <QTest>
#include <QTreeView>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/write_gate.h"
#include "organizer/view/view_parts.h"
#include "support/qt_environment.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/module_view.h"

namespace organizer_test {

namespace fs = std::filesystem;
namespace json = kestrova::json;

// The date every clock from fixed_clock reports, so date-dependent expectations stay stable from
// run to run.
inline const QDate TODAY(2026, 3, 6);

// Returns a Clock that captures nothing and always answers TODAY.
inline kestrova::organizer::Clock fixed_clock() {
    return [] { return TODAY; };
}

// One recorded on_title_changed call. titles_ keeps them in call order, so tests can check how the
// dirty flag changed.
struct Title {
    QString text;
    bool dirty;
};

class ViewTest : public kestrova::test::TempDirTest {
protected:
    // The base SetUp runs first so dir_ exists before it becomes the data root. Each set_* call
    // returns the handler it replaces, which is kept for TearDown.
    void SetUp() override {
        TempDirTest::SetUp();
        kestrova::set_data_root_override(dir_);
        previous_message_ = kestrova::set_message_handler(
            [this](kestrova::MessageKind, QWidget*, const QString& title, const QString& text) {
                messages_.push_back(title + ": " + text);
            });
        // answer_yes_ is read when the question is asked, so a test can change it just before
        // triggering the question.
        previous_yes_no_ = kestrova::set_yes_no_handler([this](QWidget*, const QString& title, const QString& text) {
            questions_.push_back(title + ": " + text);
            return answer_yes_;
        });
        // Answers come from the front of answers_. When the queue is empty the prompt returns no
        // answer.
        previous_prompt_ = kestrova::set_text_prompt_handler(
            [this](QWidget*, const kestrova::TextPrompt& prompt) -> std::optional<QString> {
                prompts_.push_back(prompt.title + ": " + prompt.label);
                if (answers_.empty()) return std::nullopt;
                std::optional<QString> answer = answers_.front();
                answers_.pop_front();
                return answer;
            });
    }
    // Undoes SetUp in reverse: handlers back, profile writes reopened, then the override cleared
    // with an empty path before the base class finishes.
    void TearDown() override {
        kestrova::set_message_handler(previous_message_);
        kestrova::set_yes_no_handler(previous_yes_no_);
        kestrova::set_text_prompt_handler(previous_prompt_);
        kestrova::testing::reopen_profile_writes();
        kestrova::set_data_root_override({});
        TempDirTest::TearDown();
    }

    // Only on_title_changed is filled in; every other input keeps its default.
    kestrova::ModuleViewInputs inputs() {
        kestrova::ModuleViewInputs in;
        in.on_title_changed = [this](const QString& title, bool dirty) { titles_.push_back(Title{title, dirty}); };
        return in;
    }

    // Writes a collection file of rows in the profile.
    void store(const std::string& file, const std::string& key, json::Array rows) {
        // The rows become the single member `key` of one pretty-printed object, e.g.
        // store("notes.json", "notes", rows) writes {"notes": [...]}.
        write(file, kestrova::json_dumps_pretty(json::Object{{key, std::move(rows)}}));
    }
    json::Array stored_rows(const std::string& file, const std::string& key) {
        // Parses strictly and returns the array under key, for checking what a view saved.
        return kestrova::strict_json_loads(slurp(dir_ / file)).as_object().find(key)->as_array();
    }

    // The fixed size gives every test the same layout. processEvents lets show and resize take
    // effect before the test inspects or clicks.
    static void show(QWidget& view) {
        view.resize(1400, 820);
        view.show();
        QCoreApplication::processEvents();
    }
    static void click_row(QTreeView* list, int row) {
        const QModelIndex index = list->model()->index(row, 0);
        // Scrolling first keeps visualRect inside the viewport, so the click lands on the row.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    // Recorded "title: text" lines, in arrival order.
    std::vector<QString> messages_;
    std::vector<QString> questions_;
    std::vector<QString> prompts_;
    // Queued prompt answers, used front first. A nullopt entry answers one prompt with no text.
    std::deque<std::optional<QString>> answers_;
    std::vector<Title> titles_;
    // The reply to every yes/no question until a test changes it.
    bool answer_yes_ = true;

private:
    // The handlers that were in place before SetUp, restored in TearDown.
    kestrova::MessageHandler previous_message_;
    kestrova::YesNoHandler previous_yes_no_;
    kestrova::TextPromptHandler previous_prompt_;
};

}  // namespace organizer_test

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
