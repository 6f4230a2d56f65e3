#pragma once
// A Notes view over a fresh profile, with every dialog answered by the test
// and every message and window title recorded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "data_boundary/write_gate.h"
#include "notes/view/notes_frame.h"
#include "support/answered_dialogs.h"
#include "support/qt_environment.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace kestrova_test {

namespace fs = std::filesystem;
using kestrova::notes::NotesFrame;
using kestrova::test::put_file;

struct Title {
    QString title;
    bool dirty;
};

inline const std::string NOTE_ID_A = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline const std::string NOTE_ID_B = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// One stored note row.
inline std::string note_row(const std::string& id, const std::string& title, const std::string& body,
                            const std::string& updated_at = "2026-01-01T09:00:00") {
    return "{\"note_id\": \"" + id + "\", \"title\": \"" + title + "\", \"body\": \"" + body +
           "\", \"updated_at\": \"" + updated_at + "\"}";
}

class NotesViewTest : public kestrova::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        kestrova::set_data_root_override(dir_);
        kestrova::set_text_prompt_handler(
            [this](QWidget*, const kestrova::TextPrompt&) -> std::optional<QString> { return prompt_answer_; });
    }
    void TearDown() override {
        view_.reset();
        kestrova::set_text_prompt_handler({});
        kestrova::testing::reopen_profile_writes();
        kestrova::set_data_root_override({});
        TempDirTest::TearDown();
    }

    fs::path notes_file() const { return dir_ / "notes.json"; }

    NotesFrame& open_view() {
        kestrova::ModuleViewInputs inputs;
        inputs.on_title_changed = [this](const QString& title, bool dirty) { titles_.push_back({title, dirty}); };
        view_ = std::make_unique<NotesFrame>(std::move(inputs), nullptr, notes_file());
        view_->resize(1400, 900);
        view_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        return *view_;
    }

    QPushButton* button(const QString& label) const {
        for (QPushButton* b : view_->findChildren<QPushButton*>()) {
            if (b->text() == label) return b;
        }
        ADD_FAILURE() << "no button " << label.toStdString();
        return nullptr;
    }
    void click(const QString& label) const { QTest::mouseClick(button(label), Qt::LeftButton); }

    void click_row(int row) const {
        QListView* list = view_->note_list();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The row of the listed note with this title (-1 when not listed).
    int row_titled(const QString& title) const {
        const QAbstractItemModel* model = view_->note_list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString().startsWith(title + "\n")) return row;
        }
        return -1;
    }

    // Waits on the event loop (never sleeping) until the notes file holds `text`.
    bool wait_for_file_with(const std::string& text, int timeout_ms = 5000) const {
        return QTest::qWaitFor([&] { return slurp(notes_file()).find(text) != std::string::npos; }, timeout_ms);
    }

    kestrova::test::AnsweredDialogs dialogs_;
    std::unique_ptr<NotesFrame> view_;
    std::vector<kestrova::test::Shown>& messages_ = dialogs_.messages;
    std::vector<Title> titles_;
    std::vector<kestrova::test::Shown>& questions_ = dialogs_.questions;
    std::vector<kestrova::FileRequest>& save_requests_ = dialogs_.save_requests;
    std::optional<QString> prompt_answer_;
    std::optional<QString>& open_answer_ = dialogs_.open_answer;
    std::optional<QString>& save_answer_ = dialogs_.save_answer;
};

}  // namespace kestrova_test
