// The Draw view's file workflows: open, save, save as, exports, the save
// question, new drawings and recovery.

#include "draw/model/svg_export.h"
#include "draw_fixture.h"

namespace kestrova::draw::test {
namespace {

// A titled drawing holding one rectangle and one line.
Drawing two_shapes() {
    Drawing drawing;
    drawing.title = "Plan";
    drawing.shapes = {make_shape("a", "rectangle", 10, 10, 60, 60), make_shape("b", "line", 100, 10, 200, 50)};
    return drawing;
}

// Follows one file through open, edit, save and save as, checking the title, recent list,
// snapshots and status at each step.
TEST_F(DrawViewTest, OpenSaveAndSaveAsFollowTheDrawingsLife) {
    EXPECT_EQ(frame_->status_text(), QStringLiteral("Select a tool and draw on the canvas"));
    const fs::path path = open_fixture(two_shapes(), "plan.kdraw");
    EXPECT_EQ(titles_.back(), (std::pair<QString, bool>{QStringLiteral("Draw — plan.kdraw"), false}));
    // Opening adds the file to the recent list once.
    EXPECT_EQ(recent_changes_, 1);
    ASSERT_FALSE(recent_->entries().empty());
    EXPECT_EQ(recent_->entries()[0].module, "Draw");
    EXPECT_TRUE(frame_->canvas()->hasFocus());
    // The default 1200 by 760 page plus a 60 px margin on each side gives 1320 by 880.
    EXPECT_EQ(frame_->scene()->sceneRect(), QRectF(0, 0, 1320, 880));

    frame_->set_tool("rectangle");
    drag(300, 300, 400, 400);
    EXPECT_EQ(titles_.back(), (std::pair<QString, bool>{QStringLiteral("Draw — plan.kdraw"), true}));
    // Flushing writes the pending recovery snapshot, so the count can be checked right away.
    frame_->flush_pending();
    EXPECT_EQ(snapshots().size(), 1u);

    // Ctrl+S writes the open file without a question.
    QTest::keyClick(frame_->canvas(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(questions().empty());
    EXPECT_FALSE(frame_->session().dirty());
    EXPECT_EQ(read_drawing(path).shapes.size(), 3u);
    EXPECT_EQ(frame_->status_text(), QStringLiteral("Saved plan.kdraw"));
    // A successful save removes the drawing's snapshot.
    EXPECT_TRUE(snapshots().empty());

    // Save As gives .kdraw to a name without an extension.
    save_answers_.push_back(QString::fromStdString((dir_ / "copy").string()));
    EXPECT_TRUE(frame_->save_as());
    ASSERT_EQ(save_requests_.size(), 1u);
    EXPECT_EQ(file_dialog_filter(save_requests_[0].types), QStringLiteral("Kestrova drawing (*.kdraw)"));
    EXPECT_TRUE(fs::exists(dir_ / "copy.kdraw"));
    // The session switches to the canonical path of the new file.
    EXPECT_EQ(frame_->session().current_path(), canonical_path(dir_ / "copy.kdraw"));
    EXPECT_EQ(titles_.back(), (std::pair<QString, bool>{QStringLiteral("Draw — copy.kdraw"), false}));

    // A cancelled Save As changes nothing.
    EXPECT_FALSE(frame_->save_as());
}

TEST_F(DrawViewTest, AFileThatCannotBeOpenedLeavesTheDrawingOpen) {
    open_fixture(two_shapes());
    // Two failures: text that is not JSON, and JSON with a newer format_version.
    const fs::path bad = write("broken.kdraw", "{not json");
    const fs::path future = write("future.kdraw", R"({"format_version": 2})");
    for (const fs::path& path : {bad, future}) {
        // Cleared on each pass so that each open is checked for exactly one error message.
        shown_.clear();
        EXPECT_FALSE(frame_->open_drawing(path));
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].kind, MessageKind::Error);
        EXPECT_EQ(shown_[0].title, QStringLiteral("Kestrova Draw"));
        EXPECT_TRUE(shown_[0].text.startsWith(QStringLiteral("Could not open drawing.\n\n"))) << shown_[0].text.toStdString();
    }
    // After the loop, shown_ holds the future-version message from the last pass.
    EXPECT_EQ(shown_[0].text,
              QStringLiteral("Could not open drawing.\n\nUnsupported future schema version 2; this build supports 1."));
    // The drawing that was opened first is still the current one.
    EXPECT_EQ(frame_->drawing().shapes.size(), 2u);
    EXPECT_EQ(frame_->session().current_path()->filename(), "fixture.kdraw");

    // From the dialog: cancelled is nothing.
    EXPECT_FALSE(frame_->open_drawing());
    // A path chosen in the dialog that then fails to load also returns false.
    open_answers_.push_back(QString::fromStdString(bad.string()));
    EXPECT_FALSE(frame_->open_drawing());
}

// A drawing opens under any extension, but saving over a file that is not .kdraw is refused with a
// warning and no overwrite question. The file's bytes stay as they were, and the edit stays
// unsaved.
TEST_F(DrawViewTest, ADrawingOpenedUnderAnotherExtensionCannotBeSavedOverIt) {
    const fs::path sketch = dir_ / "sketch.json";
    write_drawing(sketch, two_shapes());
    const std::string before = slurp(sketch);
    ASSERT_TRUE(frame_->open_drawing(sketch));
    EXPECT_EQ(frame_->drawing().shapes.size(), 2u);
    frame_->set_tool("line");
    drag(300, 300, 400, 300);
    EXPECT_FALSE(frame_->save());
    EXPECT_TRUE(questions().empty()) << "no protection question";
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, MessageKind::Warning);
    EXPECT_EQ(shown_[0].text, QStringLiteral("Kestrova Draw cannot write .json."));
    EXPECT_EQ(slurp(sketch), before);
    EXPECT_TRUE(frame_->session().dirty());
}

// Each export makes its own save request. Exports never touch the drawing file and change neither
// the path, the dirty state, the title nor the recent list.
TEST_F(DrawViewTest, ExportsWriteOnlyTheirOwnFormatAndChangeNothingElse) {
    const fs::path path = open_fixture(two_shapes(), "plan.kdraw");
    frame_->set_tool("ellipse");
    drag(300, 300, 400, 400);
    const auto titles = titles_.size();
    const std::string stored = slurp(path);

    save_answers_.push_back(QString::fromStdString((dir_ / "out").string()));
    // .svg is added to a name without an extension, and the file holds exactly to_svg of the
    // current drawing.
    frame_->export_svg();
    EXPECT_EQ(slurp(dir_ / "out.svg"), frame_->to_svg());
    EXPECT_EQ(frame_->to_svg(), to_svg(frame_->drawing()));
    EXPECT_EQ(frame_->status_text(), QStringLiteral("Exported out.svg"));

    save_answers_.push_back(QString::fromStdString((dir_ / "out.png").string()));
    frame_->export_png();
    QImage png(QString::fromStdString((dir_ / "out.png").string()));
    // The PNG is the size of the default page, 1200 by 760.
    EXPECT_EQ(png.size(), QSize(1200, 760));
    EXPECT_EQ(frame_->status_text(), QStringLiteral("Exported out.png"));
    EXPECT_EQ(file_dialog_filter(save_requests_[1].types), QStringLiteral("PNG (*.png)"));
    EXPECT_TRUE(shown_.empty());

    // Onto the drawing's own file: refused, and the file is untouched.
    save_answers_.push_back(QString::fromStdString(path.string()));
    frame_->export_svg();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, MessageKind::Error);
    EXPECT_EQ(shown_[0].text, QStringLiteral("SVG export failed.\n\nKestrova Draw cannot write .kdraw."));
    save_answers_.push_back(QString::fromStdString((dir_ / "picture.svg").string()));
    // In the same way, a .svg name for a PNG export is refused and no file is created.
    frame_->export_png();
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1].text, QStringLiteral("PNG export failed.\n\nKestrova Draw cannot write .svg."));
    EXPECT_EQ(slurp(path), stored);
    EXPECT_FALSE(fs::exists(dir_ / "picture.svg"));

    // Path, changed state, title and recent list stay as they were.
    EXPECT_TRUE(frame_->session().dirty());
    EXPECT_EQ(frame_->session().current_path(), path);
    EXPECT_EQ(titles_.size(), titles);
    EXPECT_EQ(recent_changes_, 1);
}

