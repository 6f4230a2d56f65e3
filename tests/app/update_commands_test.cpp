// The shell's update commands against the update checker's local TLS server:
// one check at a time, the offer once per version for automatic checks,
// silence for automatic failures, and the dialog itself.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>

#include "app/update_dialog.h"
#include "shell_fixture.h"
#include "support/recording_opener.h"
#include "tls_server.h"
#include "ui/dialogs.h"
#include "updates/update_manifest.h"

namespace kestrova_test {
namespace {

using kestrova::UpdateChoice;
using kestrova::UpdateOffer;
using kestrova::UpdateResult;
using kestrova::testing_tls::Reply;
using kestrova::testing_tls::Request;
using kestrova::testing_tls::TlsServer;

// The exact message a manual check shows when another check is already running; the tests compare
// shown text against these constants character for character.
const QString ALREADY = QStringLiteral("Kestrova is already checking for updates.");
const QString CURRENT = QStringLiteral("Kestrova Suite is up to date.");
const QString FAILED =
    QStringLiteral("Kestrova couldn't check for updates right now. You can continue using the application normally.");

// Builds the JSON body the local server returns. For example, manifest("0.9.0") names a version
// newer than the "0.8.0" the checker is started with below, so it leads to an offer, while
// manifest("0.8.0") leads to the up-to-date status.
std::string manifest(const std::string& latest) {
    return R"({"product": "kestrova-suite", "latest_version": ")" + latest + R"(", "download_url": "https://)" +
           kestrova::OFFICIAL_HOST + R"(/downloads/kestrova.zip"})";
}

class UpdateCommandsTest : public ShellTest {
protected:
    // Certificates are made once for the whole suite. The server certificate names OFFICIAL_HOST,
    // so an HTTPS client that trusts ca.pem accepts the local server as that host.
    static void SetUpTestSuite() {
        certs_ = kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-certs-");
        kestrova::testing_tls::make_certificates(certs_, {kestrova::OFFICIAL_HOST});
    }
    // Runs after the last test, so every test shares the same certificate folder.
    static void TearDownTestSuite() { fs::remove_all(certs_); }

    void SetUp() override {
        ShellTest::SetUp();
        // The request handler returns reply_ as it is when each request arrives, so a test can
        // change reply_ between checks and the next check sees the new reply.
        server_ = std::make_unique<TlsServer>(certs_ / "server.pem", certs_ / "server.key",
                                              [this](const Request&) { return reply_; });
        // Hooks are installed through customize before a test calls start(). A test that needs
        // other hooks replaces customize before start(), as
        // AWorkerThatCannotStartLeavesNoCheckInFlight does.
        customize = [this](KestrovaApp::Options& options) {
            options.hooks.automatic_update_check = [](KestrovaApp& shell) { shell.automatic_update_check(); };
            // Each worker the shell asks for is counted in workers_. A manual check sets force and
            // an automatic one does not. The opener trusts only the test CA and connects to the
            // local server's port.
            options.hooks.start_update_check = [this](bool manual, std::function<void(UpdateResult)> deliver) {
                ++workers_;
                kestrova::CheckOptions check;
                check.force = manual;
                check.opener = kestrova::https_opener(kestrova::HttpsClientOptions{certs_ / "ca.pem", server_->port()});
                // The installed version passed here decides the status: a manifest naming "0.9.0"
                // is newer, and one naming "0.8.0" equals it.
                return kestrova::check_async("0.8.0", std::move(deliver), std::move(check));
            };
        };
        // Offers go to this handler instead of a real dialog. It records each offer, checks that
        // the main window is the parent, and answers with choice_. The handler it replaces is kept
        // so that TearDown can put it back.
        previous_dialog_ = kestrova::set_update_dialog_handler([this](QWidget* parent, const UpdateOffer& offer) {
            EXPECT_EQ(parent, app.get());
            offers_.push_back(offer);
            return choice_;
        });
    }
    void TearDown() override {
        app.reset();  // any worker ends before the server
        // The server is destroyed only after the app, so a worker still fetching never loses its
        // peer mid-request.
        server_.reset();
        // The saved dialog handler is put back, so tests that run later see the handler that was
        // there before this one.
        kestrova::set_update_dialog_handler(std::move(previous_dialog_));
        ShellTest::TearDown();
    }

