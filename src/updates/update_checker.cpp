/*
 * Runs the periodic update check. It reads a JSON state file, decides whether checking is disabled
 * or not yet due, records the attempt, fetches and parses the manifest, and then stores the
 * outcome. fetch hands head and body callbacks to an Opener, and https_opener turns libcurl's C
 * callbacks into those calls through a per-transfer Transfer record. Every read-modify-write of
 * the state holds g_state_mutex, which set_enabled and is_enabled share with the checker.
 * UpdateCheckWorker runs one check on its own thread and turns every failure into an "error"
 * result passed to its callback; its destructor cancels the check and then joins the thread.
 */
#include "updates/update_checker.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

#include "core/atomic_write.h"
#include "core/profile.h"
#include "data_boundary/boundary.h"
#include "data_boundary/text.h"
#include "data_boundary/write_gate.h"
#include "platform/platform.h"

namespace kestrova {

namespace fs = std::filesystem;
using namespace updates_messages;

namespace {

// ---- logging -------------------------------------------------------------

std::mutex g_log_mutex;
// Empty until set_update_log_sink installs a sink; it is read and written only under g_log_mutex.
LogSink g_log_sink;

// With no sink installed, warnings go to stderr and info lines are dropped. The lock is held while
// the sink runs, so a sink must not call log or set_update_log_sink.
void log(LogLevel level, const std::string& text) {
    std::lock_guard lock(g_log_mutex);
    if (g_log_sink) {
        g_log_sink(UPDATE_LOGGER, level, text);
    } else if (level == LogLevel::Warning) {
        std::fprintf(stderr, "%s: %s\n", UPDATE_LOGGER.data(), text.c_str());
    }
}

// ---- state file ----------------------------------------------------------

// Read-modify-write of the state is serialised within the process, so a
// running check never puts back a switch the user has just changed.
std::mutex g_state_mutex;

// A missing file yields the empty object from the default factory; the same byte limit as a
// manifest response applies.
json::Object read_state(const fs::path& path) {
    const JsonLoadResult loaded =
        load_json_or_default(path, [] { return json::Value(json::Object{}); }, {json::Type::Object}, MAX_RESPONSE_BYTES);
    // Any state that cannot be read as an object fails the whole operation rather than being
    // treated as empty.
    if (loaded.read_only || !loaded.value.is_object()) throw UpdateStateError(std::string(STATE_UNREADABLE));
    const json::Object& state = loaded.value.as_object();
    // A state without schema_version passes, and the next write_state adds one.
    if (const json::Value* version = state.find("schema_version")) {
        // An int of at least 1, or a big integer without a minus sign, counts as positive; 0 or -3
        // gives STATE_BAD_VERSION.
        const bool positive = (version->is_int() && version->as_int() >= 1) ||
                              (version->type() == json::Type::BigInt && !version->as_bigint().digits.starts_with('-'));
        if (!positive) throw UpdateStateError(std::string(STATE_BAD_VERSION));
        // A positive big integer lands here because it is not an int. With a STATE_SCHEMA_VERSION
        // of 1, a stored 2 is rejected as newer, so an older build never rewrites a newer state.
        if (!version->is_int() || version->as_int() > STATE_SCHEMA_VERSION) {
            throw UpdateStateError(std::string(STATE_NEWER));
        }
    }
    // Returns a copy, because the loaded value is local.
    return state;
}

void write_state(json::Object state, const fs::path& path) {
    // Every write stamps the current schema version, whatever was stored before.
    state.set("schema_version", json::Value(STATE_SCHEMA_VERSION));
    // A bare file name has an empty parent, so the current directory is used.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // This runs before any directory is created.
    require_profile_writable(path);
    fs::create_directories(folder);
    // The folder is checked after create_directories, so an existing link is caught too. The
    // FileSystemError thrown here reaches the std::exception handlers in check_for_updates.
    if (platform::link_status(folder).is_link) {
        throw FileSystemError(std::make_error_code(std::errc::operation_not_permitted), std::string(STATE_DIR_LINK));
    }
    // Compact, sorted JSON, replaced in one step with private file access.
    atomic_write_text(path, json_dumps_compact_sorted(json::Value(std::move(state))), FileAccess::Private);
}

// Reads the current state, applies `change` and writes it back, under the lock.
void update_state(const fs::path& path, const std::function<void(json::Object&)>& change) {
    // Holding the lock across read, change and write is what keeps a concurrent set_enabled from
    // being overwritten by stale state.
    std::lock_guard lock(g_state_mutex);
    json::Object state = read_state(path);
    change(state);
    write_state(std::move(state), path);
}

std::optional<UtcTime> parse_time(const json::Value* value) {
    // A missing or non-string value means no recorded time.
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return parse_iso_time(value->as_string(), /*require_offset=*/false);
}

// Splits the clock into whole seconds and microseconds from 0 to 999999.
UtcTime utc_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    long long seconds = micros / 1000000;
    long long rest = micros % 1000000;
    // Before the epoch, % gives a negative remainder. For example, -1500000 us gives -1 s and
    // -500000, adjusted here to -2 s and 500000.
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    return UtcTime{seconds, static_cast<int>(rest)};
}

// ---- fetching ------------------------------------------------------------

UpdateManifest fetch(const Opener& opener, const FetchLimits& limits) {
    // One fixed URL; only the opener decides how it is reached.
    const HttpRequest request{MANIFEST_URL,
                              {{"Accept", "application/json"}, {"User-Agent", "Kestrova-Suite-Update-Check"}}};
    std::string body;
    bool too_large = false;
    // The head callback runs once before any body chunk, and body chunks follow in order.
    opener(
        request, limits,
        [](const HttpResponseHead& head) {
            // An opener that reports no final URL is checked as if it ended at MANIFEST_URL.
            validate_final_manifest_url(head.final_url ? head.final_url : std::optional<std::string>(MANIFEST_URL));
            if (head.status < 200 || head.status > 299) {
                throw ManifestError(fmt::format("Update service returned HTTP {}.", head.status));
            }
            // Only a header that parses completely as a number is judged here. Values like "12abc"
            // or "-5" are ignored, and the body limit still applies.
            if (head.content_length && !head.content_length->empty()) {
                const std::string& text = *head.content_length;
                unsigned long long length = 0;
                const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
                const bool is_number = end == text.data() + text.size() && !text.empty();
                // A length too large even for unsigned long long is also too large.
                if ((is_number && ec == std::errc{} && length > MAX_RESPONSE_BYTES) ||
                    (is_number && ec == std::errc::result_out_of_range)) {
                    throw ManifestError(std::string(MANIFEST_TOO_LARGE));
                }
            }
        },
        [&](std::string_view chunk) {
            // Keeps at most one byte past the limit. With a limit of 100, a body of 95 and a
            // 10-byte chunk, room is 6, the body reaches 101 and reading stops. Stopping at once
            // means room never underflows.
            const std::size_t room = MAX_RESPONSE_BYTES + 1 - body.size();
            body.append(chunk.substr(0, room));
            if (body.size() > MAX_RESPONSE_BYTES) {
                too_large = true;
                return false;
            }
            return true;
        });
    // The opener returns normally when the reader stops, so the flag is checked here.
    if (too_large) throw ManifestError(std::string(MANIFEST_TOO_LARGE));
    return parse_manifest(body);
}

// ---- the HTTPS client ----------------------------------------------------

struct CurlGlobal {
    // The function-local static in https_opener runs this once, on first use; there is no matching
    // cleanup.
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Shared by the three libcurl callbacks through their user pointer. It lives on the opener's stack
// for one transfer, and its pointers refer to that call's arguments.
struct Transfer {
    CURL* curl = nullptr;
    const FetchLimits* limits = nullptr;
    const std::function<void(const HttpResponseHead&)>* on_head = nullptr;
    const std::function<bool(std::string_view)>* on_body = nullptr;
    std::optional<std::string> content_length;
    bool head_sent = false;
    bool stopped_by_reader = false;
    std::exception_ptr error;

