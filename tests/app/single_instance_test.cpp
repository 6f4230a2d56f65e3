// One running suite per profile: a second start hands its file to the
// running one (a real second process), a file waits while a dialog is open,
// a holder that does not answer is reported, a killed suite leaves nothing
// that stops the next start, and kestrova-backup refuses while the suite runs.

#include <QDialog>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "app/single_instance.h"
#include "platform/instance_lock.h"
#include "shell_fixture.h"
#include "support/temp_dir.h"

namespace kestrova_test {
namespace {

using namespace std::chrono_literals;
using kestrova::HandoverServer;
using kestrova::StartRole;
namespace platform = kestrova::platform;

// This is the number of milliseconds to wait for a child process to start or end.
constexpr int PROCESS_WAIT_MS = 120000;

// Each test gets a private runtime folder, with mode 0700, for its locks and sockets.
// XDG_RUNTIME_DIR points there during the test and is restored afterwards.
class SingleInstanceTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Locks and sockets of this test stay in its own folder.
        fs::create_directory(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        // An optional is used so that an unset variable can be told apart from an empty one, and
        // TearDown can unset it again.
        if (const char* old = ::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    void TearDown() override {
        if (old_runtime_) {
            ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        ShellTest::TearDown();
    }

    // The profile a child process uses: LOCALAPPDATA is root_/local.
    fs::path child_profile() const { return root_ / "local" / "Quorvin Works" / "Kestrova Suite"; }
    // These are the lock file and socket paths that a child process started by launch() will use
    // for its profile.
    platform::InstancePlaces child_places() const { return platform::instance_places(child_profile()); }

    // The environment variable names the executable under test. If it is missing, a failure is
    // recorded and an empty path is returned, so the launch then fails to start.
    static std::string program(const char* variable) {
        const auto path = platform::env(variable);
        if (!path) ADD_FAILURE() << variable << " names the program";
        return path.value_or("");
    }

    // A program of the suite on the child profile, started (not waited for).
    std::unique_ptr<QProcess> launch(const char* variable, const QStringList& arguments, const fs::path& cwd = {},
                                     const QString& extra = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Pointing LOCALAPPDATA at root_/local makes the child's profile the one child_profile()
        // returns.
        environment.insert(QStringLiteral("LOCALAPPDATA"), QString::fromStdString((root_ / "local").string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((root_ / "run").string()));
        // The offscreen platform lets the child build its window without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // An optional extra variable is set to "1" for the child, for example to turn on the
        // startup probe.
        if (!extra.isEmpty()) environment.insert(extra, QStringLiteral("1"));
        process->setProcessEnvironment(environment);
        // A relative file argument resolves against this folder, which is root_ unless the caller
        // passes another.
        process->setWorkingDirectory(QString::fromStdString((cwd.empty() ? root_ : cwd).string()));
        process->start(QString::fromStdString(program(variable)), arguments);
        EXPECT_TRUE(process->waitForStarted(PROCESS_WAIT_MS));
        return process;
    }

    // Waits (spinning this event loop, which may be the running suite's)
    // until the process ends; its exit code, -1 after a crash.
    static int finish(QProcess& process) {
        // Waiting through qWaitFor keeps this process's event loop running. That lets the test's
        // own shell answer a child's handover while the test waits for that child.
        const bool ended =
            QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, PROCESS_WAIT_MS);
        EXPECT_TRUE(ended);
        // A crashed child has no meaningful exit code, so -1 is returned instead.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    std::optional<std::string> old_runtime_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsFileOverAndExitsZero) {
    KestrovaApp& shell = start();
    const platform::InstancePlaces places = child_places();
    // A socket left behind by a suite that crashed.
    kestrova::test::put_file(places.socket, "stale");
    // The lock is free, so the claim returns First without waiting, even though a stale socket
    // file sits where the server will listen.
    kestrova::StartClaim claim = kestrova::claim_or_hand_over(places, std::nullopt, 0ms);
    ASSERT_EQ(claim.role, StartRole::First);
    // The server must take over the socket path despite the leftover file.
    HandoverServer server(shell, places.socket);
    ASSERT_TRUE(server.listen());

    const fs::path file = make_file("letter.kdoc");
    // An absolute path given to a second process must reach the running shell as a Writer open.
    // The second process itself must exit with 0.
    auto second = launch("KESTROVA_SUITE", {QString::fromStdString(file.string())});
    EXPECT_EQ(finish(*second), 0) << second->readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("Writer.open:" + file.string()) == 1; }, 5000));
    EXPECT_EQ(shell.active_module(), "Writer");
    EXPECT_TRUE(shell.isVisible());

    // A relative name is the second start's own folder's file.
    const fs::path sheet = make_file("budget.ksheet");
    // The second process runs in docs(), so the bare name must arrive as the full path of the file
    // made there.
    second = launch("KESTROVA_SUITE", {QStringLiteral("budget.ksheet")}, docs());
    EXPECT_EQ(finish(*second), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("Sheets.open:" + sheet.string()) == 1; }, 5000));

    // Without a file: only to the front, nothing opened.
    // (The shell's own start-up steps, such as the recovery offer, may log
    // meanwhile: only opens count.)
    shell.showMinimized();
    // This counts only "open" entries, because other start-up steps may still be adding to the
    // log.
    const auto opens = [&] {
        return std::count_if(log.begin(), log.end(), [](const std::string& entry) {
            return entry.find(".open:") != std::string::npos;
        });
    };
    const auto before = opens();
    second = launch("KESTROVA_SUITE", {});
    EXPECT_EQ(finish(*second), 0);
    // A second start with no arguments only restores and raises the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.isMinimized(); }, 5000));
    EXPECT_EQ(opens(), before);
    EXPECT_TRUE(shown.empty());
}

