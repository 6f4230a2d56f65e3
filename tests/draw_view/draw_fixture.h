/*
 * Builds a DrawFrame for each test over a profile inside a temporary directory, and replaces the
 * colour chooser and text prompt with lambdas that record each request and return an answer the
 * test has set. SetUp redirects the data root before it creates RecentFiles and the frame, so
 * recent files and recovery snapshots are written under dir_. TearDown destroys the frame first,
 * then puts back the previous handlers and clears the override. The pointer helpers turn page
 * coordinates into viewport points and send real mouse events. Message boxes, questions and file
 * dialogs are answered by AnsweredDialogs, whose lists and queues are reached through reference
 * members.
 */
#pragma once
// A DrawFrame on a fresh profile, shown offscreen, with every dialog answered
// by the test: messages and questions recorded, colours, texts and file
// names taken from queues.

#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QScrollBar>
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
#include "draw/model/drawing.h"
#include "draw/view/draw_frame.h"
#include "support/answered_dialogs.h"
#include "support/draw_shapes.h"
#include "support/qt_environment.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace kestrova::draw::test {

namespace fs = std::filesystem;

// Works like the svg test helper, but the caller chooses the id and the default outline is the
// canvas's default line colour.
inline Shape make_shape(std::string id, std::string kind, double x1, double y1, double x2, double y2,
                        std::string fill = "#5f8dff", std::string outline = "#283044", std::int64_t width = 2) {
    return kestrova::test::shape_of(std::move(id), std::move(kind), x1, y1, x2, y2, std::move(fill), std::move(outline),
                                    width);
}

class DrawViewTest : public kestrova::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Redirected before RecentFiles and the frame exist, so their files land under dir_.
        set_data_root_override(dir_ / "profile");
        recent_ = std::make_unique<RecentFiles>();
        // The previous handler is returned and kept so TearDown can restore it. Each request's
        // title is recorded and color_answer_ is returned; an empty answer acts as a cancel.
        previous_color_ = set_color_handler([this](QWidget*, const QString& title, const QColor&) -> std::optional<QColor> {
            color_titles_.push_back(title);
            return color_answer_;
        });
        previous_text_ = set_text_prompt_handler([this](QWidget*, const TextPrompt& prompt) -> std::optional<QString> {
            prompts_.push_back(prompt.title + QLatin1Char('|') + prompt.label);
            return text_answer_;
        });
        ModuleViewInputs inputs;
        inputs.recent = recent_.get();
        // Each title change is recorded with its dirty flag, so titles_.back() is the current
        // window title.
        inputs.on_title_changed = [this](const QString& title, bool dirty) { titles_.push_back({title, dirty}); };
        inputs.on_recent_changed = [this] { ++recent_changes_; };
        frame_ = std::make_unique<DrawFrame>(inputs, nullptr);
        // A fixed large size and one pass of events let the frame lay out before any points are
        // mapped.
        frame_->resize(1500, 1100);
        frame_->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The frame is destroyed before the handlers and data root it was built with are restored.
        frame_.reset();
        set_color_handler(previous_color_);
        set_text_prompt_handler(previous_text_);
        set_data_root_override({});
        TempDirTest::TearDown();
    }

    QWidget* viewport() const { return frame_->canvas()->viewport(); }
    // Page point to viewport point with the canvas's current scroll position.
    QPoint at(double x, double y) const {
        // The page sits PAGE_MARGIN into the scene. With a margin of 60, page point (10,10) is
        // scene point (70,70), and mapFromScene takes the current scroll into account.
        return frame_->canvas()->mapFromScene(QPointF(x + PAGE_MARGIN, y + PAGE_MARGIN));
    }
    void press(double x, double y) { QTest::mousePress(viewport(), Qt::LeftButton, {}, at(x, y)); }
    void move(double x, double y) {
        // Built by hand so that the move reports the left button as held, as it is during a real
        // drag.
        QMouseEvent event(QEvent::MouseMove, QPointF(at(x, y)), viewport()->mapToGlobal(QPointF(at(x, y))),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &event);
    }
    void release(double x, double y) { QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at(x, y)); }
    void drag(double x1, double y1, double x2, double y2) {
        press(x1, y1);
        // The midpoint move gives every drag at least two moves between press and release.
        move((x1 + x2) / 2, (y1 + y2) / 2);
        move(x2, y2);
        release(x2, y2);
    }
    void click(double x, double y) {
        press(x, y);
        release(x, y);
    }
    // Writes a drawing file and opens it in the view.
    fs::path open_fixture(const Drawing& drawing, const std::string& name = "fixture.kdraw") {
        const fs::path path = dir_ / name;
        write_drawing(path, drawing);
        // EXPECT rather than ASSERT, so a failed open is reported and the path is still returned.
        EXPECT_TRUE(frame_->open_drawing(path));
        return path;
    }
    // Reads the store afresh on each call, so the result shows what is on disk at that moment.
    std::vector<RecoveryRecord> snapshots() const { return RecoveryStore().list(); }

    std::unique_ptr<RecentFiles> recent_;
    // "title|text" of each question asked.
    std::vector<QString> questions() const {
        std::vector<QString> out;
        for (const kestrova::test::Shown& asked : dialogs_.questions) out.push_back(asked.title + QLatin1Char('|') + asked.text);
        return out;
    }

    kestrova::test::AnsweredDialogs dialogs_;
    std::unique_ptr<DrawFrame> frame_;
    // These references are declared after dialogs_, so they bind to a member that is already
    // constructed.
    std::vector<kestrova::test::Shown>& shown_ = dialogs_.messages;
    Answer& answer_ = dialogs_.question_answer;
    std::vector<QString> color_titles_;
    std::optional<QColor> color_answer_;
    std::vector<QString> prompts_;
    std::optional<QString> text_answer_;
    std::vector<FileRequest>& save_requests_ = dialogs_.save_requests;
    std::deque<QString>& save_answers_ = dialogs_.save_answers;
    std::deque<QString>& open_answers_ = dialogs_.open_answers;
    std::vector<std::pair<QString, bool>> titles_;
    int recent_changes_ = 0;

private:
    ColorHandler previous_color_;
    TextPromptHandler previous_text_;
};

}  // namespace kestrova::draw::test
