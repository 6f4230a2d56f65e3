// The document session and the recovery offer on a real recovery folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/profile.h"
#include "data_boundary/boundary.h"
#include "data_boundary/write_gate.h"
#include "platform/platform.h"
#include "session/document_session.h"
#include "session/recovery_offer.h"
#include "support/temp_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class SessionTest : public kestrova::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        set_data_root_override(dir_ / "profile");
        // Owned by the fixture and lent to each session as a raw pointer, so it outlives every
        // session that session() builds.
        recent_ = std::make_unique<RecentFiles>();
    }
    void TearDown() override {
        // Reopens profile writes before the override is cleared, so a test that called
        // close_profile_writes cannot leave storage closed for the next one.
        testing::reopen_profile_writes();
        set_data_root_override({});
        TempDirTest::TearDown();
    }

    // The payload lambda reads text_ when a snapshot is taken, not when mark_changed is called, so
    // assigning text_ before a write decides what that write stores. Titles and statuses are
    // appended in call order, so back() is the latest.
    std::unique_ptr<DocumentSession> session(const std::string& module, DocumentSession::SnapshotMode mode) {
        auto s = std::make_unique<DocumentSession>(module, mode, RecoveryStore(), recent_.get());
        s->snapshot_payload = [this] { return json::Object{{"text", text_}}; };
        s->on_title_changed = [this](const std::string& title, bool dirty) { titles_.push_back({title, dirty}); };
        s->on_status = [this](const std::string& text) { statuses_.push_back(text); };
        return s;
    }

    // A fresh store on each call, so the listing shows what is on disk at that moment rather than
    // a cached view.
    std::vector<RecoveryRecord> snapshots() { return RecoveryStore().list(); }

    std::unique_ptr<RecentFiles> recent_;
    std::string text_ = "v0";
    std::vector<std::pair<std::string, bool>> titles_;
    std::vector<std::string> statuses_;
};

// In Coalesced mode, 1000 changes in a tight loop may cause at most two writes, and a flush at
// most one more. The single stored record then holds the last state, v1000, under this session's
// id and module.
TEST_F(SessionTest, ABurstOfChangesGivesAHandfulOfWritesAndTheLastState) {
    auto s = session("Sheets", DocumentSession::SnapshotMode::Coalesced);
    for (int i = 1; i <= 1000; ++i) {
        text_ = "v" + std::to_string(i);
        s->mark_changed();
    }
    // Only an upper bound is checked, because whether a write has already gone out depends on when
    // the coalescing interval ends.
    EXPECT_LE(s->snapshot_writes(), 2u);
    s->flush_snapshots();
    EXPECT_LE(s->snapshot_writes(), 3u);
    auto stored = snapshots();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].payload.find("text")->as_string(), "v1000");
    EXPECT_EQ(stored[0].recovery_id, s->recovery_id());
    EXPECT_EQ(stored[0].module, "Sheets");

    // Without a flush the trailing write comes by itself, with the latest state.
    const auto before = s->snapshot_writes();
    // No flush follows: qWaitFor spins the event loop for up to 5000 ms until the trailing write
    // stores late49. The 50 changes may add at most two writes.
    for (int i = 0; i < 50; ++i) {
        text_ = "late" + std::to_string(i);
        s->mark_changed();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return snapshots().at(0).payload.find("text")->as_string() == "late49"; }, 5000));
    EXPECT_LE(s->snapshot_writes() - before, 2u);
    // The title stays "Untitled Document" and dirty, since a recovery snapshot is not a save.
    EXPECT_EQ(titles_.back(), (std::pair<std::string, bool>{"Untitled Document", true}));
}

// A hold defers writes until the release. A stop made during a hold discards the pending change,
// so neither the release, a new mark_changed nor a flush writes it later.
TEST_F(SessionTest, HeldSnapshotsWaitForTheReleaseAndStoppedOnesAreDropped) {
    auto s = session("Draw", DocumentSession::SnapshotMode::Coalesced);
    s->hold_snapshots();
    text_ = "held";
    s->mark_changed();
    EXPECT_TRUE(s->dirty());
    s->release_snapshots();
    // The release alone sends the held write; the wait shows that it lands without a flush.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snapshots().empty(); }, 5000));
    s->flush_snapshots();
    EXPECT_EQ(snapshots().at(0).payload.find("text")->as_string(), "held");

    const auto before = s->snapshot_writes();
    s->hold_snapshots();
    text_ = "dropped";
    s->mark_changed();
    // Stop comes before release here: once stopped, the release does not bring the dropped change
    // back.
    s->stop_snapshots();
    s->release_snapshots();
    s->mark_changed();
    s->flush_snapshots();
    // An unchanged write count and the stored "held" show that "dropped" never reached disk.
    EXPECT_EQ(s->snapshot_writes(), before);
    EXPECT_EQ(snapshots().at(0).payload.find("text")->as_string(), "held");
}

