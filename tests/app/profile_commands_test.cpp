// The backup and restore commands of the shell: what they ask, which views
// they hold or stop, what they say for each outcome, and a whole round trip
// from the menu that ends the event loop.

#include <QTest>
#include <QTimer>

#include "app/profile_commands.h"
#include "backup_service/backup_service.h"
#include "data_boundary/sha256.h"
#include "shell_fixture.h"
#include "ui/dialogs.h"

namespace kestrova_test {
namespace {

using kestrova::BackupProgress;
using kestrova::BackupRestoreStateError;

// Reads the whole file as raw bytes; if the file cannot be opened, the stream reads nothing and
// the result is an empty string.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A view whose timer writes a recovery snapshot into the profile, as the
// Writer's autosave and Notes' delayed save do, and which honours the
// contract's timer control.
class SnapshottingView : public RecordingView {
public:
    using RecordingView::RecordingView;
    // Arms the single-shot timer for a minute, long enough that it never fires by itself within
    // the test; the last test checks that the restore leaves it inactive.
    void start_editing() { timer_.start(60000); }
    QTimer& timer() { return timer_; }
    // What the timer runs when it fires.
    void write_snapshot() {
        kestrova::RecoveryRecord record;
        record.recovery_id = "0b7c6a1e-2f43-4a8e-9d7f-1e2b3c4d5e6f";
        record.module = module_name();
        record.title = "Untitled";
        record.saved_at = "2026-12-14T10:00:00";
        try {
            kestrova::RecoveryStore().save(record);
        } catch (const std::exception&) {
            // A view reports a failed snapshot in its status line.
        }
    }
    // Remembers whether the timer was running before stopping it, so that resume restarts only a
    // timer that was actually held.
    void suspend_timers() override {
        RecordingView::suspend_timers();
        held_ = timer_.isActive();
        timer_.stop();
    }
    // Restarts only a held timer, and only if stop_timers has not run; clearing held_ makes a
    // second resume do nothing. For the restore order suspend, stop, resume: held_ becomes true,
    // stopped_ becomes true, and nothing restarts.
    void resume_timers() override {
        RecordingView::resume_timers();
        if (held_ && !stopped_) timer_.start(60000);
        held_ = false;
    }
    // Permanent: stopped_ is never cleared, so no later resume can re-arm the timer.
    void stop_timers() override {
        RecordingView::stop_timers();
        stopped_ = true;
        timer_.stop();
    }

private:
    // Parented to the view, so the timer is destroyed along with it.
    QTimer timer_{this};
    bool held_ = false;
    bool stopped_ = false;

public:
    SnapshottingView(const std::string& module, ModuleViewInputs inputs, QWidget* parent, ViewSetup setup, Log* log)
        : RecordingView(module, std::move(inputs), parent, setup, log) {
        // Single-shot, with timeout wired to write_snapshot, so a timer that fires writes one
        // snapshot.
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { write_snapshot(); });
    }
};

class ProfileCommandsTest : public ShellTest {
protected:
    // Swaps the four dialog handlers for recorders. The message handler also logs "message" into
    // the same log the views write to, so the tests can check when the message came relative to
    // the view calls.
    void SetUp() override {
        ShellTest::SetUp();
        previous_message_ = kestrova::set_message_handler(
            [this](MessageKind kind, QWidget*, const QString& title, const QString& text) {
                shown.push_back({kind, title, text});
                log.push_back("message");
            });
        previous_yes_no_ = kestrova::set_yes_no_handler([this](QWidget*, const QString& title, const QString& text) {
            questions.push_back(title + "|" + text);
            // A false answer makes every restore attempt stop right after this question.
            return answer_yes;
        });
        previous_save_ = kestrova::set_save_file_handler(
            [this](QWidget*, const kestrova::FileRequest& request) -> std::optional<QString> {
                requests.push_back(request);
                // A nullopt choice acts as a cancelled dialog.
                return chosen;
            });
        previous_open_ = kestrova::set_open_file_handler(
            [this](QWidget*, const kestrova::FileRequest& request) -> std::optional<QString> {
                requests.push_back(request);
                return chosen;
            });
    }
    // The previous handlers are put back before the base teardown, so later tests see the normal
    // dialogs again.
    void TearDown() override {
        kestrova::set_message_handler(std::move(previous_message_));
        kestrova::set_yes_no_handler(std::move(previous_yes_no_));
        kestrova::set_save_file_handler(std::move(previous_save_));
        kestrova::set_open_file_handler(std::move(previous_open_));
        ShellTest::TearDown();
    }
    // The busy work runs at once, logged between "busy" and "done".
    kestrova::BusyHandler run_busy_inline() {
        return kestrova::set_busy_handler([this](QWidget*, const kestrova::BusyRequest& request,
                                                  const std::function<void()>& work) {
            busy_titles.push_back(request.title);
            log.push_back("busy");
            work();
            log.push_back("done");
            return kestrova::BusyOutcome::Finished;
        });
    }
    // Looks up the File menu entry by its visible text; trigger() runs the command synchronously.
    void trigger(const char* entry) { menu_action(QStringLiteral("File"), QString::fromUtf8(entry))->trigger(); }
    // Returns the entries after the first occurrence of marker, or an empty list when the marker
    // never appears.
    std::vector<std::string> entries_after(const std::string& marker) const {
        const auto it = std::find(log.begin(), log.end(), marker);
        return it == log.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, log.end());
    }
    // Builds "<Module>.<operation>" for all eight modules in the order the tests expect views to
    // be called.
    static Log each(const std::string& operation) {
        Log out;
        for (const char* m : {"Writer", "Sheets", "Slides", "Notes", "Draw", "Tasks", "Calendar", "Contacts"}) {
            out.push_back(std::string(m) + "." + operation);
        }
        return out;
    }

