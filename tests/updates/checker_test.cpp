// The update checker: state transitions with an injected clock and opener,
// and the real HTTPS exchange against a local TLS server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/profile.h"
#include "data_boundary/write_gate.h"
#include "platform/platform.h"
#include "tls_server.h"
#include "updates/update_checker.h"
#include "support/temp_dir.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing_tls::Reply;
using testing_tls::Request;
using testing_tls::TlsServer;

// The manifest's download_url sits on OFFICIAL_HOST under /downloads, which passes the checker's
// URL rules, so only latest_version differs between tests.
std::string manifest_body(const std::string& latest) {
    return R"({"product": "kestrova-suite", "latest_version": ")" + latest +
           R"(", "download_url": "https://)" + OFFICIAL_HOST + R"(/downloads/kestrova.zip"})";
}

// The result is dereferenced without a check, so every literal passed here must parse. With true,
// a timestamp that has no zone is refused.
UtcTime at(const std::string& iso) { return *parse_iso_time(iso, true); }

class CheckerState : public kestrova::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The path is only chosen here. A test that needs earlier state plants it with
        // write_state; otherwise the first check starts with no file.
        state_ = dir_ / "profile" / "update_state.json";
        // Each captured line is "logger text" with the level dropped, so an assertion can compare
        // logs_.back() with one string.
        set_update_log_sink([this](std::string_view logger, LogLevel, const std::string& text) {
            logs_.push_back(std::string(logger) + " " + text);
        });
    }
    void TearDown() override {
        // The sink is cleared before logs_ is destroyed, because the lambda captures this. Writes
        // are then reopened so that close_profile_writes in one test does not reach the next.
        set_update_log_sink(nullptr);
        testing::reopen_profile_writes();
        TempDirTest::TearDown();
    }

    // An opener that serves `body` and counts its calls.
    Opener serving(std::string body, long status = 200) {
        // The opener captures body and status by value. It asserts that the checker asked for
        // MANIFEST_URL, reports a head whose first and last fields are empty, and passes the whole
        // body as one chunk without looking at on_body's return value.
        return [this, body, status](const HttpRequest& request, const FetchLimits&,
                                    const std::function<void(const HttpResponseHead&)>& on_head,
                                    const std::function<bool(std::string_view)>& on_body) {
            ++fetches_;
            EXPECT_EQ(request.url, MANIFEST_URL);
            on_head(HttpResponseHead{std::nullopt, status, std::nullopt});
            on_body(body);
        };
    }

    // Unless a test swaps the opener, every fetch serves 0.8.1, so a local 0.8.0 becomes
    // update_available whenever a fetch happens. The clock is fixed through o.now, so interval
    // results never depend on the real time.
    CheckOptions options(const std::string& now, bool force = false) {
        CheckOptions o;
        o.force = force;
        o.state_path = state_;
        o.now = at(now);
        o.opener = serving(manifest_body("0.8.1"));
        return o;
    }

    // The bytes are written unchanged, creating profile/ first. This lets a test plant malformed
    // or foreign state and later compare the file byte for byte.
    void write_state(const std::string& text) {
        fs::create_directories(state_.parent_path());
        std::ofstream(state_, std::ios::binary) << text;
    }
    std::string state_text() { return slurp(state_); }

    fs::path state_;
    int fetches_ = 0;
    std::vector<std::string> logs_;
};

// The first check runs with no state file, so it is due at once. It records the same instant as
// both attempt and success, along with the version it fetched. A second check 0.75 s later is
// inside the interval, so the opener count stays at one.
TEST_F(CheckerState, AFirstCheckRecordsItsRunAndTheNextIsNotDue) {
    const UpdateResult first = check_for_updates("0.8.0", options("2026-01-05T10:00:00.250000Z"));
    EXPECT_EQ(first.status, "update_available");
    EXPECT_EQ(first.code(), UPDATE_AVAILABLE);
    EXPECT_TRUE(first.checked);
    EXPECT_EQ(first.latest_version, "0.8.1");
    EXPECT_EQ(first.download_url, "https://" + OFFICIAL_HOST + "/downloads/kestrova.zip");
    // The state is written as compact JSON with its keys in sorted order, and a fraction of .25 s
    // is written with six digits as .250000.
    EXPECT_EQ(state_text(), R"({"last_attempt_utc":"2026-01-05T10:00:00.250000Z","last_success_utc":"2026-01-05T10:00:00.250000Z",)"
                            R"("latest_version":"0.8.1","schema_version":1})");

    const UpdateResult second = check_for_updates("0.8.0", options("2026-01-05T10:00:01Z"));
    EXPECT_EQ(second.status, "not_due");
    // A check that is not due still maps to the CHECK_FAILED code, and it reports the
    // latest_version taken from the stored state rather than from a fetch.
    EXPECT_EQ(second.code(), CHECK_FAILED);
    EXPECT_FALSE(second.checked);
    EXPECT_EQ(second.latest_version, "0.8.1");
    EXPECT_EQ(fetches_, 1);
}