    // Never lets an exception cross the C library: it is kept and raised after.
    bool send_head() {
        // Called on the first body chunk, or after perform for an empty body; only the first call
        // does anything.
        if (head_sent) return true;
        head_sent = true;
        try {
            HttpResponseHead head;
            char* url = nullptr;
            if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) head.final_url = url;
            // By the first body chunk all headers are in, so the status belongs to the final
            // response.
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
            head.content_length = content_length;
            (*on_head)(head);
            return true;
        } catch (...) {
            error = std::current_exception();
            return false;
        }
    }
};

// Trims spaces and tabs from the front, and also CR and LF from the back, because header lines
// arrive with their line ending.
std::string trim_ascii(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// libcurl calls this once per header line, redirect responses included.
size_t header_callback(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Each response of a redirect chain starts with its status line.
    if (line.starts_with("HTTP/")) t->content_length.reset();
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        // Header names are compared case-insensitively.
        const std::string name = text::ascii_lower(line.substr(0, colon));
        if (name == "content-length") t->content_length = trim_ascii(line.substr(colon + 1));
    }
    // Any other return value would make libcurl abort the transfer.
    return size * count;
}

// Returning 0 makes libcurl stop with an error; the flags tell the opener why it stopped.
size_t write_callback(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->send_head()) return 0;
    try {
        if (!(*t->on_body)(std::string_view(data, size * count))) {
            t->stopped_by_reader = true;
            return 0;
        }
    } catch (...) {
        t->error = std::current_exception();
        return 0;
    }
    return size * count;
}