    // What both file dialogs return; reset it to simulate a cancel.
    std::optional<QString> chosen;
    bool answer_yes = true;
    std::vector<QString> questions;
    std::vector<kestrova::FileRequest> requests;
    std::vector<QString> busy_titles;

private:
    kestrova::MessageHandler previous_message_;
    kestrova::YesNoHandler previous_yes_no_;
    kestrova::FileHandler previous_save_;
    kestrova::FileHandler previous_open_;
};

TEST(ProfileCommandTexts, BackupCreated) {
    kestrova::BackupCreateResult result;
    result.verification.files = 7;
    result.sha256 = "ABC123";
    const QString base = QStringLiteral("Verified backup created.\n\nFiles: 7\nSHA-256: ABC123");
    // The warning is trimmed before use: empty and whitespace-only warnings give the same text,
    // while a real warning is appended after "Important:" with its surrounding whitespace removed.
    for (const auto& [warning, expected] : std::vector<std::pair<std::string, QString>>{
             {"", base},
             {"  \n\t ", base},
             {" The flush failed. \n", base + QStringLiteral("\n\nImportant: The flush failed.")}}) {
        result.durability_warning = warning;
        EXPECT_EQ(kestrova::backup_created_text(result), expected) << warning;
    }
}

TEST(ProfileCommandTexts, RestoreSucceeded) {
    kestrova::RestoreResult result;
    result.verification.files = 3;
    const QString base = QStringLiteral("Backup restored and verified.\n\nFiles: 3\nKestrova will now close.");
    EXPECT_EQ(kestrova::restore_succeeded_text(result), base);
    result.cleanup_warning = "A staging folder stayed.";
    // A cleanup warning is appended after the closing line; the success text still ends the
    // session.
    EXPECT_EQ(kestrova::restore_succeeded_text(result),
              base + QStringLiteral("\n\nThe restore succeeded, but Kestrova retained a safety copy or cleanup "
                                    "item:\nA staging folder stayed."));
}

