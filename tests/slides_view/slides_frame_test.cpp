// The Slides view offscreen: the list, the form and its change rules, the
// slide commands, the preview's geometry, the presenter and the file
// workflows, with every dialog answered by the test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/recovery_store.h"
#include "data_boundary/json_codec.h"
#include "slides/model/deck_model.h"
#include "slides/model/picture.h"
#include "slides/view/presenter_window.h"
#include "slides/view/slide_painter.h"
#include "slides/view/slides_frame.h"
#include "support/answered_dialogs.h"
#include "support/qt_environment.h"
#include "support/temp_dir.h"
#include "ui/dialogs.h"
#include "ui/messages.h"

namespace kestrova::slides {
namespace {

namespace fs = std::filesystem;
using kestrova::test::put_file;
using kestrova::test::slurp;

// A frame on a private recovery folder, with every dialog answered from
// queues the test fills and every message recorded.
class SlidesView : public kestrova::test::TempDirTest {
protected:
    // The base fixture's SetUp runs first so that dir_ exists before the frame's recovery store is
    // placed under it.
    void SetUp() override {
        TempDirTest::SetUp();
        dialogs_.file_answers_once = true;
        ModuleViewInputs inputs;
        // The callback keeps only the latest title and dirty flag, so tests check title_ and
        // dirty_ instead of asking the frame.
        inputs.on_title_changed = [this](const QString& title, bool dirty) {
            title_ = title;
            dirty_ = dirty;
        };
        // The recovery folder sits inside this test's temporary folder, so recovery_files() counts
        // only snapshots this frame wrote.
        frame_ = std::make_unique<SlidesFrame>(inputs, nullptr, RecoveryStore(dir_ / "recovery"));
        frame_->resize(1400, 800);
        // The frame is shown so that key clicks, focus changes and grab() work on real widgets. Qt
        // does not give focus to hidden widgets.
        frame_->show();
        // The busy dialog runs the work here and records what it was asked
        // and whether the view's snapshots were held while the work ran.
        previous_busy_ = set_busy_handler([this](QWidget*, const BusyRequest& request, const std::function<void()>& work) {
            busy_.push_back(request.text.toStdString());
            // This is read just before work() starts. A true entry means the frame held its
            // snapshots before it asked for the busy dialog.
            held_during_work_.push_back(frame_->session().snapshots_held());
            // A cancel happens only when the test set cancel_busy_ and the request carries a
            // cancel callback. Cancelling before the work runs means the work sees the
            // cancellation from its first step.
            const bool cancel = cancel_busy_ && request.cancel;
            if (cancel) request.cancel();
            // An exception from cancelled work is reported as Cancelled. Any other exception is
            // rethrown to the caller of the handler.
            try {
                work();
            } catch (...) {
                if (cancel) return BusyOutcome::Cancelled;
                throw;
            }
            // Work that did not throw counts as Finished, even when a cancel was requested.
            return BusyOutcome::Finished;
        });
    }
    void TearDown() override {
        // The handler is restored before the frame is destroyed. Any busy request raised during
        // destruction then never reaches a lambda that reads frame_.
        set_busy_handler(previous_busy_);
        frame_.reset();
        TempDirTest::TearDown();
    }

    // This converts a path into the QString form the queued file-dialog answers take.
    QString q(const fs::path& path) const { return QString::fromStdString(path.string()); }
    // This reads the list's item texts in row order, which is the numbering the labels carry.
    std::vector<QString> labels() const {
        std::vector<QString> out;
        for (int i = 0; i < frame_->slide_list()->count(); ++i) out.push_back(frame_->slide_list()->item(i)->text());
        return out;
    }
    // A deck of slides titled as given, opened from a .kdeck file.
    void open_titles(const std::vector<std::string>& titles, const std::string& name = "deck.kdeck") {
        DeckModel deck;
        std::vector<SlideModel> slides;
        for (const std::string& title : titles) {
            SlideModel slide;
            slide.title = title;
            slides.push_back(slide);
        }
        slides.front().theme = "Ocean";
        if (slides.size() > 1) slides[1].theme = "Orchid";
        deck.set_slides(slides);
        write_deck(dir_ / name, deck);
        ASSERT_TRUE(frame_->open_deck(dir_ / name));
    }
    void select(int row) { frame_->slide_list()->setCurrentRow(row); }
    // A missing folder counts as zero. Each bool comparison adds 0 or 1, so only .json files are
    // counted.
    std::size_t recovery_files() const {
        std::size_t n = 0;
        if (fs::exists(dir_ / "recovery")) {
            for (const auto& entry : fs::directory_iterator(dir_ / "recovery")) n += entry.path().extension() == ".json";
        }
        return n;
    }