// The new shape leaves the drawing dirty, so each new_drawing asks once. Cancel returns false and
// keeps the shape; No returns true and discards it. The second pass still asks, because the cancel
// left the drawing dirty.
TEST_F(DrawViewTest, UnsavedChangesAreAskedAboutBeforeTheyGo) {
    frame_->set_tool("rectangle");
    drag(10, 10, 100, 100);
    struct Case {
        Answer answer;
        bool done;
        std::size_t shapes_after;
    } cases[] = {{Answer::Cancel, false, 1}, {Answer::No, true, 0}};
    for (const Case& c : cases) {
        dialogs_.questions.clear();
        answer_ = c.answer;
        EXPECT_EQ(frame_->new_drawing(), c.done);
        EXPECT_EQ(questions(), std::vector<QString>{QStringLiteral("Kestrova Draw|Save drawing changes?")});
        EXPECT_EQ(frame_->drawing().shapes.size(), c.shapes_after);
    }
    EXPECT_FALSE(frame_->session().dirty());
    EXPECT_EQ(titles_.back(), (std::pair<QString, bool>{QStringLiteral("Draw — Untitled Drawing"), false}));
    // Clean: no question.
    dialogs_.questions.clear();
    EXPECT_TRUE(frame_->confirm_close());
    EXPECT_TRUE(questions().empty());

    // Yes saves first; a cancelled Save As keeps the drawing.
    drag(10, 10, 100, 100);
    // With Yes, confirm_close saves first. The save queue is empty, so Save As is cancelled and
    // the close is refused.
    answer_ = Answer::Yes;
    EXPECT_FALSE(frame_->confirm_close());
    save_answers_.push_back(QString::fromStdString((dir_ / "kept.kdraw").string()));
    // With a name queued, the save goes through and the close is allowed.
    EXPECT_TRUE(frame_->confirm_close());
    EXPECT_EQ(read_drawing(dir_ / "kept.kdraw").shapes.size(), 1u);
}