// Each case plants a state file and runs one check. A check is due once the time since
// last_attempt_utc reaches the interval: 6 d 23 h after the attempt is not due, and exactly 7 d
// after it is due. A +01:00 offset makes the stored attempt 2025-12-31T23:00Z, so
// 2026-01-07T23:00Z is already 7 d later. An attempt in the future, or enabled false, blocks the
// check unless it is forced. An unreadable timestamp does not block it.
TEST_F(CheckerState, TheIntervalAndTheSwitch) {
    struct Case {
        std::string state;
        std::string now;
        bool force;
        std::string status;
    };
    const std::vector<Case> cases = {
        {R"({"last_attempt_utc": "2026-01-01T00:00:00Z"})", "2026-01-07T23:00:00Z", false, "not_due"},
        {R"({"last_attempt_utc": "2026-01-01T00:00:00Z"})", "2026-01-08T00:00:00Z", false, "update_available"},
        {R"({"last_attempt_utc": "2026-01-01T00:00:00+01:00"})", "2026-01-07T23:00:00Z", false, "update_available"},
        {R"({"last_attempt_utc": "2026-01-01T01:00:00Z"})", "2026-01-01T00:00:00Z", false, "not_due"},
        {R"({"last_attempt_utc": "2026-01-01T01:00:00Z"})", "2026-01-01T00:00:00Z", true, "update_available"},
        {R"({"last_attempt_utc": "whenever"})", "2026-01-01T00:00:00Z", false, "update_available"},
        {R"({"enabled": false})", "2026-01-01T00:00:00Z", false, "disabled"},
        {R"({"enabled": false})", "2026-01-01T00:00:00Z", true, "update_available"},
    };
    for (const Case& c : cases) {
        write_state(c.state);
        fetches_ = 0;
        const UpdateResult r = check_for_updates("0.8.0", options(c.now, c.force));
        EXPECT_EQ(r.status, c.status) << c.state << " at " << c.now;
        // Exactly one fetch happens whenever the status is update_available, and none happens for
        // any other status in these cases.
        EXPECT_EQ(fetches_, c.status == "update_available" ? 1 : 0) << c.state;
    }
    // The state is reset to {} before each of the two checks, because the first one records an
    // attempt that would make the second not_due. An equal remote version gives UP_TO_DATE.
    // 0.8.0-rc.1 is a prerelease of 0.8.0 and so is older, which gives current.
    write_state("{}");
    CheckOptions same = options("2026-01-01T00:00:00Z");
    same.opener = serving(manifest_body("0.8.0"));
    EXPECT_EQ(check_for_updates("0.8.0", same).code(), UP_TO_DATE);
    write_state("{}");
    same.opener = serving(manifest_body("0.8.0-rc.1"));
    EXPECT_EQ(check_for_updates("0.8.0", same).status, "current");
}

// Four cases are tried: a non-object, a newer schema, schema 0 and truncated JSON. Even a forced
// check then ends in error with no fetch and leaves the bytes untouched. is_enabled reports true,
// and set_enabled throws instead of rewriting the file.
TEST_F(CheckerState, ADamagedOrNewerStateStopsEveryCheckAndStaysAsItIs) {
    for (const std::string& bad : {std::string("[]"), std::string(R"({"schema_version": 2})"),
                                   std::string(R"({"schema_version": 0})"), std::string("{")}) {
        write_state(bad);
        fetches_ = 0;
        const UpdateResult r = check_for_updates("0.8.0", options("2026-01-01T00:00:00Z", true));
        EXPECT_EQ(r.status, "error") << bad;
        EXPECT_FALSE(r.checked);
        EXPECT_EQ(fetches_, 0);
        EXPECT_EQ(state_text(), bad);
        EXPECT_TRUE(is_enabled(state_));
        EXPECT_THROW(set_enabled(false, state_), UpdateStateError);
        EXPECT_EQ(state_text(), bad);
    }
    // These checks are not forced, and they still report the state error. A newer schema gets its
    // own message, distinct from the one for damaged data.
    EXPECT_EQ(check_for_updates("0.8.0", options("2026-01-01T00:00:00Z")).error,
              "Stored update state is malformed or unreadable; original bytes were preserved.");
    write_state(R"({"schema_version": 2})");
    EXPECT_EQ(check_for_updates("0.8.0", options("2026-01-01T00:00:00Z")).error,
              "Stored update state belongs to a newer Kestrova build.");
    // The log line names only the exception type, not the state's contents.
    EXPECT_EQ(logs_.back(), "kestrova.updates Update state could not be read safely: UpdateStateError");
}

