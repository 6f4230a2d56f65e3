#pragma once
// RecentFiles: the list of recently opened documents, newest first.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "data_boundary/json.h"

namespace kestrova {

struct RecentEntry {
    std::string path;
    std::string module;
    std::string opened_at;
    std::string display_name;
    json::Object extra;

    json::Object to_dict() const;
};

class RecentFiles {
public:
    static constexpr int DEFAULT_LIMIT = 30;

    // Loads the list at once; never throws for bad content.
    explicit RecentFiles(std::filesystem::path path = recent_file(), int limit = DEFAULT_LIMIT);

    // Re-reads the file; returns a copy of the entries.
    std::vector<RecentEntry> load();
    // False without writing when read-only.
    bool save();
    // Puts the file at the top (moving an existing entry) and saves. When the
    // list is read-only only the list in memory changes.
    void add(const std::filesystem::path& path, const std::string& module = "Writer");
    // Drops entries whose file is gone; saves when any was dropped.
    int remove_missing();
    void clear();

    const std::vector<RecentEntry>& entries() const { return entries_; }
    bool read_only() const { return read_only_; }
    const std::optional<std::string>& load_error() const { return load_error_; }
    int limit() const { return limit_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int limit_;
    std::vector<RecentEntry> entries_;
    bool read_only_ = false;
    std::optional<std::string> load_error_;
};

}  // namespace kestrova