    void wait_for_result() {
        // Polls the event loop for up to 20 seconds until the shell no longer reports a check in
        // flight. Delivery of the result happens during this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app->update_check_in_flight(); }, 20000));
    }
    // Triggers the Help menu item, so the check takes the same path as a user's click.
    void check_now() { menu_action(QStringLiteral("Help"), QStringLiteral("Check for Updates"))->trigger(); }
    // Automatic checks are due once a week; each of these starts afresh.
    void automatic_check() {
        // The error_code overload of fs::remove makes a missing state file, as on the first check,
        // count as no error.
        std::error_code ignored;
        fs::remove(kestrova::data_root() / "update_state.json", ignored);
        app->automatic_update_check();
    }

    static fs::path certs_;
    std::unique_ptr<TlsServer> server_;
    // By default every request gets status 200 and a manifest newer than the installed "0.8.0".
    Reply reply_{200, {}, manifest("0.9.0")};
    // Counts calls to the start hook, which is the number of workers the shell asked for, whether
    // or not they succeed.
    int workers_ = 0;
    std::vector<UpdateOffer> offers_;
    // RemindLater is the default answer, so an accepted offer opens nothing unless a test sets
    // ViewUpdate.
    UpdateChoice choice_ = UpdateChoice::RemindLater;

private:
    kestrova::UpdateDialogHandler previous_dialog_;
};
fs::path UpdateCommandsTest::certs_;

// The second trigger arrives while the first check is still in flight. It must not start a worker;
// instead it shows ALREADY with the suite's title. Only one request reaches the server and only
// one offer results.
TEST_F(UpdateCommandsTest, TwoManualChecksStartOneWorkerAndTheSecondSaysSo) {
    start();
    check_now();
    check_now();
    EXPECT_EQ(workers_, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, ALREADY);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
    wait_for_result();
    ASSERT_EQ(offers_.size(), 1u);
    EXPECT_EQ(offers_[0].latest_version, QStringLiteral("0.9.0"));
    EXPECT_EQ(server_->requests().size(), 1u);
}

// The second automatic check fetches again, so workers_ reaches 2, but "0.9.0" has already been
// offered and it adds no offer. A manual check offers the same version again. No message is shown
// at any point, because offers go through the dialog handler and not the message path.
TEST_F(UpdateCommandsTest, AutomaticChecksOfferAVersionOnceAndManualChecksEveryTime) {
    start();
    automatic_check();
    wait_for_result();
    automatic_check();
    wait_for_result();
    EXPECT_EQ(workers_, 2);
    EXPECT_EQ(offers_.size(), 1u);
    check_now();
    wait_for_result();
    EXPECT_EQ(offers_.size(), 2u);
    EXPECT_TRUE(shown.empty());
}

// Each case is run twice, first as an automatic check and then as a manual one. The automatic run
// must stay silent, and the manual run must show exactly its text. No case names a newer version,
// so offers_ stays empty throughout.
TEST_F(UpdateCommandsTest, FailuresAndCurrentVersionsAreToldOnlyToManualChecks) {
    struct Case {
        Reply reply;
        QString manual_text;
    };
    const std::vector<Case> cases = {
        {Reply{200, {}, manifest("0.8.0")}, CURRENT},
        {Reply{500, {}, "broken"}, FAILED},
        {Reply{200, {}, "not a manifest"}, FAILED},
    };
    start();
    for (const Case& c : cases) {
        reply_ = c.reply;
        // Cleared per case, so shown[0] belongs to this case's manual check.
        shown.clear();
        automatic_check();
        wait_for_result();
        EXPECT_TRUE(shown.empty()) << c.manual_text.toStdString();
        check_now();
        wait_for_result();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.manual_text);
    }
    EXPECT_TRUE(offers_.empty());
}

TEST_F(UpdateCommandsTest, AutomaticCheckIsOffWhenTheSettingSaysSo) {
    // With auto_check_updates false in the profile's settings, the automatic entry point neither
    // calls the start hook nor marks a check as in flight.
    write_profile_file("settings.json", R"({"schema_version": 1, "auto_check_updates": false})");
    start();
    app->automatic_update_check();
    EXPECT_EQ(workers_, 0);
    EXPECT_FALSE(app->update_check_in_flight());
}

