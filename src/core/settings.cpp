/*
 * Reads and writes the suite settings file, keeping known keys in typed members and carrying every
 * other member through unchanged. load falls back to defaults through load_json_or_default, splits
 * members into known and unknown, and marks the object read-only when the file is damaged, carries
 * a bad version or bad values, or is newer than SETTINGS_SCHEMA_VERSION. save then refuses to
 * write a read-only object, so such a file is left as it is on disk.
 */
#include "core/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core/atomic_write.h"
#include "core/errors.h"
#include "data_boundary/boundary.h"

namespace kestrova {

namespace {

// Names with typed members; every other key except schema_version is kept in extra_ and written
// back.
constexpr std::array<std::string_view, 9> KNOWN = {
    "theme", "autosave_seconds", "default_zoom", "reopen_last_document", "show_word_count",
    "default_format", "live_spellcheck", "sidebar_collapsed", "auto_check_updates"};
constexpr std::array<std::string_view, 5> FLAGS = {"reopen_last_document", "show_word_count", "live_spellcheck",
                                                   "sidebar_collapsed", "auto_check_updates"};
constexpr std::array<std::string_view, 2> INTEGERS = {"autosave_seconds", "default_zoom"};
constexpr std::array<std::string_view, 2> TEXTS = {"theme", "default_format"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Keys in neither FLAGS nor INTEGERS, that is theme and default_format, must be strings.
bool valid_type(std::string_view key, const json::Value& value) {
    if (among(FLAGS, key)) return value.is_bool();
    if (among(INTEGERS, key)) return value.is_integer();
    return value.is_string();
}

// Integers of any size, saturated so that clamping works on huge stored values.
std::int64_t saturated(const json::Value& value) {
    // A stored 10^30 becomes INT64_MAX and clamps to 3600 for autosave_seconds; a huge negative
    // becomes INT64_MIN and clamps to 10.
    if (value.is_int()) return value.as_int();
    return value.as_bigint().digits.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                                                     : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

AppSettings AppSettings::load(const std::filesystem::path& path) {
    AppSettings settings;
    JsonLoadResult loaded = load_json_or_default(path, [] { return json::Value(json::Object{}); },
                                                 {json::Type::Object});
    // A wrong root type has already been replaced by the default object, so this only guards
    // against an unexpected value.
    const json::Object data = loaded.value.is_object() ? loaded.value.as_object() : json::Object{};

    std::optional<std::string> version_error;
    std::int64_t version = 1;
    // A missing version counts as 1. A non-integer or a value below 1 is an error but keeps
    // version 1, and a huge one saturates and so is newer than any supported version.
    if (const json::Value* stored = data.find("schema_version")) {
        if (stored->is_integer() && saturated(*stored) >= 1) {
            version = saturated(*stored);
        } else {
            version_error = std::string(core_messages::SETTINGS_BAD_VERSION);
        }
    }
    const bool future = version > SETTINGS_SCHEMA_VERSION;

    json::Object known;
    for (const json::Member& member : data) {
        // Unknown members go to extra_ in their stored order even when known values turn out to be
        // bad.
        if (among(KNOWN, member.key)) {
            known.append(member.key, member.value);
        } else if (member.key != "schema_version") {
            settings.extra_.append(member.key, member.value);
        }
    }

    std::optional<std::string> value_error;
    // All or nothing: one wrongly typed known value leaves every setting at its default rather
    // than mixing stored and default values.
    const bool types_ok = std::all_of(known.begin(), known.end(),
                                      [](const json::Member& m) { return valid_type(m.key, m.value); });
    if (!types_ok) {
        value_error = std::string(core_messages::SETTINGS_BAD_VALUES);
    } else {
        for (const json::Member& m : known) {
            const json::Value& v = m.value;
            if (m.key == "theme") settings.theme = v.as_string();
            else if (m.key == "default_format") settings.default_format = v.as_string();
            else if (m.key == "autosave_seconds") settings.autosave_seconds = saturated(v);
            else if (m.key == "default_zoom") settings.default_zoom = saturated(v);
            else if (m.key == "reopen_last_document") settings.reopen_last_document = v.as_bool();
            else if (m.key == "show_word_count") settings.show_word_count = v.as_bool();
            else if (m.key == "live_spellcheck") settings.live_spellcheck = v.as_bool();
            else if (m.key == "sidebar_collapsed") settings.sidebar_collapsed = v.as_bool();
            else if (m.key == "auto_check_updates") settings.auto_check_updates = v.as_bool();
        }
    }
    settings.schema_version_ = version;
    // Any problem makes the object read-only, so save returns false and the file is not
    // overwritten.
    settings.read_only_ = loaded.read_only || version_error.has_value() || value_error.has_value() || future;
    // Only one message is kept, by priority: bad values, then a bad version, then the loader's
    // error, then a newer version.
    if (value_error) {
        settings.load_error_ = value_error;
    } else if (version_error) {
        settings.load_error_ = version_error;
    } else if (loaded.error) {
        settings.load_error_ = loaded.error;
    } else if (future) {
        settings.load_error_ =
            fmt::format(fmt::runtime(core_messages::SETTINGS_NEWER), version);
    }
    // Clamping applies to defaults and stored values alike and is not an error: a stored 5 seconds
    // becomes 10 without making the object read-only.
    settings.autosave_seconds = std::clamp<std::int64_t>(settings.autosave_seconds, 10, 3600);
    settings.default_zoom = std::clamp<std::int64_t>(settings.default_zoom, 50, 200);
    return settings;
}

json::Object AppSettings::to_dict() const {
    // The version written is the one read, so saving an older file keeps its older number.
    json::Object known{
        {"schema_version", schema_version_},
        {"theme", theme},
        {"autosave_seconds", autosave_seconds},
        {"default_zoom", default_zoom},
        {"reopen_last_document", reopen_last_document},
        {"show_word_count", show_word_count},
        {"default_format", default_format},
        {"live_spellcheck", live_spellcheck},
        {"sidebar_collapsed", sidebar_collapsed},
        {"auto_check_updates", auto_check_updates},
    };
    // Starts from extra_ and sets each known key over it, so a known key wins over any same-named
    // extra member.
    return merge_known_and_extra(known, &extra_);
}

bool AppSettings::save(const std::filesystem::path& path) const {
    if (read_only_) return false;
    atomic_write_json(path, to_dict(), FileAccess::Private);
    return true;
}

}  // namespace kestrova