TEST_F(CheckerState, FailuresBecomeResults) {
    // The local version is checked first; "0.8 beta" is malformed because of its inner space.
    const UpdateResult local = check_for_updates("0.8 beta", options("2026-01-01T00:00:00Z"));
    EXPECT_EQ(local.status, "error");
    EXPECT_TRUE(local.error->starts_with("Invalid local version: ")) << *local.error;

    // A body that is not JSON still counts as checked. The state keeps only last_attempt_utc, with
    // no success time or version, which shows the attempt is written before the fetch and the
    // success only after a valid manifest.
    CheckOptions failing = options("2026-01-01T00:00:00Z");
    failing.opener = serving("not json");
    const UpdateResult bad = check_for_updates("0.8.0", failing);
    EXPECT_EQ(bad.status, "error");
    EXPECT_TRUE(bad.checked);
    EXPECT_TRUE(bad.error->starts_with("ManifestError: Invalid JSON data: ")) << *bad.error;
    EXPECT_EQ(state_text(), R"({"last_attempt_utc":"2026-01-01T00:00:00Z","schema_version":1})");
    EXPECT_EQ(logs_.back(), "kestrova.updates Update check failed safely: ManifestError");

    // The file is removed because the attempt just recorded would make this unforced check
    // not_due. A 503 fails even though the body is a valid manifest.
    fs::remove(state_);
    failing.opener = serving(manifest_body("0.9.0"), 503);
    EXPECT_EQ(check_for_updates("0.8.0", failing).error, "ManifestError: Update service returned HTTP 503.");

    // No fetch without a recorded attempt.
    fs::remove(state_);
    // With profile writes closed the attempt cannot be recorded, so the checker gives up before
    // calling the opener.
    close_profile_writes(dir_ / "profile");
    fetches_ = 0;
    const UpdateResult unrecorded = check_for_updates("0.8.0", options("2026-01-01T00:00:00Z"));
    EXPECT_EQ(unrecorded.error, "Could not safely record the update-check time.");
    EXPECT_FALSE(unrecorded.checked);
    EXPECT_EQ(fetches_, 0);
    EXPECT_EQ(logs_.back(), "kestrova.updates Update check state could not be stored: ProfileWritesClosedError");
}

TEST_F(CheckerState, TheSwitchIsStoredCompactlyAndNeverPutBack) {
    set_enabled(true, state_);
    // Even a bare switch is stored together with schema_version 1.
    EXPECT_EQ(state_text(), R"({"enabled":true,"schema_version":1})");
    // Storing the same switch again leaves the file alone.
    const auto inode = platform::link_status(state_).inode;
    set_enabled(true, state_);
    // An unchanged inode shows that no new file replaced the old one.
    EXPECT_EQ(platform::link_status(state_).inode, inode);
    // Unknown keys, one holding a non-ASCII string, are planted so the check's later write can be
    // seen to carry them along.
    write_state(R"({"zeta": "\u00e9", "alpha": [1, 2], "enabled": true})");
    // The user switches checks off while a check is fetching.
    CheckOptions o = options("2026-01-01T00:00:00Z");
    o.opener = [this](const HttpRequest&, const FetchLimits&, const std::function<void(const HttpResponseHead&)>& on_head,
                      const std::function<bool(std::string_view)>& on_body) {
        set_enabled(false, state_);
        on_head(HttpResponseHead{MANIFEST_URL, 200, std::nullopt});
        on_body(manifest_body("0.8.0"));
    };
    EXPECT_EQ(check_for_updates("0.8.0", o).status, "current");
    EXPECT_FALSE(is_enabled(state_));
    EXPECT_EQ(state_text(), R"({"alpha":[1,2],"enabled":false,"last_attempt_utc":"2026-01-01T00:00:00Z",)"
                            R"("last_success_utc":"2026-01-01T00:00:00Z","latest_version":"0.8.0","schema_version":1,)"
                            R"("zeta":"\u00e9"})");
}