TEST(ProfileCommandTexts, RestoreFailureByProfileState) {
    const QString head = QStringLiteral("The backup was rejected or could not be restored safely.\n\n");
    const QString closing = QStringLiteral("\n\nKestrova will now close.");
    const QString active = QStringLiteral("The previous Kestrova profile is active and was not replaced.");
    const QString kept =
        QStringLiteral("The previous Kestrova profile is preserved in a recovery directory and was not deleted.");
    const QString review = QStringLiteral("Kestrova preserved all recoverable restore data for manual review.");
    struct Case {
        std::string state;
        std::optional<std::string> rollback;
        QString text;
        bool ends;
    };
    // Only previous_profile_retained shows the rollback path; a path given with
    // previous_profile_active is ignored. Retained, unknown, empty and unrecognised states end the
    // session and add the closing line, while the other states leave the suite running.
    const std::vector<Case> cases = {
        {"profile_unchanged", std::nullopt, head + active, false},
        {"previous_profile_active", "/tmp/r", head + active, false},
        {"previous_profile_retained", "/tmp/.p.rollback-1", head + kept + "\n\nRecovery location: /tmp/.p.rollback-1" + closing, true},
        {"previous_profile_retained", std::nullopt, head + kept + closing, true},
        {"no_previous_profile", std::nullopt, head + QStringLiteral("No new profile was committed."), false},
        {"unknown", "/tmp/x", head + review + closing, true},
        {"", std::nullopt, head + review + closing, true},
        {"something_else", std::nullopt, head + review + closing, true},
    };
    for (const Case& c : cases) {
        const kestrova::RestoreFailureReport report =
            kestrova::restore_failure_report(BackupRestoreStateError("detail", c.state, c.rollback));
        EXPECT_EQ(report.text, c.text) << c.state;
        EXPECT_EQ(report.ends_session, c.ends) << c.state;
    }
}

TEST(ProfileCommandTexts, Progress) {
    using Stage = BackupProgress::Stage;
    struct Case {
        BackupProgress progress;
        QString text;
        std::optional<double> fraction;
    };
    // The braces hold stage, files done, files total, bytes done and bytes total, as the expected
    // texts show. The fraction is bytes done over total bytes (512 of 2048 gives 0.25) and nullopt
    // when the total is zero. Sizes use 1024-based units (3 << 20 is "3.0 MB"), and the file count
    // is left out when both counts are zero.
    const std::vector<Case> cases = {
        {{Stage::Reading, 3, 0, 2048, 0}, QStringLiteral("Reading the profile: 3 files, 2.0 kB"), std::nullopt},
        {{Stage::Writing, 1, 4, 512, 2048}, QStringLiteral("Writing the backup: 1 of 4 files, 512 bytes of 2.0 kB"), 0.25},
        {{Stage::Copying, 0, 0, 3 << 20, 6 << 20}, QStringLiteral("Copying the backup: 3.0 MB of 6.0 MB"), 0.5},
        {{Stage::Extracting, 2, 2, 10, 10}, QStringLiteral("Restoring files: 2 of 2 files, 10 bytes of 10 bytes"), 1.0},
        {{Stage::Verifying, 0, 0, 0, 0}, QStringLiteral("Verifying…"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kestrova::backup_progress_text(c.progress), c.text);
        EXPECT_EQ(kestrova::backup_progress_fraction(c.progress), c.fraction) << c.text.toStdString();
    }
}

TEST_F(ProfileCommandsTest, CreatingSavesNotesFlushesEveryViewAndHoldsTheirTimers) {
    // A single profile file, which is why the message later reports Files: 1.
    write_profile_file("settings.json", R"({"schema_version": 1})");
    start();
    const fs::path destination = docs() / "profile.kbackup";
    // The dialog returns a path without a suffix, and the default suffix adds .kbackup, so the
    // file lands at destination.
    chosen = QString::fromStdString((docs() / "profile").string());  // the suffix comes from the dialog's default
    const kestrova::BusyHandler previous = run_busy_inline();
    log.clear();
    trigger("Create Profile Backup...");
    kestrova::set_busy_handler(previous);

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, QStringLiteral("Create Kestrova Profile Backup"));
    EXPECT_EQ(requests[0].default_suffix, QStringLiteral(".kbackup"));
    EXPECT_EQ(kestrova::file_dialog_filter(requests[0].types),
              QStringLiteral("Kestrova backup (*.kbackup);;ZIP archive (*.zip)"));
    // Expected order: Notes saves first, then every view is flushed, then every view's timers are
    // held across the busy work and released before the message.
    Log expected = {"Notes.save_now"};
    for (const Log& part : {each("flush"), each("suspend"), Log{"busy", "done"}, each("resume"), Log{"message"}}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(log, expected);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Information);
    // The hash shown must match the file actually written.
    EXPECT_EQ(shown[0].text, QStringLiteral("Verified backup created.\n\nFiles: 1\nSHA-256: ") +
                                 QString::fromStdString(kestrova::sha256_file(destination)));

    // Cancelled: nothing happens at all.
    chosen.reset();
    log.clear();
    trigger("Create Profile Backup...");
    // A cancelled save dialog reaches no view, no busy dialog and no message.
    EXPECT_TRUE(log.empty());
}