    // The reference members below alias fields of dialogs_. They are declared after it, so they
    // bind to an object that is already constructed.
    kestrova::test::AnsweredDialogs dialogs_;
    std::unique_ptr<SlidesFrame> frame_;
    std::vector<kestrova::test::Shown>& shown_ = dialogs_.shown;
    bool& yes_no_answer_ = dialogs_.yes_no_answer;
    Answer& question_answer_ = dialogs_.question_answer;
    std::optional<QString>& open_answer_ = dialogs_.open_answer;
    std::optional<QString>& save_answer_ = dialogs_.save_answer;
    std::vector<FileRequest>& open_requests_ = dialogs_.open_requests;
    std::vector<FileRequest>& save_requests_ = dialogs_.save_requests;
    QString title_;
    bool dirty_ = false;
    BusyHandler previous_busy_;
    std::vector<std::string> busy_;
    std::vector<bool> held_during_work_;
    // The busy handler reads this flag on each call, so a test can switch cancelling on and off
    // between opens.
    bool cancel_busy_ = false;
};

// A small opaque picture saved as PNG at path.
void write_png(const fs::path& path, const QColor& color) {
    // The image is 40 by 30 pixels in one opaque colour. A failed save stops only this helper.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// A native deck of one slide titled as given, carrying a stored picture.
void write_picture_deck(const fs::path& path, const std::string& title) {
    // The picture goes through normalize_image_bytes, so the deck stores the same data and media
    // type the frame itself would store for that PNG.
    write_png(path.parent_path() / "fixture.png", Qt::blue);
    const NormalizedImage image = normalize_image_bytes(slurp(path.parent_path() / "fixture.png"));
    DeckModel deck;
    deck.slide(0).title = title;
    deck.slide(0).image_data = image.image_data;
    deck.slide(0).image_media_type = image.media_type;
    write_deck(path, deck);
}

// A 40-character title is cut to 28 characters. A blank or all-space title becomes "Untitled
// Slide". Surrounding spaces are trimmed. In the last case, 27 a's plus one emoji make 28
// characters, so the emoji stays whole and "zz" is dropped, even though the emoji takes two UTF-16
// units.
TEST(SlideLabels, TitlesAreTrimmedAndCut) {
    const struct {
        std::string title;
        const char* label;
    } cases[] = {
        {"Kestrova Slides", "1. Kestrova Slides"},
        {std::string(40, 'x'), "1. xxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"   ", "1. Untitled Slide"},
        {"", "1. Untitled Slide"},
        {"  Intro  ", "1. Intro"},
        // Cut by characters: the 28th is a character outside the basic plane.
        {std::string(27, 'a') + "\xF0\x9F\x98\x80" + "zz", "1. aaaaaaaaaaaaaaaaaaaaaaaaaaa\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SlideModel slide;
        slide.title = c.title;
        EXPECT_EQ(slide_label(0, slide), QString::fromUtf8(c.label)) << c.title;
    }
}

// A fresh frame holds one welcome slide in the Midnight theme, with an untitled, clean
// presentation.
TEST_F(SlidesView, ANewDeckShowsItsWelcomeSlide) {
    EXPECT_EQ(labels(), std::vector<QString>{"1. Kestrova Slides"});
    EXPECT_EQ(frame_->position_text(), "Slide 1 of 1");
    EXPECT_EQ(frame_->status_text(), "Ready");
    EXPECT_EQ(frame_->title_entry()->text(), "Kestrova Slides");
    EXPECT_EQ(frame_->theme_box()->currentText(), "Midnight");
    EXPECT_EQ(title_, "Slides — Untitled Presentation");
    EXPECT_FALSE(dirty_);
}

TEST_F(SlidesView, SlideCommands) {
    // Trace: One, Intro, Three. Add at row 1 gives One, Intro, New Slide, Three. Duplicate at row
    // 1 gives One, Intro, Intro Copy, New Slide, Three. Delete at row 0 gives Intro, Intro Copy,
    // New Slide, Three. Moving row 3 up gives Intro, Intro Copy, Three, New Slide.
    open_titles({"One", "Intro", "Three"});
    // Add on slide 2 of 3: a "New Slide" at 3 with slide 2's theme, selected.
    select(1);
    frame_->add_slide();
    ASSERT_EQ(frame_->deck().slides().size(), 4u);
    EXPECT_EQ(frame_->deck().slide(2).title, "New Slide");
    EXPECT_EQ(frame_->deck().slide(2).theme, "Orchid");
    EXPECT_EQ(frame_->current_index(), 2u);
    EXPECT_EQ(frame_->position_text(), "Slide 3 of 4");
    EXPECT_TRUE(dirty_);

    select(1);
    frame_->duplicate_slide();
    EXPECT_EQ(frame_->deck().slide(2).title, "Intro Copy");
    EXPECT_EQ(frame_->current_index(), 2u);

    // Delete on the first slide selects the new first slide.
    select(0);
    // yes_no_answer_ is still at its default here, and the delete goes ahead after the question is
    // shown.
    frame_->delete_slide();
    EXPECT_EQ(shown_.back().text, "Delete the selected slide?");
    EXPECT_EQ(frame_->deck().slide(0).title, "Intro");
    EXPECT_EQ(frame_->current_index(), 0u);
    // Declined: nothing removed.
    yes_no_answer_ = false;
    frame_->delete_slide();
    EXPECT_EQ(frame_->deck().slides().size(), 4u);

    select(3);
    frame_->move_slide(-1);
    EXPECT_EQ(frame_->deck().slide(2).title, "Three");
    EXPECT_EQ(frame_->current_index(), 2u);
    EXPECT_EQ(labels()[2], "3. Three");

    // Structure changes write a snapshot too.
    frame_->flush_pending();
    EXPECT_EQ(recovery_files(), 1u);
}

TEST_F(SlidesView, MovesPastTheEndsAndTheLastSlideChangeNothing) {
    open_titles({"A", "B"});
    select(0);
    // Moving the first slide up or the last slide down leaves the order alone and does not set the
    // dirty flag.
    frame_->move_slide(-1);
    select(1);
    frame_->move_slide(+1);
    EXPECT_FALSE(dirty_);
    EXPECT_EQ(frame_->deck().slide(0).title, "A");

    open_titles({"Only"}, "one.kdeck");
    // Deleting the only slide shows a message and never removes it.
    frame_->delete_slide();
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_.back().text, "A presentation must keep at least one slide.");
    EXPECT_EQ(frame_->deck().slides().size(), 1u);
}

TEST_F(SlidesView, TheFormWritesToTheSlideItShowsAndOnlyRealChangesCount) {
    open_titles({"First", "Second"});
    select(1);
    // Loading the form changed nothing; keys that change nothing neither.
    QTest::keyClick(frame_->body_edit(), Qt::Key_Left);
    QTest::keyClick(frame_->title_entry(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(dirty_);

    // The list loses its selection: typing still lands in the slide shown.
    frame_->slide_list()->setCurrentRow(-1);
    frame_->title_entry()->setFocus();
    // end(false) puts the cursor at the end without selecting, so the typed text is appended to
    // "Second".
    frame_->title_entry()->end(false);
    QTest::keyClicks(frame_->title_entry(), " part");
    EXPECT_EQ(frame_->deck().slide(1).title, "Second part");
    EXPECT_EQ(frame_->deck().slide(0).title, "First");
    EXPECT_EQ(labels()[1], "2. Second part");
    EXPECT_TRUE(dirty_);

    // A theme chosen from the list is copied too.
    frame_->theme_box()->setCurrentText("Sunrise");
    // setCurrentText does not emit activated, which Qt sends only on user choice. The test emits
    // it so that the frame's handler for a picked theme runs.
    emit frame_->theme_box()->activated(frame_->theme_box()->currentIndex());
    EXPECT_EQ(frame_->deck().slide(1).theme, "Sunrise");
}

TEST_F(SlidesView, TheSlideSitsWhereTheGeometrySays) {
    // A 1040 by 610 canvas gives scale 1.0. The 960 by 540 slide is centred with 40 pixels left
    // and right and 35 pixels above and below.
    const PreviewGeometry g = preview_geometry(QSize(1040, 610));
    EXPECT_DOUBLE_EQ(g.r, 1.0);
    EXPECT_EQ(g.x1, 40);
    EXPECT_EQ(g.y1, 35);
    EXPECT_EQ(g.width, 960);
    EXPECT_EQ(g.height, 540);
    // Below the minimum canvas the slide keeps the minimum's scale.
    EXPECT_EQ(preview_geometry(QSize(100, 100)).r, preview_geometry(QSize(600, 420)).r);

    frame_->canvas()->resize(1040, 610);
    const QImage grab = frame_->canvas()->grab().toImage();
    ASSERT_EQ(grab.size(), QSize(1040, 610));
    // The slide's outline covers x from 40 to 1000 and y from 35 to 575, which is x1 plus width
    // and y1 plus height. (1001, 576) is therefore canvas again.
    EXPECT_EQ(grab.pixelColor(39, 35).name(), "#2a3140") << "the canvas left of the slide";
    EXPECT_EQ(grab.pixelColor(40, 34).name(), "#2a3140") << "the canvas above the slide";
    EXPECT_EQ(grab.pixelColor(500, 35).name(), "#556070") << "the outline's top edge";
    EXPECT_EQ(grab.pixelColor(1000, 575).name(), "#556070") << "the far corner";
    EXPECT_EQ(grab.pixelColor(1001, 576).name(), "#2a3140");
    EXPECT_EQ(grab.pixelColor(45, 300).name(), "#5f8dff") << "the accent bar";
    EXPECT_EQ(grab.pixelColor(60, 560).name(), "#111827") << "the slide's background";
}

TEST_F(SlidesView, PicturesAreShrunkNeverEnlargedAndDecodedOnce) {
    QImage wide(1200, 300, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QImage small(20, 10, QImage::Format_RGB32);
    small.fill(Qt::green);
    PictureCache cache;
    // The lambda returns the stored form of a PNG encoding of the image. PictureCache::fitted
    // takes that form, not raw PNG bytes.
    const auto encode = [](const QImage& image) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return normalize_image_bytes(std::string_view(png.constData(), static_cast<std::size_t>(png.size()))).image_data;
    };
    const std::string big = encode(wide);
    // Fitting 1200 by 300 into 300 by 170 scales by width to 0.25, giving 300 by 75. Into 150 by
    // 85 it scales to 0.125, giving 150 by 37, with 37.5 truncated.
    EXPECT_EQ(cache.fitted(big, QSize(300, 170)).size(), QSize(300, 75));
    EXPECT_EQ(cache.fitted(big, QSize(300, 170)).size(), QSize(300, 75));
    EXPECT_EQ(cache.fitted(big, QSize(150, 85)).size(), QSize(150, 37));
    // Three fits of the same data at two sizes cost one decode, so the decoded picture is kept
    // between calls.
    EXPECT_EQ(cache.decodes(), 1u);
    // A 20 by 10 picture already fits, and it is returned at its own size, not enlarged.
    EXPECT_EQ(cache.fitted(encode(small), QSize(300, 170)).size(), QSize(20, 10));
    // Data that cannot be decoded gives a null image instead of throwing.
    EXPECT_TRUE(cache.fitted("not base64!", QSize(300, 170)).isNull());
}

TEST_F(SlidesView, ThePresenterStepsClampsAndCloses) {
    open_titles({"A", "B", "C"});
    select(0);
    frame_->present();
    PresenterWindow* presenter = frame_->presenter();
    ASSERT_NE(presenter, nullptr);
    EXPECT_EQ(presenter->windowTitle(), "Kestrova Slides — Presenter");
    EXPECT_EQ(presenter->size(), QSize(1200, 720));
    // Trace: Left at index 0 stays at 0. Right gives 1, Space gives 2, and Right at the last slide
    // stays at 2.
    QTest::keyClick(presenter, Qt::Key_Left);
    EXPECT_EQ(presenter->index(), 0u);
    QTest::keyClick(presenter, Qt::Key_Right);
    QTest::keyClick(presenter, Qt::Key_Space);
    QTest::keyClick(presenter, Qt::Key_Right);
    EXPECT_EQ(presenter->index(), 2u);
    // Slides removed in the editor, and a new deck: the index follows.
    select(2);
    // Removing the third slide leaves two, so the presenter's index is clamped from 2 to 1.
    frame_->delete_slide();
    EXPECT_EQ(presenter->index(), 1u);
    // No discards the unsaved changes, so the new one-slide deck replaces them and the index drops
    // to 0.
    question_answer_ = Answer::No;
    ASSERT_TRUE(frame_->new_deck());
    EXPECT_EQ(presenter->index(), 0u);
    // The first frame comes 50 ms after opening; it shows the counter.
    EXPECT_TRUE(QTest::qWaitFor([&] { return presenter->drawing(); }, 5000));
    const QImage frame = presenter->grab().toImage();
    EXPECT_EQ(frame.pixelColor(10, 10).name(), "#000000");
    EXPECT_EQ(frame.pixelColor(40, 40).name(), "#111827");
    QTest::keyClick(presenter, Qt::Key_Escape);
    // processEvents alone does not run deferred deletes. Sending DeferredDelete destroys the
    // closed presenter, after which the frame reports none.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame_->presenter(), nullptr);
}

TEST_F(SlidesView, SaveAsExportAndTheProtectedOriginal) {
    frame_->title_entry()->setText("Plan");
    QTest::keyClick(frame_->title_entry(), Qt::Key_End);
    // Save As needs unsaved changes for this test, so the dirty flag is checked before going on.
    ASSERT_TRUE(dirty_);
    // The answer has no suffix. The ".kdeck" default suffix of the request produces plan.kdeck.
    save_answer_ = q(dir_ / "plan");
    ASSERT_TRUE(frame_->save_as());
    EXPECT_EQ(save_requests_.back().default_suffix, ".kdeck");
    EXPECT_EQ(read_deck(dir_ / "plan.kdeck").slide(0).title, "Plan");
    EXPECT_EQ(title_, "Slides — plan.kdeck");
    EXPECT_FALSE(dirty_);
    EXPECT_EQ(frame_->status_text(), "Saved plan.kdeck");

    save_answer_ = q(dir_ / "plan.pptx");
    ASSERT_TRUE(frame_->export_pptx());
    EXPECT_EQ(save_requests_.back().default_suffix, ".pptx");
    ASSERT_TRUE(fs::exists(dir_ / "plan.pptx"));
    // The exported file is now the current one, and protected.
    const std::string exported = slurp(dir_ / "plan.pptx");
    // After the export the .pptx is the current file. The frame refuses to overwrite it, and its
    // bytes stay unchanged.
    yes_no_answer_ = false;
    EXPECT_FALSE(frame_->save());
    EXPECT_EQ(shown_.back().title, "Original File Protected");
    EXPECT_EQ(slurp(dir_ / "plan.pptx"), exported);
    // Choosing the protected file itself in Save As is refused by the policy.
    save_answer_ = q(dir_ / "plan.pptx");
    EXPECT_FALSE(frame_->save_as());
    EXPECT_EQ(shown_.back().title, "Kestrova Slides");
    EXPECT_EQ(slurp(dir_ / "plan.pptx"), exported);
}

TEST_F(SlidesView, ALinkedDestinationIsWrittenInItsTargetsFormat) {
    // A link named .pptx that leads to a deck file: the deck is saved as a
    // deck, never filled with a package.
    frame_->title_entry()->setText("Linked");
    QTest::keyClick(frame_->title_entry(), Qt::Key_End);
    {
        // The brace scope closes the stream, so "old" is on disk before the link to it is created.
        std::ofstream(dir_ / "deck.kdeck") << "old";
    }
    fs::create_symlink(dir_ / "deck.kdeck", dir_ / "link.pptx");
    save_answer_ = q(dir_ / "link.pptx");
    ASSERT_TRUE(frame_->save_as());
    EXPECT_EQ(read_deck(dir_ / "deck.kdeck").slide(0).title, "Linked");
}

TEST_F(SlidesView, OpenFailuresKeepTheDeckAndAskFirst) {
    open_titles({"Kept"});
    // "slides" is a number, not a list, so the read fails. The loaded deck and the window title
    // stay as they were.
    put_file(dir_ / "broken.kdeck", "{\"slides\": 3}");
    EXPECT_FALSE(frame_->open_deck(dir_ / "broken.kdeck"));
    EXPECT_TRUE(shown_.back().text.startsWith("Could not open presentation.\n\n")) << shown_.back().text.toStdString();
    EXPECT_EQ(frame_->deck().slide(0).title, "Kept");
    EXPECT_EQ(title_, "Slides — deck.kdeck");

    // Unsaved changes: Cancel keeps everything.
    QTest::keyClicks(frame_->body_edit(), "x");
    question_answer_ = Answer::Cancel;
    EXPECT_FALSE(frame_->open_deck(dir_ / "deck.kdeck"));
    EXPECT_EQ(shown_.back().text, "Save presentation changes?");
    EXPECT_TRUE(dirty_);

    // The open dialog offers the four filters in order.
    // After the open, typing starts in the slide's title.
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    frame_->body_edit()->setFocus();
    question_answer_ = Answer::No;
    open_answer_ = q(dir_ / "deck.kdeck");
    // With no path, open_deck asks through the open dialog. The request lists four file types, and
    // the second is named PowerPoint/OpenDocument.
    ASSERT_TRUE(frame_->open_deck());
    ASSERT_EQ(open_requests_.back().types.size(), 4u);
    EXPECT_EQ(open_requests_.back().types[1].name, "PowerPoint/OpenDocument");
    EXPECT_EQ(QApplication::focusWidget(), frame_->title_entry());
}

TEST_F(SlidesView, RecoveryMakesAChangedDeckOnItsOriginalPath) {
    DeckModel deck;
    deck.slide(0).title = "Recovered";
    RecoveryRecord record;
    record.recovery_id = "3f1b2a4c-5d6e-4f70-8a9b-0c1d2e3f4a5b";
    record.module = "Slides";
    record.title = "x";
    record.original_path = (dir_ / "orig.kdeck").string();
    record.saved_at = "2026-01-01T00:00:00";
    record.payload = deck.to_dict();
    // A record for this module replaces the deck and leaves it dirty. The title uses the original
    // path's file name, and the session adopts the record's recovery id.
    frame_->recover_record(record);
    EXPECT_EQ(frame_->deck().slide(0).title, "Recovered");
    EXPECT_TRUE(dirty_);
    EXPECT_EQ(title_, "Slides — orig.kdeck");
    EXPECT_EQ(frame_->session().recovery_id(), record.recovery_id);
    // Another module's record is not taken.
    record.module = "Draw";
    deck.slide(0).title = "Other";
    record.payload = deck.to_dict();
    // A record from another module is ignored, and the deck keeps the recovered title.
    frame_->recover_record(record);
    EXPECT_EQ(frame_->deck().slide(0).title, "Recovered");
}

TEST_F(SlidesView, HeldTimersWriteNothingUntilResumedAndNothingAfterStop) {
    // While timers are suspended, even a flush writes no snapshot. After resume_timers, the same
    // pending change is written.
    frame_->suspend_timers();
    QTest::keyClicks(frame_->body_edit(), "a");
    frame_->flush_pending();
    EXPECT_EQ(recovery_files(), 0u);
    frame_->resume_timers();
    frame_->flush_pending();
    EXPECT_EQ(recovery_files(), 1u);

    frame_->session().delete_snapshot();
    // After stop_timers, resume_timers does not bring writing back, so the later edit leaves no
    // file.
    frame_->stop_timers();
    QTest::keyClicks(frame_->body_edit(), "b");
    frame_->resume_timers();
    frame_->flush_pending();
    EXPECT_EQ(recovery_files(), 0u);
}

TEST_F(SlidesView, ExportOfAnImportedDeckReadsBackInLibreOffice) {
    // The shell's command -v checks that both tools are on the PATH. The test is skipped, not
    // failed, when either is missing.
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed (scripts/setup installs them)";
    }
    fs::copy_file(fs::path(KESTROVA_TEST_DATA) / "pandoc.pptx", dir_ / "pandoc.pptx");
    ASSERT_TRUE(frame_->open_deck(dir_ / "pandoc.pptx"));
    ASSERT_EQ(frame_->deck().slides().size(), 3u);
    save_answer_ = q(dir_ / "out.pptx");
    ASSERT_TRUE(frame_->export_pptx());
    // HOME points at the temporary folder, so soffice keeps its profile there. The exported deck
    // is turned into a PDF and then into text, and the imported slides' titles and bodies must
    // appear in it.
    const std::string command = "cd '" + dir_.string() + "' && HOME='" + dir_.string() +
                                "' soffice --headless --convert-to pdf out.pptx >/dev/null 2>&1 && pdftotext out.pdf out.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = slurp(dir_ / "out.txt");
    for (const char* expected : {"Quarterly Review", "Revenue grew steadily", "Roadmap", "Ship the editor"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
}

TEST_F(SlidesView, PicturesAreReadBehindTheBusyDialogWithSnapshotsHeld) {
    // A small deck with no picture opens at once.
    open_titles({"Plain"});
    // A deck without pictures opens without the busy dialog.
    EXPECT_TRUE(busy_.empty());

    write_picture_deck(dir_ / "pictures.kdeck", "Pictured");
    ASSERT_TRUE(frame_->open_deck(dir_ / "pictures.kdeck"));
    // The deck holds a picture, so its read goes through one busy request named after the file.
    ASSERT_EQ(busy_, std::vector<std::string>{"Opening pictures.kdeck…"});
    EXPECT_EQ(frame_->deck().slide(0).title, "Pictured");
    EXPECT_FALSE(frame_->deck().slide(0).image_data.empty());
    EXPECT_EQ(title_, "Slides — pictures.kdeck");
    EXPECT_FALSE(frame_->session().snapshots_held());

    write_png(dir_ / "photo.png", Qt::red);
    open_answer_ = q(dir_ / "photo.png");
    frame_->add_image();
    ASSERT_EQ(busy_.size(), 2u);
    EXPECT_EQ(busy_.back(), "Adding photo.png…");
    const NormalizedImage expected = normalize_image_bytes(slurp(dir_ / "photo.png"));
    EXPECT_EQ(frame_->deck().slide(0).image_data, expected.image_data);
    EXPECT_TRUE(dirty_);

    // A file that is no picture fails on the worker and is reported here.
    put_file(dir_ / "fake.png", "not a picture");
    open_answer_ = q(dir_ / "fake.png");
    frame_->add_image();
    ASSERT_EQ(busy_.size(), 3u);
    ASSERT_FALSE(shown_.empty());
    EXPECT_TRUE(shown_.back().text.startsWith("Could not add the image.\n\n")) << shown_.back().text.toStdString();
    EXPECT_EQ(frame_->deck().slide(0).image_data, expected.image_data);
    // All three busy calls began with snapshots held, and each released them when it was done.
    EXPECT_EQ(held_during_work_, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(frame_->session().snapshots_held());
}

TEST_F(SlidesView, AFailedOrCancelledReadBehindTheBusyDialogKeepsTheDeck) {
    open_titles({"Kept"});
    struct Case {
        const char* name;
        std::string content;
        bool cancel;
    };
    write_picture_deck(dir_ / "good.kdeck", "Replacement");
    // The note's text makes the broken .kdeck take the busy path. The .pptx is not a package. The
    // good deck is cancelled, and a cancelled open shows no message.
    const std::vector<Case> cases = {
        // A picture's base64 marks the file as slow to read; it is broken all the same.
        {"broken.kdeck", "{\"slides\": 3, \"note\": \"iVBORw0KGgo\"}", false},
        {"broken.pptx", "not a package", false},
        {"good.kdeck", slurp(dir_ / "good.kdeck"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // good.kdeck is rewritten with its own bytes, so every case goes through the same
        // put_file-then-open path.
        put_file(dir_ / c.name, c.content);
        busy_.clear();
        shown_.clear();
        cancel_busy_ = c.cancel;
        EXPECT_FALSE(frame_->open_deck(dir_ / c.name));
        EXPECT_EQ(busy_.size(), 1u);
        if (c.cancel) {
            EXPECT_TRUE(shown_.empty());
        } else {
            ASSERT_FALSE(shown_.empty());
            EXPECT_TRUE(shown_.back().text.startsWith("Could not open presentation.\n\n"))
                << shown_.back().text.toStdString();
        }
        // Whether the open failed or was cancelled, the open deck, the title and the snapshot hold
        // are left as they were before.
        EXPECT_EQ(frame_->deck().slide(0).title, "Kept");
        EXPECT_EQ(title_, "Slides — deck.kdeck");
        EXPECT_FALSE(frame_->session().snapshots_held());
    }
}

}  // namespace
}  // namespace kestrova::slides
