/*
 * Keeps the list of recently opened files, newest first, in a JSON array file. load filters the
 * stored items, caps them at the limit, and records whether the file must not be written. add,
 * remove_missing and clear change the list in memory and then call save, which writes nothing
 * while the list is read-only. Members other than the four known ones are carried in each entry's
 * extra and written back.
 */
#include "core/recent_files.h"

#include <algorithm>

#include "core/atomic_write.h"
#include "data_boundary/boundary.h"
#include "platform/platform.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// Non-text values are kept as their compact JSON text.
std::string as_text(const json::Value& value) {
    // For example, a numeric path 5 becomes "5", and an object becomes its compact JSON with
    // sorted keys.
    return value.is_string() ? value.as_string() : json_dumps_compact_sorted(value);
}

// An entry needs a path that says something: null, false, 0, "" and empty
// containers do not.
bool meaningful(const json::Value* value) {
    if (value == nullptr) return false;
    switch (value->type()) {
        case json::Type::Null: return false;
        case json::Type::Bool: return value->as_bool();
        case json::Type::Int: return value->as_int() != 0;
        case json::Type::BigInt: return true;
        case json::Type::Float: return value->as_float() != 0.0;
        case json::Type::String: return !value->as_string().empty();
        case json::Type::Array: return !value->as_array().empty();
        case json::Type::Object: return !value->as_object().empty();
    }
    return false;
}

RecentEntry entry_from(const json::Object& item) {
    RecentEntry entry;
    // Writer is used when the item names no module. Unknown members go to extra in their stored
    // order.
    entry.module = "Writer";
    for (const json::Member& m : item) {
        if (m.key == "path") entry.path = as_text(m.value);
        else if (m.key == "module") entry.module = as_text(m.value);
        else if (m.key == "opened_at") entry.opened_at = as_text(m.value);
        else if (m.key == "display_name") entry.display_name = as_text(m.value);
        else entry.extra.append(m.key, m.value);
    }
    return entry;
}

}  // namespace

json::Object RecentEntry::to_dict() const {
    const json::Object known{
        {"path", path}, {"module", module}, {"opened_at", opened_at}, {"display_name", display_name}};
    return merge_known_and_extra(known, &extra);
}

// The limit is clamped to the range 1 to 500, so 0 keeps one entry and 1000 keeps 500. Loading
// happens at construction, so a refused file blocks saves from the start.
RecentFiles::RecentFiles(fs::path path, int limit) : path_(std::move(path)), limit_(std::clamp(limit, 1, 500)) {
    load();
}

std::vector<RecentEntry> RecentFiles::load() {
    JsonLoadResult loaded = load_json_or_default(path_, [] { return json::Value(json::Array{}); }, {json::Type::Array});
    entries_.clear();
    if (loaded.value.is_array()) {
        for (const json::Value& item : loaded.value.as_array()) {
            // Only accepted entries count toward the limit, so skipped items do not take up
            // places.
            if (static_cast<int>(entries_.size()) >= limit_) break;
            // Items that are not objects, or that lack a meaningful path, are dropped and
            // disappear from the file at the next save.
            if (!item.is_object() || !meaningful(item.as_object().find("path"))) continue;
            entries_.push_back(entry_from(item.as_object()));
        }
    }
    // The loader's read-only verdict is kept, so save never overwrites a file the loader refused.
    read_only_ = loaded.read_only;
    load_error_ = loaded.error;
    return entries_;
}

bool RecentFiles::save() {
    if (read_only_) return false;
    json::Array items;
    const std::size_t count = std::min<std::size_t>(entries_.size(), static_cast<std::size_t>(limit_));
    for (std::size_t i = 0; i < count; ++i) items.emplace_back(entries_[i].to_dict());
    atomic_write_json(path_, json::Value(std::move(items)), FileAccess::Private);
    return true;
}

void RecentFiles::add(const fs::path& path, const std::string& module) {
    // The path is resolved first, so the same file given in a different spelling replaces its old
    // entry; the match uses the platform's rules for comparing path text.
    const fs::path resolved = resolve_user_path(path);
    std::erase_if(entries_, [&](const RecentEntry& e) { return platform::same_path_text(fs::path(e.path), resolved); });
    RecentEntry entry;
    entry.path = resolved.string();
    entry.module = module;
    entry.opened_at = local_timestamp();
    entry.display_name = resolved.filename().string();
    // The new entry goes to the front, and entries beyond the limit are cut from the end.
    entries_.insert(entries_.begin(), std::move(entry));
    if (static_cast<int>(entries_.size()) > limit_) entries_.resize(static_cast<std::size_t>(limit_));
    save();
}

int RecentFiles::remove_missing() {
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [](const RecentEntry& e) {
        std::error_code error;
        // An entry is dropped only when the status query succeeds and reports no file; an error,
        // such as a permission failure, keeps the entry.
        return !platform::followed_status(fs::path(e.path), error).exists() && !error;
    });
    const int dropped = static_cast<int>(before - entries_.size());
    // The file is rewritten only when something was dropped.
    if (dropped > 0) save();
    return dropped;
}

void RecentFiles::clear() {
    // While read-only, clearing empties only the list in memory, and the file is left as it is.
    entries_.clear();
    save();
}

}  // namespace kestrova