// The hold and stop rules are checked in both snapshot modes. The store is cleared at the start of
// each pass, so the second mode starts with no records.
TEST_F(SessionTest, HeldSnapshotsWaitForTheResumeAndStoppedOnesNeverCome) {
    for (auto mode : {DocumentSession::SnapshotMode::Coalesced, DocumentSession::SnapshotMode::Periodic}) {
        RecoveryStore().clear();
        auto s = session("Sheets", mode);
        s->hold_snapshots();
        text_ = "held";
        s->mark_changed();
        // Even an explicit write request waits while held. processEvents lets any queued work run
        // before the check that nothing was written.
        s->write_snapshot_if_changed();
        QCoreApplication::processEvents();
        EXPECT_EQ(s->snapshot_writes(), 0u);
        EXPECT_TRUE(snapshots().empty());
        s->release_snapshots();
        s->write_snapshot_if_changed();
        s->flush_snapshots();
        ASSERT_EQ(snapshots().size(), 1u);
        EXPECT_EQ(snapshots()[0].payload.find("text")->as_string(), "held");

        // After a stop the session stays dirty, but no later write request, flush or release
        // replaces the stored "held".
        s->stop_snapshots();
        text_ = "after the stop";
        s->mark_changed();
        s->write_snapshot_if_changed();
        s->flush_snapshots();
        s->release_snapshots();
        EXPECT_EQ(snapshots()[0].payload.find("text")->as_string(), "held");
        EXPECT_TRUE(s->dirty());
    }
}

// In Periodic mode a request made before any change writes nothing, and mark_changed alone writes
// nothing even with a flush. Only write_snapshot_if_changed after a change stores a record.
TEST_F(SessionTest, PeriodicSnapshotsOnlyWhenChanged) {
    auto s = session("Writer", DocumentSession::SnapshotMode::Periodic);
    s->write_snapshot_if_changed();
    s->flush_snapshots();
    EXPECT_TRUE(snapshots().empty());
    s->mark_changed();
    s->flush_snapshots();
    EXPECT_TRUE(snapshots().empty()) << "the Writer writes from its own timer";
    s->write_snapshot_if_changed();
    s->flush_snapshots();
    EXPECT_EQ(snapshots().size(), 1u);
}

// on_snapshot_saved arrives through the event loop, hence the processEvents before each count. It
// is skipped when a save happens before delivery or when snapshot_check throws.
TEST_F(SessionTest, AWrittenSnapshotIsAnnouncedUnlessTheDocumentMovedOn) {
    auto s = session("Writer", DocumentSession::SnapshotMode::Periodic);
    int announced = 0;
    s->on_snapshot_saved = [&announced] { ++announced; };
    s->mark_changed();
    s->write_snapshot_if_changed();
    s->flush_snapshots();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 1);
    // Written, then saved before the news arrives: the news is stale.
    s->write_snapshot_if_changed();
    s->flush_snapshots();
    // saved() runs before processEvents, so the queued announcement is stale by the time it is
    // delivered and is dropped.
    s->saved(dir_ / "saved.kdoc");
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 1);
    // A refused snapshot is not announced.
    s->mark_changed();
    // A throwing snapshot_check refuses the payload: a status line reports it and no announcement
    // follows.
    s->snapshot_check = [](const json::Object&) { throw std::runtime_error("refused"); };
    s->write_snapshot_if_changed();
    s->flush_snapshots();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(statuses_.back(), "Recovery copy could not be updated");
}