// The opener spins until the cancel flag in FetchLimits is set, then throws NetworkError. A 20 ms
// wait ending false shows the worker is still running, and after cancel() the exception reaches
// the callback as an error result.
TEST_F(CheckerState, TheWorkerIsOwnedAndCancellable) {
    std::promise<UpdateResult> delivered;
    CheckOptions o = options("2026-01-01T00:00:00Z", true);
    o.opener = [](const HttpRequest&, const FetchLimits& limits, const std::function<void(const HttpResponseHead&)>&,
                  const std::function<bool(std::string_view)>&) {
        while (!limits.cancel->load()) std::this_thread::yield();
        throw NetworkError("The update check was cancelled.");
    };
    auto worker = check_async("0.8.0", [&](UpdateResult r) { delivered.set_value(std::move(r)); }, o);
    EXPECT_FALSE(worker->wait_for(std::chrono::milliseconds(20)));
    worker->cancel();
    EXPECT_TRUE(worker->wait_for(std::chrono::seconds(10)));
    const UpdateResult r = delivered.get_future().get();
    EXPECT_EQ(r.status, "error");
    EXPECT_EQ(r.error, "NetworkError: The update check was cancelled.");
    worker.reset();  // joins
}

// ---- the real exchange -----------------------------------------------------

class CheckerHttps : public CheckerState {
protected:
    // The certificates are made once per suite: a CA with a server certificate for OFFICIAL_HOST
    // and other.example, and a second set for wrong.example. The wrong-name certificate is then
    // re-signed with the first CA through openssl, so it differs from the good one only in its
    // name. The command's exit status is not checked.
    static void SetUpTestSuite() {
        certs_ = platform::create_private_temp_dir(platform::temp_root(), "kestrova-certs-");
        testing_tls::make_certificates(certs_, {OFFICIAL_HOST, "other.example"});
        const fs::path wrong = certs_ / "wrong";
        fs::create_directories(wrong);
        testing_tls::make_certificates(wrong, {"wrong.example"});
        // The wrong-name certificate signed by the same CA as the good one.
        std::system(("openssl x509 -req -in '" + (wrong / "server.csr").string() + "' -CA '" + (certs_ / "ca.pem").string() +
                     "' -CAkey '" + (certs_ / "ca.key").string() + "' -CAcreateserial -days 2 -out '" +
                     (wrong / "server.pem").string() + "' -extfile '" + (wrong / "ext.cnf").string() + "' >/dev/null 2>&1")
                        .c_str());
    }
    static void TearDownTestSuite() { fs::remove_all(certs_); }

    // The check is forced so stored state never blocks it. It uses the real HTTPS opener, which
    // trusts only ca.pem and connects to the local server's port. o.now is not set.
    UpdateResult check_against(TlsServer& server, std::chrono::milliseconds deadline = OVERALL_DEADLINE) {
        CheckOptions o;
        o.force = true;
        o.state_path = state_;
        o.deadline = deadline;
        o.opener = https_opener(HttpsClientOptions{certs_ / "ca.pem", server.port()});
        return check_for_updates("0.8.0", o);
    }

    static fs::path certs_;
};
fs::path CheckerHttps::certs_;

// other.example serves a manifest on any path, and each redirect path leads to a target that
// answers 200. Anything else gets a 404, so a request for an unexpected path shows up as an HTTP
// error.
Reply by_path(const Request& request) {
    const std::string other = "https://other.example/updates/kestrova.json";
    if (request.host == "other.example") return Reply{200, {}, manifest_body("0.9.0")};
    if (request.path == "/updates/kestrova.json") return Reply{200, {{"Content-Type", "application/json"}}, manifest_body("0.9.0")};
    if (request.path == "/to-other-host") return Reply{302, {{"Location", other}}, ""};
    if (request.path == "/to-sibling") return Reply{302, {{"Location", "/updates/other.json"}}, ""};
    if (request.path == "/updates/other.json") return Reply{200, {}, manifest_body("0.9.0")};
    if (request.path == "/to-outside") return Reply{302, {{"Location", "/elsewhere/kestrova.json"}}, ""};
    if (request.path == "/elsewhere/kestrova.json") return Reply{200, {}, manifest_body("0.9.0")};
    return Reply{404, {}, "missing"};
}