// Handling one result, without a check: what is shown for each status. A
// manifest names at least one address, so "View Update" with neither is
// checked here.
TEST_F(UpdateCommandsTest, EachResultShowsWhatItsStatusCallsFor) {
    // The opener records each address it is asked to open. The expected entries below carry the
    // "address:" prefix in which the recording appears.
    kestrova::test::RecordingOpener opener;
    // ViewUpdate makes every offer that reaches the dialog open an address, so the opened column
    // shows which address was chosen.
    choice_ = UpdateChoice::ViewUpdate;
    start();
    const std::string release = "https://" + kestrova::OFFICIAL_HOST + "/releases/0.9.0";
    const std::string download = "https://" + kestrova::OFFICIAL_HOST + "/downloads/kestrova.zip";
    struct Case {
        std::string status;
        std::optional<std::string> latest, release_url, download_url;
        bool manual;
        int offers;
        std::vector<std::string> opened;
        QString text;
    };
    // Reading the cases in order: the first offers 1.0.0 and opens the release page, which is
    // preferred over the download. The second is automatic with the same version, so it shows
    // nothing. The third is manual and offers again, and with no release page it opens the
    // download. The fourth offers 1.1.0 but, with both addresses empty, opens nothing. Cases with
    // an empty or absent version offer nothing even when manual. not_due and disabled are silent,
    // and current and error show their text only because they are manual.
    const std::vector<Case> cases = {
        {"update_available", "1.0.0", release, download, false, 1, {"address:" + release}, {}},
        {"update_available", "1.0.0", release, download, false, 0, {}, {}},  // already offered
        {"update_available", "1.0.0", std::nullopt, download, true, 1, {"address:" + download}, {}},
        {"update_available", "1.1.0", "", "", false, 1, {}, {}},
        {"update_available", "", release, download, true, 0, {}, {}},
        {"update_available", std::nullopt, release, download, true, 0, {}, {}},
        {"not_due", "1.2.0", release, download, true, 0, {}, {}},
        {"disabled", std::nullopt, {}, {}, true, 0, {}, {}},
        {"current", "0.8.0", {}, {}, true, 0, {}, CURRENT},
        {"error", std::nullopt, {}, {}, true, 0, {}, FAILED},
    };
    for (const Case& c : cases) {
        offers_.clear();
        opener.opened.clear();
        shown.clear();
        UpdateResult result;
        result.status = c.status;
        result.latest_version = c.latest;
        result.release_url = c.release_url;
        result.download_url = c.download_url;
        // The shell handles a hand-made result directly, with no worker and no server request
        // involved.
        app->handle_update_result(result, c.manual);
        // The status and version go into the failure output, so a failing row can be told apart
        // from the others.
        EXPECT_EQ(static_cast<int>(offers_.size()), c.offers) << c.status << " " << c.latest.value_or("-");
        EXPECT_EQ(opener.opened, c.opened) << c.status;
        // An empty QString stands for "nothing shown", which is the expected text of every row
        // that shows no message.
        EXPECT_EQ(shown.empty() ? QString() : shown[0].text, c.text) << c.status;
    }
}

// The start hook throws instead of returning a worker. The shell must report FAILED and clear its
// in-flight state; otherwise the second trigger would show ALREADY instead of trying again, and
// attempts would stay at 1.
TEST_F(UpdateCommandsTest, AWorkerThatCannotStartLeavesNoCheckInFlight) {
    int attempts = 0;
    customize = [&](KestrovaApp::Options& options) {
        options.hooks.start_update_check = [&](bool, std::function<void(UpdateResult)>)
            -> std::unique_ptr<kestrova::UpdateCheckWorker> {
            ++attempts;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
    };
    start();
    check_now();
    EXPECT_FALSE(app->update_check_in_flight());
    check_now();
    EXPECT_EQ(attempts, 2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, FAILED);
    EXPECT_EQ(shown[1].text, FAILED);
}

// Timers fire inside modal dialogs: the offer waits for them to close.
TEST_F(UpdateCommandsTest, TheOfferWaitsWhileAnotherDialogIsOpen) {
    start();
    // The main window must be visible so that a modal child can become the active modal widget.
    app->show();
    QDialog other(app.get());
    other.setModal(true);
    other.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &other);
    check_now();
    // update_result_waiting reports a result that has arrived but is being held back. While it is
    // held, no offer has been made and the check still counts as in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->update_result_waiting(); }, 20000));
    EXPECT_TRUE(offers_.empty());
    EXPECT_TRUE(app->update_check_in_flight());
    // Closing the modal dialog releases the held result. The offer then appears and only after
    // that does the check stop counting as in flight.
    other.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offers_.empty(); }, 5000));
    EXPECT_FALSE(app->update_check_in_flight());
}