// A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK. The cancel flag is optional, and an
// unset flag never cancels.
int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->limits->cancel && t->limits->cancel->load() ? 1 : 0;
}

}  // namespace

// Each call of the returned opener uses a fresh easy handle, freed by unique_ptr on every exit,
// including a throw.
Opener https_opener(HttpsClientOptions options) {
    return [options](const HttpRequest& request, const FetchLimits& limits,
                     const std::function<void(const HttpResponseHead&)>& on_head,
                     const std::function<bool(std::string_view)>& on_body) {
        // Static initialisation makes the global init run once, even with concurrent first calls.
        static CurlGlobal global;
        // The client runs without signals (it is used from a worker thread),
        // so a peer that hangs up must not raise SIGPIPE in the suite.
        platform::ignore_broken_pipe_signal();
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) throw NetworkError("The HTTPS client could not be started.");
        Transfer transfer;
        transfer.curl = curl.get();
        transfer.limits = &limits;
        transfer.on_head = &on_head;
        transfer.on_body = &on_body;

        curl_slist* headers = nullptr;
        // Each header becomes one "Name: value" entry.
        for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
        curl_slist* connect_to = nullptr;
        if (options.connect_all_to_local_port) {
            connect_to = curl_slist_append(nullptr, fmt::format("::127.0.0.1:{}", *options.connect_all_to_local_port).c_str());
        }
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_list(connect_to, curl_slist_free_all);

        CURL* c = curl.get();
        // Rounds the timeout up to whole seconds: 2.5 gives 3, while 3.0 gives 3.999, which
        // truncates to 3.
        const long seconds = static_cast<long>(limits.timeout_seconds + 0.999);
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        // Plain HTTP is refused for the first request and for every redirect.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // Together with peer verification, this requires the certificate to match the host name.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, seconds);
        // No byte for `seconds` seconds ends the exchange, and so does the overall deadline.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
        // Unlike the per-stall limit, this overall deadline is in milliseconds and counts the
        // whole exchange.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_callback);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_callback);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        // libcurl calls the progress function only with this option set to 0.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_callback);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
        if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);

        const CURLcode code = curl_easy_perform(c);
        // A callback's exception takes precedence over libcurl's own error code, which would only
        // describe the abort.
        if (transfer.error) std::rethrow_exception(transfer.error);
        // A stop by the reader is not an error here; fetch checks its own flag.
        if (transfer.stopped_by_reader) return;
        if (code != CURLE_OK) {
            if (code == CURLE_ABORTED_BY_CALLBACK) throw NetworkError("The update check was cancelled.");
            throw NetworkError(curl_easy_strerror(code));
        }
        // An empty body never reached the write callback.
        if (!transfer.send_head()) std::rethrow_exception(transfer.error);
    };
}