TEST_F(SingleInstanceTest, HandedFileWaitsWhileADialogIsOpen) {
    KestrovaApp& shell = start();
    const platform::InstancePlaces places = platform::instance_places(root_ / "profile");
    HandoverServer server(shell, places.socket);
    ASSERT_TRUE(server.listen());
    // A modal dialog is open on the shell, so a handed-over file must be queued rather than
    // opened.
    QDialog dialog(&shell);
    dialog.setModal(true);
    dialog.show();

    const fs::path file = make_file("plan.kdraw");
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(places.socket.string()));
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write(kestrova::handover_request(file));
    QByteArray reply;
    // Reply bytes may arrive in pieces, so they are collected until the terminating newline.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            reply += client.readAll();
            return reply.contains('\n');
        },
        5000));
    EXPECT_EQ(reply, QByteArrayLiteral("ok\n")) << "answered at once, dialog or not";
    // Pending events are processed so that an early open would already be in the log if it were
    // going to happen.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.pending(), 1u);
    EXPECT_EQ(count("Draw.open:" + file.string()), 0);

    // Closing the dialog lets the queued file open, which empties the queue and switches to Draw.
    dialog.accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("Draw.open:" + file.string()) == 1; }, 5000));
    EXPECT_EQ(server.pending(), 0u);
    EXPECT_EQ(shell.active_module(), "Draw");
}

TEST_F(SingleInstanceTest, MalformedRequestsAreDroppedUnanswered) {
    KestrovaApp& shell = start();
    const platform::InstancePlaces places = platform::instance_places(root_ / "profile");
    HandoverServer server(shell, places.socket);
    ASSERT_TRUE(server.listen());
    // The requests are an unknown word, "raise" with trailing bytes, "open" with two paths and
    // "open" with an empty path. The server closes each connection without writing any reply.
    for (const QByteArray& request : {QByteArrayLiteral("hello\n"), QByteArray("raise\0x", 7),
                                      QByteArray("open\0/a\0/b\0", 11), QByteArray("open\0\0", 6)}) {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(places.socket.string()));
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000))
            << request.toStdString();
        EXPECT_TRUE(client.readAll().isEmpty());
    }
    EXPECT_EQ(server.pending(), 0u);
    // The log still ends with the last start-up build, so no request caused an open.
    EXPECT_EQ(log.back(), "build:Contacts") << "nothing was opened";
}

TEST_F(SingleInstanceTest, HolderThatDoesNotAnswerIsReportedAndNothingIsWritten) {
    // The test holds the profile lock itself, and nothing listens on the socket, so the second
    // start finds a holder that never answers.
    auto held = platform::InstanceLock::try_acquire(child_places().lock_file);
    ASSERT_TRUE(held);
    auto second = launch("KESTROVA_SUITE", {QString::fromStdString(make_file("letter.kdoc").string())});
    // The child exits with 1 and prints the quoted message to stderr.
    EXPECT_EQ(finish(*second), 1);
    EXPECT_EQ(second->readAllStandardError().toStdString(),
              "Kestrova Suite is already running with this profile, or a profile backup is in progress, "
              "and it does not answer. Try again when it responds or has finished.\n");
    // The child must not have created any profile folder.
    EXPECT_FALSE(fs::exists(root_ / "local")) << "the profile was not touched";
}

TEST_F(SingleInstanceTest, RunningSuiteKeepsBackupsOutAndAKilledOneStopsNoStart) {
    const platform::InstancePlaces places = child_places();
    auto first = launch("KESTROVA_SUITE", {});
    // The suite listens once its window is built.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(places.socket); }, PROCESS_WAIT_MS));

    // With a real suite running, a second start hands over and exits with 0.
    auto second = launch("KESTROVA_SUITE", {});
    EXPECT_EQ(finish(*second), 0) << second->readAllStandardError().toStdString();
    // Both backup creation and restore, even with --yes, must be refused with exit code 1 while
    // the suite holds the profile.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("create"), QString::fromStdString((root_ / "b.kbackup").string())},
          QStringList{QStringLiteral("restore"), QString::fromStdString((root_ / "b.kbackup").string()),
                      QStringLiteral("--yes")}}) {
        auto backup = launch("KESTROVA_BACKUP", arguments);
        EXPECT_EQ(finish(*backup), 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(backup->readAllStandardError().toStdString(),
                  "kestrova-backup: Kestrova Suite is running with this profile; close it and try again\n");
    }
    EXPECT_FALSE(fs::exists(root_ / "b.kbackup"));

    // Killed as a crash would: the kernel frees the lock, the socket stays.
    first->kill();
    finish(*first);
    EXPECT_TRUE(fs::exists(places.socket));
    // The probe variable makes this start report "first-paint-ms" on stderr. It must also end by
    // itself with 0 despite the stale socket.
    auto next = launch("KESTROVA_SUITE", {}, {}, QStringLiteral("KESTROVA_STARTUP_PROBE"));
    EXPECT_EQ(finish(*next), 0);
    EXPECT_TRUE(next->readAllStandardError().contains("first-paint-ms"));
    // With no suite running, a backup creation now succeeds.
    auto backup = launch("KESTROVA_BACKUP", {QStringLiteral("create"), QString::fromStdString((root_ / "b.kbackup").string())});
    EXPECT_EQ(finish(*backup), 0) << backup->readAllStandardError().toStdString();
}

}  // namespace
}  // namespace kestrova_test