// A recovery record is first written to the store and then loaded into the frame.
TEST_F(DrawViewTest, ASnapshotIsRecoveredAsAnUnsavedDrawing) {
    RecoveryRecord record;
    record.recovery_id = "0b7a8f9e-2a3c-4d5e-8f90-123456789abc";
    record.module = "Draw";
    record.title = "Plan";
    record.original_path = (dir_ / "plan.kdraw").string();
    record.saved_at = "2026-01-02T03:04:05";
    record.payload = two_shapes().to_dict();
    RecoveryStore().save(record);

    RecoveryRecord other = record;
    other.module = "Slides";
    // A record for another module is ignored, and the empty drawing stays.
    frame_->recover_record(other);
    EXPECT_TRUE(frame_->drawing().shapes.empty());

    frame_->recover_record(record);
    EXPECT_EQ(frame_->drawing().shapes.size(), 2u);
    EXPECT_TRUE(frame_->session().dirty());
    EXPECT_EQ(frame_->session().recovery_id(), record.recovery_id);
    EXPECT_EQ(frame_->status_text(), QStringLiteral("Recovered unsaved drawing"));
    // The title comes from the record's original path and is marked unsaved.
    EXPECT_EQ(titles_.back(), (std::pair<QString, bool>{QStringLiteral("Draw — plan.kdraw"), true}));
    EXPECT_EQ(snapshots().size(), 1u) << "the snapshot stays until the drawing is saved";

    // A payload the reader refuses passes to the shell; the drawing stays.
    RecoveryRecord damaged = record;
    // A payload holding only a width makes the reader throw DataCorruptionError, which
    // recover_record lets out. The open drawing is kept.
    damaged.payload = json::Object{{"width", 5}};
    answer_ = Answer::No;
    EXPECT_THROW(frame_->recover_record(damaged), DataCorruptionError);
    EXPECT_EQ(frame_->drawing().shapes.size(), 2u);
}

// suspend_timers holds the snapshot timer while the edit happens. After resume_timers, the edit is
// still written on flush.
TEST_F(DrawViewTest, TimersHeldDuringBusyWorkKeepTheirSnapshotForLater) {
    frame_->suspend_timers();
    frame_->set_tool("rectangle");
    drag(10, 10, 100, 100);
    frame_->resume_timers();
    frame_->flush_pending();
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(Drawing::from_dict(json::Value(snapshots()[0].payload)).shapes.size(), 1u);

    // After stop_timers, a further edit is not written, so the stored payload keeps its one shape.
    frame_->stop_timers();
    drag(200, 200, 300, 300);
    frame_->flush_pending();
    EXPECT_EQ(Drawing::from_dict(json::Value(snapshots()[0].payload)).shapes.size(), 1u);
}

}  // namespace
}  // namespace kestrova::draw::test