// The first snapshot_check call blocks the writer thread mid-write. The 99 later requests must
// return at once and collapse into one pending state, so exactly two writes land: v1, then v100.
TEST_F(SessionTest, TheWriterThreadWritesTheLatestStateAndSavesWaitForIt) {
    auto s = session("Writer", DocumentSession::SnapshotMode::Periodic);
    // The first write is held inside the reader's check until released, so
    // the changes below are handed over while the writer is busy.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    // std::exchange makes only the first call block. The shared_future is captured by value, so
    // the lambda keeps its own handle.
    s->snapshot_check = [&, released](const json::Object&) {
        if (!std::exchange(first, false)) return;
        entered.set_value();
        released.wait_for(std::chrono::seconds(30));  // bounded only so a fault cannot hang the run
    };
    text_ = "v1";
    s->mark_changed();
    s->write_snapshot_if_changed();
    // Makes sure the writer is already inside the check before the loop, so every later request is
    // handed over while it is busy.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    for (int i = 2; i <= 100; ++i) {
        text_ = "v" + std::to_string(i);
        s->write_snapshot_if_changed();  // returns at once: the disk is the writer's business
    }
    // Still zero while the first write is blocked in the check: a write is counted only once it
    // finishes.
    EXPECT_EQ(s->snapshot_writes(), 0u);
    release.set_value();
    s->flush_snapshots();
    EXPECT_EQ(s->snapshot_writes(), 2u) << "the first state and the latest, nothing between";
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].payload.find("text")->as_string(), "v100");

    // A save writes the pending snapshot first, so a failed save leaves it current.
    s = session("Sheets", DocumentSession::SnapshotMode::Coalesced);
    text_ = "s1";
    s->mark_changed();
    text_ = "s2";
    s->mark_changed();  // within the interval: waits for the timer
    std::string on_disk;
    // The encoder runs inside write and reads the store. Finding s2 there shows that the pending
    // snapshot was written before the document bytes were produced.
    const fs::path book = s->write(dir_ / "book.ksheet", [&] {
        for (const auto& r : snapshots()) {
            if (r.recovery_id == s->recovery_id()) on_disk = r.payload.find("text")->as_string();
        }
        return std::string("{}");
    }, 0, false);
    EXPECT_EQ(on_disk, "s2");

    // A snapshot handed over just before the save never lands after its delete.
    text_ = "s3";
    s->mark_changed();
    s->write_snapshot_if_changed();
    // saved() comes right after s3 is handed over. After the flush, no record under this id
    // remains, so the in-flight write did not land after the delete.
    s->saved(book);
    s->flush_snapshots();
    for (const auto& r : snapshots()) EXPECT_NE(r.recovery_id, s->recovery_id());

    // An ending session still writes what it was handed.
    text_ = "s4";
    s->mark_changed();
    s->write_snapshot_if_changed();
    const std::string id = s->recovery_id();
    // Destroying the session must finish the write it was handed; the s4 record is found after
    // reset.
    s.reset();
    const auto stored = snapshots();
    const auto it = std::find_if(stored.begin(), stored.end(), [&](const RecoveryRecord& r) { return r.recovery_id == id; });
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->payload.find("text")->as_string(), "s4");
}

// A payload that snapshot_check rejects is not written. The previous good record stays and one
// status is reported; a later acceptable payload is written normally with no second status.
TEST_F(SessionTest, ASnapshotItsReaderWouldRefuseLeavesTheLastGoodOne) {
    auto s = session("Draw", DocumentSession::SnapshotMode::Periodic);
    s->snapshot_check = [](const json::Object& payload) {
        if (payload.find("text")->as_string() == "bad") throw std::invalid_argument("unreadable drawing");
    };
    text_ = "good";
    s->mark_changed();
    s->write_snapshot_if_changed();
    s->flush_snapshots();
    EXPECT_TRUE(statuses_.empty());

    text_ = "bad";
    s->write_snapshot_if_changed();
    // Reported through the event loop, with no flush asked for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !statuses_.empty(); }, 5000));
    s->flush_snapshots();
    EXPECT_EQ(statuses_, std::vector<std::string>{"Recovery copy could not be updated"});
    // Only completed writes are counted: "good" counts, "bad" does not.
    EXPECT_EQ(s->snapshot_writes(), 1u);
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].payload.find("text")->as_string(), "good");

    text_ = "better";
    s->write_snapshot_if_changed();
    s->flush_snapshots();
    EXPECT_EQ(snapshots().at(0).payload.find("text")->as_string(), "better");
    EXPECT_EQ(statuses_.size(), 1u);
}

// With profile writes closed, the write fails. The failure becomes a status line rather than an
// exception, and the session stays dirty.
TEST_F(SessionTest, ASnapshotThatCannotBeWrittenIsAStatusNote) {
    auto s = session("Draw", DocumentSession::SnapshotMode::Coalesced);
    close_profile_writes(dir_ / "profile");
    s->mark_changed();
    s->flush_snapshots();
    EXPECT_EQ(statuses_, std::vector<std::string>{"Recovery copy could not be updated"});
    EXPECT_TRUE(s->dirty());
}

