/*
 * Holds helpers shared by backup creation and restore: error-kind names for messages, random
 * hexadecimal names from the platform random source, a UTC timestamp, file-status and
 * path-containment checks, an environment-driven crash hook, and JSON forms of the operation
 * results. ProgressReporter keeps one BackupProgress value that stage() resets and that
 * add_bytes() and file_done() advance. It reports after each change to a callback it holds by
 * reference, so the callback must outlive the reporter.
 */
#include "backup_service/service_common.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <atomic>

#include "backup_service/backup_service.h"
#include "backup_service/guarded_paths.h"
#include "data_boundary/errors.h"
#include "platform/platform.h"

namespace kestrova {

namespace backup_detail {

std::string kind_of(const std::exception& error) { return std::string(error_kind_name(error)); }

// Rethrows the stored exception to recover its type; anything not derived from std::exception is
// reported as the kind "Error".
std::string kind_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return kind_of(e);
    } catch (...) {
        return "Error";
    }
}

namespace {
// Writes each byte as two lower-case digits, high nibble first, so n bytes give 2n characters;
// 0xA5 becomes "a5".
std::string hex_of(const unsigned char* bytes, std::size_t n) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 15];
    }
    return out;
}
}  // namespace

// Resets both done counters to zero along with the new totals, so counts never carry over from one
// stage to the next.
void ProgressReporter::stage(BackupProgress::Stage stage, std::uint64_t files_total, std::uint64_t bytes_total) {
    progress_ = BackupProgress{stage, 0, files_total, 0, bytes_total};
    report();
}

void ProgressReporter::add_bytes(std::uint64_t bytes) {
    progress_.bytes_done += bytes;
    report();
}

void ProgressReporter::file_done() {
    ++progress_.files_done;
    report();
}

// Swallows any exception from the callback; with no callback set the counters still advance but
// nothing is reported.
void ProgressReporter::report() noexcept {
    if (!callback_) return;
    try {
        callback_(progress_);
    } catch (...) {
        // A display that fails must not fail the backup.
    }
}

std::string uuid_hex() {
    std::array<unsigned char, 16> bytes{};
    platform::random_bytes(bytes.data(), bytes.size());
    // Forces the version nibble to 4 and the top two bits of byte 8 to 10, the RFC 4122 variant,
    // leaving 122 random bits.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return hex_of(bytes.data(), bytes.size());
}

std::string random_part() {
    std::array<unsigned char, 8> bytes{};
    platform::random_bytes(bytes.data(), bytes.size());
    return hex_of(bytes.data(), bytes.size());
}

std::string utc_timestamp_micro() {
    const auto now = std::chrono::system_clock::now();
    // Splits the microsecond count into whole seconds and a remainder: 1,500,000 microseconds give
    // second 1 and fraction 500000, printed as ".500000".
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    const long fraction = static_cast<long>(micros % 1000000);
    struct tm t {};
    ::gmtime_r(&seconds, &t);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                   t.tm_hour, t.tm_min, t.tm_sec);
    // A whole second prints no fraction at all, so the length of the text varies.
    if (fraction != 0) text += fmt::format(".{:06}", fraction);
    return text + "Z";
}

bool linked_or_irregular(const platform::FileStatus& status) {
    // True for a linked entry, for anything that is not a regular file, or for a regular file with
    // more than one hard link.
    return info_is_linked(status) || !status.is_regular() || status.link_count > 1;
}

// Compares component by component without normalizing, so "a/b/c" lies within "a/b" and "a/b/" but
// not within "a/bc"; an empty outer matches every path.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
        ++i;
    }
    return true;
}

void crash_point(const char* name) noexcept {
    // Read once: the hook is for a child process started with it set.
    static const long target = [] {
        const char* value = std::getenv("KESTROVA_BACKUP_CRASH_AT");
        return value == nullptr ? 0L : std::strtol(value, nullptr, 10);
    }();
    static const bool trace = std::getenv("KESTROVA_BACKUP_CRASH_TRACE") != nullptr;
    static std::atomic<long> reached{0};
    // With neither variable set the hook returns before counting, so a call costs only this check.
    if (target <= 0 && !trace) return;
    // Points are numbered from 1 in the order they are reached across all threads; the process is
    // killed at the point whose number equals the target.
    const long index = ++reached;
    if (trace) {
        std::fprintf(stderr, "crash-point %ld %s\n", index, name);
        std::fflush(stderr);
    }
    if (index == target) platform::kill_current_process();
}

}  // namespace backup_detail

json::Value to_json(const BackupVerification& v) {
    json::Object o;
    o.append("valid", v.valid);
    o.append("legacy", v.legacy);
    o.append("files", static_cast<long long>(v.files));
    o.append("bytes", static_cast<long long>(v.bytes));
    return o;
}

// Starts from the verification object, so its four fields sit beside the path and commit fields in
// one flat object.
json::Value to_json(const BackupCreateResult& r) {
    json::Value value = to_json(r.verification);
    json::Object& o = value.as_object();
    o.append("path", r.path);
    o.append("sha256", r.sha256);
    o.append("committed", r.committed);
    o.append("durability_warning", r.durability_warning);
    o.append("previous_destination_retained", r.previous_destination_retained);
    o.append("previous_destination_path", r.previous_destination_path);
    return value;
}

namespace {
json::Value string_list(const std::vector<std::string>& items) {
    json::Array a;
    for (const std::string& item : items) a.emplace_back(item);
    return a;
}
}  // namespace

json::Value to_json(const RestoreResult& r) {
    json::Value value = to_json(r.verification);
    json::Object& o = value.as_object();
    o.append("restored_to", r.restored_to);
    o.append("source_sha256", r.source_sha256);
    o.append("committed", r.committed);
    o.append("cleanup_warning", r.cleanup_warning);
    o.append("rollback_retained", r.rollback_retained);
    o.append("rollback_path", r.rollback_path);
    o.append("recovered_abandoned_profile", r.recovered_abandoned_profile);
    o.append("preexisting_retained_rollbacks", string_list(r.preexisting_retained_rollbacks));
    return value;
}

// Unlike the other results, this one carries no verification fields.
json::Value to_json(const RecoveryResult& r) {
    json::Object o;
    o.append("recovered_previous_profile", r.recovered_previous_profile);
    o.append("retained_rollback_paths", string_list(r.retained_rollback_paths));
    o.append("cleanup_warnings", string_list(r.cleanup_warnings));
    return o;
}

}  // namespace kestrova