// A check still fetching is ended before a backup reads the profile or a
// restore replaces it: its late write of the update state would change a
// file under the backup, or recreate the profile folder during the restore.
TEST_F(UpdateCommandsTest, BackupAndRestoreEndACheckInFlightFirst) {
    reply_.trickle = std::chrono::milliseconds(200);  // about half a minute for the whole body
    start();
    const fs::path backup = docs() / "profile.kbackup";
    // The save and open dialogs both answer with the same path, so the restore reads the backup
    // that the first command has just written.
    const auto choose = [&](QWidget*, const kestrova::FileRequest&) -> std::optional<QString> {
        return QString::fromStdString(backup.string());
    };
    const kestrova::FileHandler previous_save = kestrova::set_save_file_handler(choose);
    const kestrova::FileHandler previous_open = kestrova::set_open_file_handler(choose);
    // Every yes/no prompt these commands raise is confirmed.
    const kestrova::YesNoHandler previous_yes_no =
        kestrova::set_yes_no_handler([](QWidget*, const QString&, const QString&) { return true; });
    std::vector<bool> in_flight_during_work;
    // The busy handler records whether a check was still in flight at the moment the command's
    // work begins, then runs the work in place and reports it finished. The expected {false,
    // false} proves both commands ended their check first.
    const kestrova::BusyHandler previous_busy = kestrova::set_busy_handler(
        [&](QWidget*, const kestrova::BusyRequest&, const std::function<void()>& work) {
            in_flight_during_work.push_back(app->update_check_in_flight());
            work();
            return kestrova::BusyOutcome::Finished;
        });
    for (const char* command : {"Create Profile Backup...", "Restore Profile Backup..."}) {
        const std::size_t requests = server_->requests().size();
        check_now();
        // Waiting until the server has counted one more request ensures the check is really
        // fetching, and the trickled reply keeps it fetching, when the command starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server_->requests().size() == requests + 1; }, 20000));
        menu_action(QStringLiteral("File"), QString::fromUtf8(command))->trigger();
    }
    kestrova::set_save_file_handler(previous_save);
    kestrova::set_open_file_handler(previous_open);
    kestrova::set_yes_no_handler(previous_yes_no);
    kestrova::set_busy_handler(previous_busy);
    // One success message per command. Two workers means each command was preceded by its own
    // check, and neither check is left in flight.
    EXPECT_EQ(in_flight_during_work, (std::vector<bool>{false, false}));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Verified backup created."))) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[1].text.startsWith(QStringLiteral("Backup restored and verified."))) << shown[1].text.toStdString();
    EXPECT_EQ(workers_, 2);
    EXPECT_FALSE(app->update_check_in_flight());
}

TEST(UpdateAvailableDialog, ShowsTheOfferAsPlainTextAndReportsTheChoice) {
    // The version and the message carry markup on purpose: if the labels rendered rich text, the
    // markup would vanish, and the exact-text comparison below would not see the tags.
    const UpdateOffer offer{QStringLiteral("0.9.0<b>"), QStringLiteral("<i>Faster</i> & <a href='x'>safer</a>"),
                            QStringLiteral("ABCDEF")};
    kestrova::UpdateAvailableDialog dialog(nullptr, offer);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Update Available"));
    EXPECT_TRUE(dialog.isModal());
    std::vector<QString> texts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        texts.push_back(label->text());
        // The title label is left out of the plain-text check; every other label must show its
        // text literally.
        if (label->text() != QStringLiteral("Update Available")) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    const std::vector<QString> expected = {QStringLiteral("Update Available"),
                                           QStringLiteral("Kestrova Suite 0.9.0<b> is now available."),
                                           offer.message, QStringLiteral("Published SHA-256: ABCDEF")};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(dialog.view_button()->text(), QStringLiteral("View Update"));
    EXPECT_EQ(dialog.later_button()->text(), QStringLiteral("Remind Me Later"));
    // Before any click the choice is RemindLater, so closing the dialog any other way counts as
    // "later".
    EXPECT_EQ(dialog.choice(), UpdateChoice::RemindLater);
    dialog.show();
    // Clicking View Update records the choice and closes the dialog.
    QTest::mouseClick(dialog.view_button(), Qt::LeftButton);
    EXPECT_EQ(dialog.choice(), UpdateChoice::ViewUpdate);
    EXPECT_FALSE(dialog.isVisible());

    // Without a message or a digest, only the headline is under the title.
    kestrova::UpdateAvailableDialog bare(nullptr, UpdateOffer{QStringLiteral("1.0.0"), {}, {}});
    // Two labels remain: the title and the headline.
    EXPECT_EQ(bare.findChildren<QLabel*>().size(), 2);
    bare.show();
    QTest::mouseClick(bare.later_button(), Qt::LeftButton);
    EXPECT_EQ(bare.choice(), UpdateChoice::RemindLater);
    EXPECT_FALSE(bare.isVisible());
}

}  // namespace
}  // namespace kestrova_test