TEST_F(CheckerHttps, AVerifiedManifest) {
    TlsServer server(certs_ / "server.pem", certs_ / "server.key", by_path);
    const UpdateResult r = check_against(server);
    EXPECT_EQ(r.status, "update_available") << r.error.value_or("");
    EXPECT_EQ(r.latest_version, "0.9.0");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request goes to the local port but carries OFFICIAL_HOST as its host, so the manifest
    // URL is unchanged.
    EXPECT_EQ(requests[0].host, OFFICIAL_HOST);
    EXPECT_NE(requests[0].raw.find("Accept: application/json\r\n"), std::string::npos);
    EXPECT_NE(requests[0].raw.find("User-Agent: Kestrova-Suite-Update-Check\r\n"), std::string::npos);
}

TEST_F(CheckerHttps, CertificatesAreVerified) {
    // Two certificates are tried: a self-signed one and the wrong-name one signed by the trusted
    // CA. Both fail during the handshake, so the server never sees a request.
    for (const auto& [cert, key] : {std::pair{certs_ / "self.pem", certs_ / "self.key"},
                                    std::pair{certs_ / "wrong" / "server.pem", certs_ / "wrong" / "server.key"}}) {
        TlsServer server(cert, key, by_path);
        const UpdateResult r = check_against(server);
        EXPECT_EQ(r.status, "error") << cert;
        EXPECT_TRUE(r.checked);
        EXPECT_TRUE(r.error->starts_with("NetworkError: ")) << *r.error;
        EXPECT_TRUE(server.requests().empty()) << "nothing is sent to an unverified peer";
    }
}

TEST_F(CheckerHttps, RedirectsMustEndAtTheFixedEndpoint) {
    struct Case {
        std::string first_path;
        std::string error;
    };
    // Each redirect target answers 200, so the distinct messages come from the rules on the final
    // URL: a foreign host, a sibling path under /updates, or a path outside it.
    const std::vector<Case> cases = {
        {"/to-other-host", "ManifestError: final manifest URL must be a credential-free official Quorvin Works HTTPS URL."},
        {"/to-sibling", "ManifestError: The update manifest response did not come from the approved fixed endpoint."},
        {"/to-outside", "ManifestError: Unexpected final manifest URL path."},
    };
    for (const Case& c : cases) {
        TlsServer server(certs_ / "server.pem", certs_ / "server.key", [&](const Request& request) {
            if (request.path == "/updates/kestrova.json" && request.host == OFFICIAL_HOST) {
                return Reply{302, {{"Location", c.first_path}}, ""};
            }
            return by_path(request);
        });
        const UpdateResult r = check_against(server);
        EXPECT_EQ(r.error, c.error) << c.first_path;
        EXPECT_TRUE(r.checked);
    }
}

TEST_F(CheckerHttps, StatusAndSizeLimits) {
    struct Case {
        Reply reply;
        std::string error;
    };
    // The first reply declares 70000 bytes but carries 2. The second declares nothing and carries
    // 65537, one byte over the 65536 that the manifest tests show is refused. Both hit the size
    // limit, and the attempt is still recorded.
    Reply declared_large{200, {{"Content-Length", "70000"}}, "{}", false};
    Reply long_body{200, {}, std::string(65537, ' '), false};
    const std::vector<Case> cases = {
        {Reply{500, {}, "oops"}, "ManifestError: Update service returned HTTP 500."},
        {declared_large, "ManifestError: Update manifest exceeds the size limit."},
        {long_body, "ManifestError: Update manifest exceeds the size limit."},
    };
    for (const Case& c : cases) {
        TlsServer server(certs_ / "server.pem", certs_ / "server.key", [&](const Request&) { return c.reply; });
        const UpdateResult r = check_against(server);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.checked);
        EXPECT_NE(state_text().find("last_attempt_utc"), std::string::npos);
    }
}

TEST_F(CheckerHttps, ATricklingPeerIsStoppedByTheOverallDeadline) {
    Reply slow{200, {}, manifest_body("0.9.0")};
    // Each part of the body is held back by 300 ms, so a 1500 ms overall deadline ends the
    // exchange even though the server keeps sending.
    slow.trickle = std::chrono::milliseconds(300);
    TlsServer server(certs_ / "server.pem", certs_ / "server.key", [&](const Request&) { return slow; });
    const UpdateResult r = check_against(server, std::chrono::milliseconds(1500));
    EXPECT_EQ(r.status, "error");
    EXPECT_TRUE(r.error->starts_with("NetworkError: ")) << *r.error;
}

}  // namespace
}  // namespace kestrova