TEST_F(SessionTest, OpenSaveAndNewFollowTheDocumentsLife) {
    auto s = session("Sheets", DocumentSession::SnapshotMode::Coalesced);
    const fs::path imported = dir_ / "data.xlsx";
    std::ofstream(imported) << "original";
    s->mark_changed();
    const std::string first_id = s->recovery_id();
    s->flush_snapshots();
    ASSERT_EQ(snapshots().size(), 1u);

    // Opening replaces the document. Its snapshot is deleted and a new recovery id is issued, and
    // the imported file becomes the protected source and heads the recent list.
    s->opened(imported);
    EXPECT_TRUE(snapshots().empty()) << "the replaced document's snapshot goes";
    EXPECT_NE(s->recovery_id(), first_id);
    EXPECT_EQ(s->protected_import_source(), imported);
    EXPECT_EQ(recent_->entries().at(0).path, imported.string());
    EXPECT_EQ(titles_.back(), (std::pair<std::string, bool>{"data.xlsx", false}));

    // The import cannot be overwritten, whatever the spelling.
    s->mark_changed();
    // dir_/./data.xlsx differs in spelling from the import path but names the same file. The write
    // must still throw and leave the original bytes.
    EXPECT_THROW(s->write(dir_ / "." / "data.xlsx", [] { return std::string("new"); }, 0, true),
                 ImportedSourceProtectionError);
    EXPECT_EQ(slurp(imported), "original");

    // Saving natively clears the protection and the snapshot, keeps the identifier.
    const std::string id = s->recovery_id();
    // write returns the final path and saved() records it as two separate steps, which is why
    // saved() is given write's result.
    const fs::path saved = s->write(dir_ / "book.ksheet", [] { return std::string("{}"); }, 0, true);
    s->saved(saved);
    EXPECT_EQ(slurp(dir_ / "book.ksheet"), "{}");
    EXPECT_FALSE(s->protected_import_source());
    EXPECT_FALSE(s->dirty());
    EXPECT_EQ(s->recovery_id(), id);
    EXPECT_TRUE(snapshots().empty());

    // Saved as XLSX, the document is protected again through its path.
    s->saved(s->write(dir_ / "copy.xlsx", [] { return std::string("x"); }, 0, false));
    EXPECT_EQ(s->protected_import_source(), dir_ / "copy.xlsx");

    s->mark_changed();
    // start_new drops the snapshot and clears the path and dirty flag, even though the document
    // had just been changed.
    s->start_new();
    EXPECT_TRUE(snapshots().empty());
    EXPECT_FALSE(s->current_path());
    EXPECT_FALSE(s->dirty());
}

// Both save routes, bytes encoded first or a producer writing a temp file, must refuse output over
// the 100-byte limit with DocumentTooLargeError. The old target must be kept, no temporary file
// left behind, and exactly 100 bytes accepted.
TEST_F(SessionTest, ADocumentItsReaderWouldRefuseIsNeverWritten) {
    auto s = session("Writer", DocumentSession::SnapshotMode::Periodic);
    const fs::path target = dir_ / "a.kdoc";
    // The two ways a view saves: bytes encoded first, or a writer that
    // produces the file at a path.
    using Save = std::function<fs::path(const std::string&)>;
    const std::vector<std::pair<std::string, Save>> saves = {
        {"encoded", [&](const std::string& bytes) { return s->write(target, [&] { return bytes; }, 100, false); }},
        {"written at a path",
         [&](const std::string& bytes) {
             return s->write_with(
                 target, [&](const fs::path& temp) { std::ofstream(temp, std::ios::binary | std::ios::trunc) << bytes; },
                 100, false);
         }},
    };
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        // Resets the target each pass, so the check after the refusal concerns this pass only.
        std::ofstream(target) << "old";
        try {
            // 101 bytes is one over the limit given as write's third argument.
            save(std::string(101, 'x'));
            ADD_FAILURE() << "wrote an unreadable document";
        } catch (const DocumentTooLargeError& e) {
            EXPECT_STREQ(e.what(),
                         "The document is too large to save: its file would exceed the 100-byte limit that Kestrova reads back.");
        }
        EXPECT_EQ(slurp(target), "old");
        // Looks for names starting with ".a.", the temporary siblings of a.kdoc, which must not
        // survive a refusal.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".a.")) << "left behind: " << entry.path();
        }
        // 100 bytes, exactly at the limit, is written and the target path is returned.
        EXPECT_EQ(save(std::string(100, 'y')), target);
        EXPECT_EQ(slurp(target), std::string(100, 'y'));
    }
}