TEST_F(ProfileCommandsTest, ARefusedBackupSaysTheProfileWasNotChanged) {
    setups["Notes"].throw_on_save_now = true;  // ignored
    start();
    // A destination inside the profile itself is refused.
    chosen = QString::fromStdString((kestrova::data_root() / "inside.kbackup").string());
    const kestrova::BusyHandler previous = run_busy_inline();
    trigger("Create Profile Backup...");
    kestrova::set_busy_handler(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text,
              QStringLiteral("Kestrova could not create a verified backup. The existing profile was not changed."));
    // Even on refusal, Writer's timers are released exactly once.
    EXPECT_EQ(count("Writer.resume"), 1);
}

TEST_F(ProfileCommandsTest, RestoreAsksFirstAndTheDocumentViewsAsAtClosing) {
    setups["Slides"].confirm_answer = false;
    start();
    chosen = QString::fromStdString(make_file("old.kbackup").string());
    const kestrova::BusyHandler previous = run_busy_inline();
    answer_yes = false;
    // A No answer to the warning stops everything before any view is asked to confirm.
    trigger("Restore Profile Backup...");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, QStringLiteral("Restore Kestrova Profile Backup"));
    EXPECT_EQ(kestrova::file_dialog_filter(requests[0].types),
              QStringLiteral("Kestrova backup (*.kbackup *.zip);;All files (*.*)"));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], QStringLiteral("Kestrova Suite|Kestrova will fully validate this backup in a staging "
                                           "directory before replacing the local profile.\n\nAfter a successful "
                                           "restore, Kestrova will close so the restored data cannot be overwritten "
                                           "by the current session. Continue?"));
    EXPECT_EQ(count("Writer.confirm"), 0);

    // Yes, but Slides keeps its unsaved changes: Draw is not asked, nothing runs.
    answer_yes = true;
    trigger("Restore Profile Backup...");
    kestrova::set_busy_handler(previous);
    // Views are asked in order and the first refusal stops the asking; entries_after skips what
    // the views logged while they were being built at start-up.
    EXPECT_EQ(entries_after("build:Contacts"), (Log{"Writer.confirm", "Sheets.confirm", "Slides.confirm"}));
    EXPECT_TRUE(busy_titles.empty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(ProfileCommandsTest, ARejectedBackupLeavesTheSuiteRunningOnItsProfile) {
    write_profile_file("settings.json", R"({"schema_version": 1})");
    start();
    // The file content is not an archive, so the restore must reject it.
    chosen = QString::fromStdString(make_file("damaged.kbackup", "not an archive").string());
    const kestrova::BusyHandler previous = run_busy_inline();
    trigger("Restore Profile Backup...");
    kestrova::set_busy_handler(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text, QStringLiteral("The backup was rejected or could not be restored safely.\n\nThe previous "
                                            "Kestrova profile is active and was not replaced."));
    EXPECT_EQ(busy_titles, std::vector<QString>{QStringLiteral("Restore Kestrova Profile Backup")});
    // The session keeps running: no quit, no stopped views, each held timer released once, and the
    // profile still open to writes.
    EXPECT_EQ(count("quit"), 0);
    EXPECT_EQ(count("Writer.stop"), 0);
    EXPECT_EQ(count("Writer.resume"), 1);
    EXPECT_FALSE(kestrova::profile_writes_closed());
}

// A restore that cannot tell what became of the profile leaves a session
// whose profile may not be the one it loaded: it ends as after a success.
TEST_F(ProfileCommandsTest, ARestoreOfUnknownOutcomeEndsTheSession) {
    start();
    // A staging leftover that is a link: the restore stops for manual review.
    const fs::path profile = kestrova::data_root();
    fs::create_directories(docs() / "elsewhere");
    // The link is named like a restore staging folder beside the profile, which the restore cannot
    // account for.
    fs::create_directory_symlink(docs() / "elsewhere", profile.parent_path() / ("." + profile.filename().string() +
                                                                               ".restore-staging-" + std::string(32, 'c')));
    chosen = QString::fromStdString(make_file("any.kbackup").string());
    const kestrova::BusyHandler previous = run_busy_inline();
    log.clear();
    trigger("Restore Profile Backup...");
    kestrova::set_busy_handler(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text, QStringLiteral("The backup was rejected or could not be restored safely.\n\nKestrova "
                                            "preserved all recoverable restore data for manual review.\n\nKestrova "
                                            "will now close."));
    // Only these four views are asked to confirm. Unlike a rejection, every view is stopped before
    // its timers are released, and quit follows the message.
    Log expected = {"Writer.confirm", "Sheets.confirm", "Slides.confirm", "Draw.confirm"};
    for (const Log& part : {each("suspend"), Log{"busy", "done"}, each("stop"), each("resume"), Log{"message", "quit"}}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(log, expected);
    // After an outcome that ends the session, any write to the profile raises
    // ProfileWritesClosedError.
    EXPECT_THROW(kestrova::require_profile_writable(kestrova::settings_file()), kestrova::ProfileWritesClosedError);
    // Nothing of the session starts again: no update check either.
    app->check_for_updates_now();
    EXPECT_FALSE(app->update_check_in_flight());
}

// From the menu: a backup, a changed setting, the restore on the real busy
// dialog. The event loop ends with 0, no view is asked or saved after the
// restore, the settings are the archived ones, and a view's timer that fires
// afterwards writes nothing.
TEST_F(ProfileCommandsTest, ARestoreFromTheMenuEndsTheSessionWithTheArchivedProfile) {
    const std::string archived = R"({"schema_version": 1, "autosave_seconds": 45})";
    write_profile_file("settings.json", archived);
    // Quit ends the event loop with 0. Every view is a SnapshottingView, so timers that outlive
    // the restore can be observed.
    customize = [this](KestrovaApp::Options& options) {
        options.hooks.quit = [this] {
            log.push_back("quit");
            QCoreApplication::exit(0);
        };
        options.make_view = [this](const std::string& module, ModuleViewInputs inputs, QWidget* parent) {
            return new SnapshottingView(module, std::move(inputs), parent, setups[module], &log);
        };
    };
    KestrovaApp& shell = start();
    shell.show();
    auto* writer = dynamic_cast<SnapshottingView*>(shell.view("Writer"));
    ASSERT_NE(writer, nullptr);
    const fs::path backup = docs() / "profile.kbackup";
    chosen = QString::fromStdString(backup.string());
    // The backup captures the archived settings; the change below happens after it, so a
    // successful restore must bring the earlier content back.
    trigger("Create Profile Backup...");
    ASSERT_TRUE(fs::is_regular_file(backup));
    write_profile_file("settings.json", R"({"schema_version": 1, "autosave_seconds": 600})");
    // Arms Writer's timer, as an edit would, so the restore has a running timer to hold and then
    // stop.
    writer->start_editing();

    shown.clear();
    log.clear();
    // Queued to run inside exec(), where the real busy dialog and the quit hook's exit act on a
    // running event loop.
    QTimer::singleShot(0, &shell, [this] { trigger("Restore Profile Backup..."); });
    // Fails the test instead of hanging it when the restore does not end the loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(60000);
    // Returns 0 from the quit hook, or 7 if the watchdog ended the loop.
    const int code = QCoreApplication::exec();
    watchdog.stop();

    EXPECT_EQ(code, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Backup restored and verified.\n\nFiles: 1\nKestrova will now close."));
    EXPECT_EQ(slurp(kestrova::settings_file()), archived);
    // Asked before the restore; afterwards only stopped, then told, then ended.
    Log expected = {"Writer.confirm", "Sheets.confirm", "Slides.confirm", "Draw.confirm"};
    // No "busy" or "done" entries, because the real busy dialog logs nothing.
    for (const Log& part : {each("suspend"), each("stop"), each("resume"), Log{"message", "quit"}}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    // The recovery offer, due while the restore ran, waited for it and then
    // did nothing in the ended session.
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(shell.isVisible());
    // stop_timers left the timer inactive, so the resume that followed did not re-arm it.
    EXPECT_FALSE(writer->timer().isActive());
    writer->write_snapshot();
    // With the profile closed to writes, the snapshot's save fails silently and the recovery
    // folder is never created.
    EXPECT_FALSE(fs::exists(kestrova::recovery_root()));
    EXPECT_EQ(slurp(kestrova::settings_file()), archived);
}

}  // namespace
}  // namespace kestrova_test
