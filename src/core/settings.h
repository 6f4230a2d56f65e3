#pragma once
// AppSettings: the suite settings kept in "settings.json".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/profile.h"
#include "data_boundary/json.h"

namespace kestrova {

class AppSettings {
public:
    std::string theme = "Midnight Copper";
    std::int64_t autosave_seconds = 30;
    std::int64_t default_zoom = 100;
    bool reopen_last_document = false;
    bool show_word_count = true;
    std::string default_format = "kdoc";
    bool live_spellcheck = true;
    bool sidebar_collapsed = false;
    bool auto_check_updates = true;

    // Never throws for bad content: a damaged, invalid or newer file gives a
    // read-only object whose save() writes nothing.
    static AppSettings load(const std::filesystem::path& path = settings_file());

    bool read_only() const { return read_only_; }
    const std::optional<std::string>& load_error() const { return load_error_; }
    std::int64_t schema_version() const { return schema_version_; }
    const json::Object& unknown_members() const { return extra_; }

    // Unknown members first, in their stored order, then the known ones.
    json::Object to_dict() const;
    // False without writing when read-only; write failures propagate.
    bool save(const std::filesystem::path& path = settings_file()) const;

private:
    json::Object extra_;
    std::int64_t schema_version_ = SETTINGS_SCHEMA_VERSION;
    bool read_only_ = false;
    std::optional<std::string> load_error_;
};

}  // namespace kestrova