// Profile writes are closed after the file is written. saved() must still set the path and clear
// dirty, reporting the recent-list or recovery failure only as a status; opened() behaves the same
// way.
TEST_F(SessionTest, BookkeepingFailuresDoNotUndoASaveOrAnOpen) {
    auto s = session("Slides", DocumentSession::SnapshotMode::Coalesced);
    s->mark_changed();
    const fs::path deck = s->write(dir_ / "deck.kdeck", [] { return std::string("{}"); }, 0, false);
    close_profile_writes(dir_ / "profile");
    s->saved(deck);
    EXPECT_EQ(s->current_path(), deck);
    EXPECT_FALSE(s->dirty());
    EXPECT_EQ(statuses_, std::vector<std::string>{"Saved; the recent-files list or recovery copy could not be updated"});

    // An open says what it did.
    statuses_.clear();
    const fs::path other = dir_ / "other.kdeck";
    std::ofstream(other) << "{}";
    s->opened(other);
    EXPECT_EQ(s->current_path(), other);
    EXPECT_EQ(titles_.back(), (std::pair<std::string, bool>{"other.kdeck", false}));
    EXPECT_EQ(statuses_, std::vector<std::string>{"Opened; the recent-files list could not be updated"});
}

// recovered adopts the record's id and marks the document dirty. Because original_path names an
// .rtf file, that file is protected and its name becomes the title.
TEST_F(SessionTest, ARecoveredDocumentKeepsItsSnapshotAndProtection) {
    auto s = session("Writer", DocumentSession::SnapshotMode::Periodic);
    RecoveryRecord record;
    record.recovery_id = new_uuid();
    record.module = "Writer";
    record.original_path = (dir_ / "a.rtf").string();
    record.saved_at = "2025-01-02T03:04:05";
    s->recovered(record);
    EXPECT_EQ(s->recovery_id(), record.recovery_id);
    EXPECT_TRUE(s->dirty());
    EXPECT_EQ(s->protected_import_source(), dir_ / "a.rtf");
    EXPECT_EQ(titles_.back(), (std::pair<std::string, bool>{"a.rtf", true}));
}

// new_uuid gives 36-character text with '4' at index 14 and one of 8, 9, a or b at index 19. The
// result passes RecoveryStore::validate_id unchanged, and two calls differ.
TEST(NewUuid, IsVersionFourText) {
    const std::string id = new_uuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    EXPECT_EQ(RecoveryStore::validate_id(id), id);
    EXPECT_NE(new_uuid(), id);
}

class RecoveryOfferTest : public SessionTest {
protected:
    // Saves a record with only id, module and saved_at set, straight into the store, bypassing any
    // session.
    RecoveryRecord stored(const std::string& id, const std::string& module, const std::string& saved_at) {
        RecoveryRecord record;
        record.recovery_id = id;
        record.module = module;
        record.saved_at = saved_at;
        RecoveryStore().save(record);
        return record;
    }

    // Answers in order; records the questions, warnings and recoveries.
    RecoveryOfferHooks hooks(std::vector<RecoveryAnswer> answers) {
        answers_ = std::move(answers);
        RecoveryOfferHooks h;
        // Tasks counts as unrecoverable, so its records are passed over without a question.
        h.can_recover = [](const std::string& module) { return module != "Tasks"; };
        h.ask = [this](const std::string& question) {
            questions_.push_back(question);
            const RecoveryAnswer a = answers_.front();
            answers_.erase(answers_.begin());
            return a;
        };
        h.warn = [this](const std::string& warning) { warnings_.push_back(warning); };
        h.recover = [this](const RecoveryRecord& record) {
            // Notes records make recovery throw UnsupportedSchemaVersion, which drives the warning
            // path.
            if (record.module == "Notes") throw UnsupportedSchemaVersion(2, 1);
            recovered_.push_back(record.recovery_id);
        };
        return h;
    }

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& r : snapshots()) out.push_back(r.recovery_id);
        return out;
    }

    std::vector<RecoveryAnswer> answers_;
    std::vector<std::string> questions_;
    std::vector<std::string> warnings_;
    std::vector<std::string> recovered_;
};

