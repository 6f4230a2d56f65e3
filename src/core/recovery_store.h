#pragma once
// RecoveryStore: crash-recovery snapshots, one JSON file per open unsaved document.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/profile.h"
#include "data_boundary/json.h"

namespace kestrova {

// Snapshots of decks and drawings reach 128 MiB; the rest is the envelope.
inline constexpr std::uint64_t RECOVERY_SNAPSHOT_LIMIT = 136314880;

struct RecoveryRecord {
    std::string recovery_id;
    std::string module;
    std::string title;
    std::string original_path;
    std::string saved_at;
    json::Object payload;
    std::int64_t schema_version = STORE_SCHEMA_VERSION;

    // Throws DataCorruptionError or UnsupportedSchemaVersion.
    static RecoveryRecord from_dict(const json::Object& data);
    json::Object to_dict() const;
};

class RecoveryStore {
public:
    explicit RecoveryStore(std::filesystem::path root = recovery_root());

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path quarantine_root() const { return root_ / std::string(QUARANTINE_DIR_NAME); }

    // Returns the identifier or throws InvalidValueError.
    static std::string validate_id(std::string_view identifier);

    // Writes the snapshot atomically and returns its path. Refuses, without
    // writing, a record whose file would exceed RECOVERY_SNAPSHOT_LIMIT.
    std::filesystem::path save(const RecoveryRecord& record) const;
    // Valid snapshots, newest first; damaged files are moved to quarantine.
    std::vector<RecoveryRecord> list(const std::optional<std::string>& module = std::nullopt) const;
    // Removes one snapshot; a missing one is fine.
    void remove(std::string_view identifier) const;
    void clear() const;

private:
    std::filesystem::path checked_path(std::string_view identifier, bool create) const;
    std::filesystem::path checked_root(bool create) const;

    std::filesystem::path root_;
};

}  // namespace kestrova
