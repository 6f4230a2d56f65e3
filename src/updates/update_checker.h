#pragma once
// The weekly update check: its state file, the fetch of the manifest from the
// one fixed endpoint, and the background worker. It never disturbs the suite:
// every failure becomes a result with the status "error".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "data_boundary/json.h"
#include "updates/errors.h"
#include "updates/update_manifest.h"
#include "updates/version_compare.h"

namespace kestrova {

inline constexpr std::chrono::seconds INTERVAL{7 * 24 * 3600};
inline constexpr double TIMEOUT_SECONDS = 5.0;
// The whole exchange, however slowly a peer trickles its bytes.
inline constexpr std::chrono::milliseconds OVERALL_DEADLINE{30000};
inline constexpr std::string_view UP_TO_DATE = "UP_TO_DATE";
inline constexpr std::string_view UPDATE_AVAILABLE = "UPDATE_AVAILABLE";
inline constexpr std::string_view CHECK_FAILED = "CHECK_FAILED";
inline constexpr std::int64_t STATE_SCHEMA_VERSION = 1;
inline constexpr std::string_view UPDATE_LOGGER = "kestrova.updates";

struct UpdateResult {
    std::string status;  // update_available, current, not_due, disabled, error
    bool checked = false;
    std::string current_version;
    std::optional<std::string> latest_version;
    std::optional<std::string> release_name;
    std::optional<std::string> published_at;
    std::optional<std::string> release_url;
    std::optional<std::string> download_url;
    std::optional<std::string> sha256;
    std::optional<std::string> message;
    std::optional<std::string> error;

    std::string_view code() const;
};

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What is known of the final response once its headers are in.
struct HttpResponseHead {
    std::optional<std::string> final_url;
    long status = 0;
    std::optional<std::string> content_length;
};

struct FetchLimits {
    double timeout_seconds = TIMEOUT_SECONDS;               // each blocking operation
    std::chrono::milliseconds deadline = OVERALL_DEADLINE;  // the whole exchange
    std::shared_ptr<const std::atomic<bool>> cancel;        // stops the exchange when set
};

// Performs a GET: calls on_head once with the final response's head (it may
// throw to stop), then hands body bytes to on_body until it returns false.
// Errors of the callbacks propagate to the caller unchanged.
using Opener = std::function<void(const HttpRequest&, const FetchLimits&,
                                  const std::function<void(const HttpResponseHead&)>& on_head,
                                  const std::function<bool(std::string_view)>& on_body)>;

// Test-only settings of the HTTPS client: a private CA, and every host's
// connections sent to a local port so that no name is looked up.
struct HttpsClientOptions {
    std::optional<std::filesystem::path> ca_file;
    std::optional<int> connect_all_to_local_port;
};
Opener https_opener(HttpsClientOptions options = {});

struct CheckOptions {
    bool force = false;
    Opener opener;  // default: https_opener()
    std::optional<std::filesystem::path> state_path;
    std::optional<UtcTime> now;
    std::chrono::milliseconds deadline = OVERALL_DEADLINE;
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// Never throws for a failed check.
UpdateResult check_for_updates(const std::string& current_version, const CheckOptions& options = {});

// Stores the "enabled" switch. Throws UpdateStateError when the state cannot
// be read safely, and the write's own error when it cannot be written.
void set_enabled(bool enabled, const std::optional<std::filesystem::path>& state_path = std::nullopt);
// The stored switch; true when missing or when the state cannot be read safely.
bool is_enabled(const std::optional<std::filesystem::path>& state_path = std::nullopt);

std::filesystem::path update_state_file();

// The check on its own thread, owned by whoever started it: cancel() stops a
// running fetch at curl's next progress report, and destruction cancels and
// joins, so no check outlives its owner.
class UpdateCheckWorker {
public:
    UpdateCheckWorker(std::string current_version, std::function<void(UpdateResult)> callback,
                      CheckOptions options = {});
    ~UpdateCheckWorker();
    UpdateCheckWorker(const UpdateCheckWorker&) = delete;
    UpdateCheckWorker& operator=(const UpdateCheckWorker&) = delete;

    void cancel();
    // Waits at most `timeout` for the check to end; true when it has.
    bool wait_for(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::future<void> done_;
    std::thread thread_;
};

std::unique_ptr<UpdateCheckWorker> check_async(std::string current_version, std::function<void(UpdateResult)> callback,
                                               CheckOptions options = {});

// The checker's only log: records carry error kind names, never messages,
// URLs or manifest content. Without a sink, warnings go to standard error
// and information is dropped.
enum class LogLevel { Info, Warning };
using LogSink = std::function<void(std::string_view logger, LogLevel level, const std::string& text)>;
void set_update_log_sink(LogSink sink);

}  // namespace kestrova
