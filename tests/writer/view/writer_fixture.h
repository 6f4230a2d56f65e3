/*
 * Provides a gtest fixture that shows a WriterFrame over a profile in a temporary folder and
 * answers its dialogs from values the test sets. SetUp points the data root at the temporary
 * profile, installs text, integer, decimal and colour prompt handlers that record each prompt and
 * reply from the queues or fields below, then builds and shows the view. TearDown destroys the
 * view first, then puts back the handlers saved in SetUp and clears the data root override. The
 * helpers load text, place the caret or a selection, and read back the text and the serialized tag
 * ranges.
 */
#pragma once
// A WriterFrame over a fresh profile, with every dialog answered by the test
// and every message recorded.

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/recent_files.h"
#include "core/settings.h"
#include "support/answered_dialogs.h"
#include "support/qt_environment.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "writer/model/tag_document.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer::view_test {

namespace fs = std::filesystem;
using kestrova::test::put_file;
using kestrova::test::slurp;

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The override is set before RecentFiles and the view are built, so the files they use are
        // created under the temporary profile.
        set_data_root_override(root_ / "profile");
        fs::create_directories(root_ / "profile");
        recent_ = std::make_unique<RecentFiles>(root_ / "profile" / "recent_files.json");
        yes = false;  // questions are declined unless a test says otherwise
        // Each setter returns the handler it replaces; that handler is kept so TearDown can put it
        // back.
        previous_text_ = set_text_prompt_handler([this](QWidget*, const TextPrompt& prompt) -> std::optional<QString> {
            prompts.push_back(prompt.title + " / " + prompt.label);
            // With no queued answer the prompt returns no value, so a test that queues nothing
            // gets an empty reply to every text prompt.
            if (texts.empty()) return std::nullopt;
            auto value = texts.front();
            texts.pop_front();
            return value;
        });
        previous_integer_ = set_integer_prompt_handler([this](QWidget*, const IntegerPrompt& prompt) -> std::optional<int> {
            prompts.push_back(prompt.title + " / " + prompt.label);
            // The limits are recorded for every integer prompt, including those that get no
            // answer, so they can be checked even when the prompt returns empty.
            integer_limits.push_back({prompt.initial, prompt.minimum, prompt.maximum});
            if (integers.empty()) return std::nullopt;
            auto value = integers.front();
            integers.pop_front();
            return value;
        });
        // Unlike the text and integer handlers, this one does not consume a queue: every decimal
        // prompt gets the same `decimal`, and the colour handler likewise always returns `color`.
        previous_decimal_ = set_decimal_prompt_handler([this](QWidget*, const DecimalPrompt& prompt) -> std::optional<double> {
            prompts.push_back(prompt.title + " / " + prompt.label);
            decimal_initial = prompt.initial;
            return decimal;
        });
        previous_color_ = set_color_handler([this](QWidget*, const QString&, const QColor& initial) {
            color_initial = initial;
            return color;
        });

        ModuleViewInputs inputs;
        inputs.recent = recent_.get();
        inputs.settings = &settings_;
        inputs.on_title_changed = [this](const QString& title, bool dirty) { titles.push_back({title, dirty}); };
        view = std::make_unique<WriterFrame>(std::move(inputs), nullptr);
        view->resize(1000, 700);
        view->show();
        // Titles reported while the view is built and shown are dropped, so `titles` holds only
        // changes caused by the test.
        titles.clear();
    }

    void TearDown() override {
        // The view goes first so that anything it shows while being destroyed still reaches the
        // test's handlers and temporary profile.
        view.reset();
        set_text_prompt_handler(previous_text_);
        set_integer_prompt_handler(previous_integer_);
        set_decimal_prompt_handler(previous_decimal_);
        set_color_handler(previous_color_);
        set_data_root_override({});
    }

    // Replaces the document with `text` and no ranges.
    void load(const std::string& text, std::vector<TagRange> tags = {}) {
        KestrovaDocument document;
        document.text = text;
        document.tags = std::move(tags);
        view->load_document(document, std::nullopt);
    }
    void caret(int position) {
        QTextCursor cursor(view->document());
        cursor.setPosition(position);
        view->text_area()->setTextCursor(cursor);
    }
    // The anchor stays at `from` and the caret ends at `to`; passing `to` < `from` gives a
    // backward selection.
    void select(int from, int to) {
        QTextCursor cursor(view->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view->text_area()->setTextCursor(cursor);
    }
    // Read through serialize, so this is the set of ranges as it would be saved.
    std::vector<TagRange> ranges() const { return view->serialize().tags; }
    QString text() const { return view->plain_text(); }

    kestrova::test::TempDir root_;
    AppSettings settings_;
    std::unique_ptr<RecentFiles> recent_;
    kestrova::test::AnsweredDialogs dialogs_;
    std::unique_ptr<WriterFrame> view;

    // These references alias fields of `dialogs_`, which is declared above them and so constructed
    // before they bind.
    std::vector<kestrova::test::Shown>& messages = dialogs_.messages;
    std::vector<kestrova::test::Shown>& questions = dialogs_.questions;
    std::vector<QString> prompts;
    std::vector<std::pair<QString, bool>> titles;
    Answer& answer = dialogs_.question_answer;
    bool& yes = dialogs_.yes_no_answer;
    std::deque<QString> texts;
    std::deque<int> integers;
    struct Limits {
        int initial, minimum, maximum;
    };
    std::vector<Limits> integer_limits;
    std::optional<double> decimal;
    double decimal_initial = 0;
    std::optional<QColor> color;
    QColor color_initial;
    std::optional<QString>& open_answer = dialogs_.open_answer;
    std::optional<QString>& save_answer = dialogs_.save_answer;

private:
    TextPromptHandler previous_text_;
    IntegerPromptHandler previous_integer_;
    DecimalPromptHandler previous_decimal_;
    ColorHandler previous_color_;
};

// Each row fills the first three members of a TagRange in order and leaves the fourth empty, so
// R({{"a", "b", "c"}}) gives one range.
inline std::vector<TagRange> R(std::initializer_list<std::array<const char*, 3>> rows) {
    std::vector<TagRange> out;
    for (const auto& row : rows) out.push_back({row[0], row[1], row[2], {}});
    return out;
}

}  // namespace kestrova::writer::view_test
