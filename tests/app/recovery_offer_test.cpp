// The recovery offer at start-up, driven offscreen through the shell.

#include <deque>

#include "app/shell_hooks.h"
#include "shell_fixture.h"

namespace kestrova_test {
namespace {

using kestrova::Answer;
using kestrova::RecoveryRecord;
using kestrova::RecoveryStore;
using kestrova::ViewOperation;

class RecoveryOfferShell : public ShellTest {
protected:
    // Answers are taken in order, and Cancel is returned once the queue runs out. Writer and
    // Sheets are made able to recover records, and Sheets throws when it recovers.
    void SetUp() override {
        ShellTest::SetUp();
        previous_question_ = kestrova::set_question_handler([this](QWidget*, const QString& title, const QString& text) {
            questions.push_back(title.toStdString() + "|" + text.toStdString());
            const Answer a = answers.empty() ? Answer::Cancel : answers.front();
            if (!answers.empty()) answers.pop_front();
            return a;
        });
        setups["Writer"].operations |= ops({ViewOperation::RecoverRecord});
        setups["Sheets"].operations |= ops({ViewOperation::RecoverRecord});
        setups["Sheets"].throw_on_recover = true;
    }
    void TearDown() override {
        kestrova::set_question_handler(std::move(previous_question_));
        ShellTest::TearDown();
    }

    void snapshot(const std::string& id, const std::string& module, const std::string& saved_at) {
        RecoveryRecord record;
        record.recovery_id = id;
        record.module = module;
        record.saved_at = saved_at;
        RecoveryStore().save(record);
    }
    // Record ids in the order the store lists them.
    std::vector<std::string> on_disk() {
        std::vector<std::string> ids;
        for (const RecoveryRecord& r : RecoveryStore().list()) ids.push_back(r.recovery_id);
        return ids;
    }

    std::deque<Answer> answers;
    std::vector<std::string> questions;

private:
    kestrova::QuestionHandler previous_question_;
};

TEST_F(RecoveryOfferShell, YesRecoversIntoTheModuleNoDiscardsCancelKeeps) {
    snapshot("w2", "Writer", "2025-01-03T00:00:00");
    snapshot("w1", "Writer", "2025-01-02T03:04:05");
    snapshot("d1", "Draw", "2025-01-04T00:00:00");  // Draw's view cannot recover: skipped, kept
    snapshot("w0", "Writer", "2025-01-01T00:00:00");
    start();
    answers = {Answer::Yes, Answer::No, Answer::Cancel};
    // Records are offered newest first within a module: Yes recovers w2, No deletes w1, Cancel
    // keeps w0. A recovered copy stays on disk, and the listing runs newest first across modules.
    kestrova::offer_recovery_dialog(*app);

    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[1],
              "Kestrova Suite|An unsaved Writer recovery copy from 2025-01-02 03:04:05 was found.\n\n"
              "Yes: recover it now\nNo: discard this recovery copy\nCancel: keep it for later");
    EXPECT_EQ(count("Writer.recover:w2"), 1);
    // Recovering a record switches the shell to the module that took it.
    EXPECT_EQ(app->active_module(), "Writer");
    EXPECT_EQ(on_disk(), (std::vector<std::string>{"d1", "w2", "w0"}));
    EXPECT_TRUE(shown.empty());
}

TEST_F(RecoveryOfferShell, AFailedRecoveryWarnsKeepsTheCopyAndGoesOn) {
    snapshot("s1", "Sheets", "2025-01-02T00:00:00");
    snapshot("w1", "Writer", "2025-01-01T00:00:00");
    start();
    answers = {Answer::Yes, Answer::Yes};
    // Sheets' copy is newer, so it is offered first. Its recovery throws, which produces a
    // warning, keeps the copy and moves on to Writer's copy.
    kestrova::offer_recovery_dialog(*app);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Warning);
    EXPECT_EQ(shown[0].text, "Kestrova could not recover this Sheets copy. It has been kept for later review.");
    EXPECT_EQ(count("Writer.recover:w1"), 1);
    EXPECT_EQ(on_disk(), (std::vector<std::string>{"s1", "w1"}));
}

TEST_F(RecoveryOfferShell, NothingToOfferAsksNothingAndAListingFailureIsReported) {
    start();
    kestrova::offer_recovery_dialog(*app);
    EXPECT_TRUE(questions.empty());
    // With nothing to offer, the recovery folder is not created as a side effect.
    EXPECT_FALSE(fs::exists(kestrova::recovery_root()));

    // Through the start-up hook's guard: a linked Recovery folder is refused in words.
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", kestrova::recovery_root());
    // guarded() returns false and shows the error text rather than letting the exception escape.
    EXPECT_FALSE(kestrova::guarded(app.get(), "Kestrova Suite", [&] { kestrova::offer_recovery_dialog(*app); }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Recovery directory cannot be a symbolic link or reparse point.");
}

}  // namespace
}  // namespace kestrova_test