// "disabled", "not_due" and "error" all map to CHECK_FAILED.
std::string_view UpdateResult::code() const {
    if (status == "update_available") return UPDATE_AVAILABLE;
    if (status == "current") return UP_TO_DATE;
    return CHECK_FAILED;
}

fs::path update_state_file() { return profile_path(UPDATE_STATE_FILE_NAME); }

UpdateResult check_for_updates(const std::string& current_version, const CheckOptions& options) {
    UpdateResult result;
    result.current_version = current_version;
    // Returns a copy of result, so each early return carries the fields set so far.
    const auto fail = [&](bool checked, std::string error) {
        result.status = "error";
        result.checked = checked;
        result.error = std::move(error);
        return result;
    };
    try {
        // The parsed value is discarded; this only rejects a bad local version before any state is
        // touched.
        Version::parse(current_version);
    } catch (const VersionError& e) {
        return fail(false, std::string("Invalid local version: ") + e.what());
    }
    const UtcTime now = options.now.value_or(utc_now());
    const fs::path path = options.state_path.value_or(update_state_file());

    json::Object state;
    try {
        // The lock covers only the read; the decisions below use this copy.
        std::lock_guard lock(g_state_mutex);
        state = read_state(path);
    } catch (const UpdateStateError& e) {
        log(LogLevel::Info, fmt::format("Update state could not be read safely: {}", e.kind()));
        return fail(false, e.what());
    }

    const json::Value* enabled = state.find("enabled");
    // Only an explicit false disables checking, and force overrides it.
    if (enabled != nullptr && enabled->is_bool() && !enabled->as_bool() && !options.force) {
        result.status = "disabled";
        return result;
    }
    const std::optional<UtcTime> last = parse_time(state.find("last_attempt_utc"));
    // Not due when the clock has not moved past the last attempt, or less than INTERVAL has
    // passed. For example, a last attempt at 100 s 500000 us and now at 100+INTERVAL s 400000 us
    // differ by exactly INTERVAL seconds, but the smaller microseconds keep it not due.
    if (!options.force && last && (now <= *last || now.seconds - last->seconds < INTERVAL.count() ||
                                   (now.seconds - last->seconds == INTERVAL.count() && now.micros < last->micros))) {
        result.status = "not_due";
        if (const json::Value* latest = state.find("latest_version")) {
            // A stored non-string value is reported as its compact JSON text.
            result.latest_version = latest->is_string() ? latest->as_string() : json_dumps_compact_sorted(*latest);
        }
        return result;
    }

    // No fetch without a recorded attempt: a failing endpoint is asked at most once a week.
    const std::string stamp = format_utc(now);
    try {
        // The attempt is stored before fetching, so a crash or failure mid-fetch still counts as
        // an attempt.
        update_state(path, [&](json::Object& s) { s.set("last_attempt_utc", json::Value(stamp)); });
    } catch (const std::exception& e) {
        log(LogLevel::Warning, fmt::format("Update check state could not be stored: {}", error_kind_name(e)));
        // If the attempt cannot be recorded, no fetch takes place.
        return fail(false, "Could not safely record the update-check time.");
    }

    try {
        // TIMEOUT_SECONDS bounds the connect and each stall, while options.deadline bounds the
        // whole exchange.
        const FetchLimits limits{TIMEOUT_SECONDS, options.deadline, options.cancel};
        const UpdateManifest manifest = fetch(options.opener ? options.opener : https_opener(), limits);
        try {
            // Storing the success is best effort; a failure here still returns the fetched result.
            update_state(path, [&](json::Object& s) {
                s.set("latest_version", json::Value(manifest.latest_version));
                s.set("last_success_utc", json::Value(stamp));
            });
        } catch (const std::exception&) {
            log(LogLevel::Warning, "Successful update state could not be stored.");
        }
        // is_newer alone decides between the two success statuses.
        result.status = is_newer(manifest.latest_version, current_version) ? "update_available" : "current";
        result.checked = true;
        result.latest_version = manifest.latest_version;
        result.release_name = manifest.release_name;
        result.published_at = manifest.published_at;
        result.release_url = manifest.release_url;
        result.download_url = manifest.download_url;
        result.sha256 = manifest.sha256;
        result.message = manifest.message;
        return result;
    } catch (const std::exception& e) {
        const std::string_view kind = error_kind_name(e);
        log(LogLevel::Info, fmt::format("Update check failed safely: {}", kind));
        // checked is true because the attempt was already recorded.
        return fail(true, fmt::format("{}: {}", kind, e.what()));
    }
}