// Records are asked about newest saved_at first: c, b, a. A single Cancel on the first question
// keeps all three. Then No discards c, Yes recovers b but keeps its record, and Cancel keeps a.
TEST_F(RecoveryOfferTest, AnswersDecideWhatStays) {
    stored("c", "Writer", "2025-01-03T00:00:00");
    stored("b", "Sheets", "2025-01-02T00:00:00");
    stored("a", "Draw", "2025-01-01T00:00:00");

    offer_recovery(RecoveryStore(), hooks({RecoveryAnswer::Cancel}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(questions_.at(0),
              "An unsaved Writer recovery copy from 2025-01-03 00:00:00 was found.\n\nYes: recover it now\n"
              "No: discard this recovery copy\nCancel: keep it for later");

    questions_.clear();
    offer_recovery(RecoveryStore(), hooks({RecoveryAnswer::No, RecoveryAnswer::Yes, RecoveryAnswer::Cancel}));
    EXPECT_EQ(questions_.size(), 3u);
    EXPECT_EQ(recovered_, std::vector<std::string>{"b"});
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"})) << "a recovered snapshot stays until its document is saved";
    EXPECT_TRUE(warnings_.empty());
}

// Notes is asked first, its recovery throws, and a warning is given while its record is kept.
// Tasks is skipped without a question and Writer is recovered; all three records remain.
TEST_F(RecoveryOfferTest, FailuresWarnAndTheOfferGoesOn) {
    stored("n", "Notes", "2025-01-03T00:00:00");
    stored("t", "Tasks", "2025-01-02T00:00:00");
    stored("w", "Writer", "2025-01-01T00:00:00");
    offer_recovery(RecoveryStore(), hooks({RecoveryAnswer::Yes, RecoveryAnswer::Yes}));
    EXPECT_EQ(questions_.size(), 2u) << "a module without recovery is skipped without a question";
    EXPECT_EQ(warnings_, std::vector<std::string>{"Kestrova could not recover this Notes copy. It has been kept for later review."});
    EXPECT_EQ(recovered_, std::vector<std::string>{"w"});
    EXPECT_EQ(ids(), (std::vector<std::string>{"n", "t", "w"}));

    // A snapshot that cannot be deleted is reported and kept.
    questions_.clear();
    warnings_.clear();
    // With writes closed, answering No cannot delete the record. A warning is given, the record is
    // kept, and the offer moves on to the next question.
    close_profile_writes(dir_ / "profile");
    offer_recovery(RecoveryStore(), hooks({RecoveryAnswer::No, RecoveryAnswer::Cancel}));
    EXPECT_EQ(warnings_, std::vector<std::string>{"The recovery copy could not be discarded safely."});
    EXPECT_EQ(ids().size(), 3u);
}

// With no records, nothing is asked and the profile folder is not created. A Recovery folder that
// is a symlink makes the listing throw invalid_argument, which offer_recovery passes on.
TEST_F(RecoveryOfferTest, NothingToOfferCreatesNothing) {
    offer_recovery(RecoveryStore(), hooks({}));
    EXPECT_TRUE(questions_.empty());
    EXPECT_FALSE(fs::exists(dir_ / "profile"));
    // A listing failure is not swallowed: the shell's guard reports it.
    fs::create_directories(dir_ / "real");
    fs::create_directories(dir_ / "profile");
    fs::create_directory_symlink(dir_ / "real", dir_ / "profile" / "Recovery");
    EXPECT_THROW(offer_recovery(RecoveryStore(), hooks({})), std::invalid_argument);
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// The builder runs when the change is marked and returns work that runs on the writer thread.
// Copying text_ into the closure fixes the state at that moment, so "later", set before the flush,
// is never seen.
TEST_F(SessionTest, APayloadMakerRunsOnTheWriterThread) {
    auto s = session("Sheets", DocumentSession::SnapshotMode::Coalesced);
    std::thread::id made_on;
    s->snapshot_payload_builder = [&] {
        const std::string text = text_;  // the state as it is now, owned by the work
        return std::function<json::Object()>([&made_on, text] {
            made_on = std::this_thread::get_id();
            return json::Object{{"text", text}};
        });
    };
    text_ = "made";
    s->mark_changed();
    text_ = "later";
    s->flush_snapshots();
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].payload.find("text")->as_string(), "made");
    EXPECT_NE(made_on, std::this_thread::get_id());
    EXPECT_NE(made_on, std::thread::id());
}

}  // namespace
}  // namespace kestrova