// Unlike is_enabled, this lets UpdateStateError and write failures reach the caller.
void set_enabled(bool enabled, const std::optional<fs::path>& state_path) {
    const fs::path path = state_path.value_or(update_state_file());
    std::lock_guard lock(g_state_mutex);
    json::Object state = read_state(path);
    // The shell stores the switch at every start: an unchanged stored value
    // needs no write (and no sync) of the profile.
    if (const json::Value* stored = state.find("enabled"); stored != nullptr && *stored == json::Value(enabled)) return;
    state.set("enabled", json::Value(enabled));
    write_state(std::move(state), path);
}

// Returns true when the switch is missing, is not a boolean, or the state cannot be read.
bool is_enabled(const std::optional<fs::path>& state_path) {
    try {
        std::lock_guard lock(g_state_mutex);
        const json::Object state = read_state(state_path.value_or(update_state_file()));
        const json::Value* enabled = state.find("enabled");
        return enabled == nullptr || !enabled->is_bool() || enabled->as_bool();
    } catch (const UpdateStateError&) {
        return true;
    }
}

// The worker's own cancel flag replaces any flag in options, so cancel() reaches the progress
// callback.
UpdateCheckWorker::UpdateCheckWorker(std::string current_version, std::function<void(UpdateResult)> callback,
                                     CheckOptions options)
    : cancel_(std::make_shared<std::atomic<bool>>(false)) {
    options.cancel = cancel_;
    // The promise is fulfilled only after the callback returns, so wait_for reports completion
    // including the callback.
    std::promise<void> finished;
    done_ = finished.get_future();
    thread_ = std::thread([version = std::move(current_version), callback = std::move(callback),
                           options = std::move(options), finished = std::move(finished)]() mutable {
        // Nothing may escape the worker: any failure is an "error" result.
        UpdateResult result;
        try {
            result = check_for_updates(version, options);
        } catch (const std::exception& e) {
            result.status = "error";
            result.current_version = version;
            result.error = fmt::format("{}: {}", error_kind_name(e), e.what());
        } catch (...) {
            result.status = "error";
            result.current_version = version;
            result.error = "Error: unknown failure";
        }
        try {
            // The callback runs on the worker thread, not the caller's.
            if (callback) callback(std::move(result));
        } catch (...) {
            // A failing receiver must not end the process.
        }
        finished.set_value();
    });
}

// Blocks until the check ends, which happens sooner because the cancel flag aborts the transfer at
// libcurl's next progress call.
UpdateCheckWorker::~UpdateCheckWorker() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void UpdateCheckWorker::cancel() { cancel_->store(true); }

// Returns false if the check and its callback have not finished within timeout.
bool UpdateCheckWorker::wait_for(std::chrono::milliseconds timeout) {
    return done_.wait_for(timeout) == std::future_status::ready;
}

// The check starts immediately; the caller keeps the worker alive, and destroying it cancels the
// check and waits for it.
std::unique_ptr<UpdateCheckWorker> check_async(std::string current_version, std::function<void(UpdateResult)> callback,
                                               CheckOptions options) {
    return std::make_unique<UpdateCheckWorker>(std::move(current_version), std::move(callback), std::move(options));
}

// Takes the same lock as log, so replacing the sink waits for any sink call in progress.
void set_update_log_sink(LogSink sink) {
    std::lock_guard lock(g_log_mutex);
    g_log_sink = std::move(sink);
}

}  // namespace kestrova
