/*
 * Decides which files a document module may write, and writes them through a temporary file that
 * replaces the destination only once complete. validate_destination canonicalises the destination,
 * checks its lower-cased suffix against the module's table entry, refuses the protected import
 * source and folders, and returns the path to write. AtomicDestination creates a hidden temporary
 * file beside that path, the caller fills it, and commit() renames it into place. write_atomically
 * chains these steps, so a throwing writer leaves the old file as it was.
 */
#include "save_policy/save_policy.h"

#include <fmt/format.h>

#include "core/atomic_write.h"
#include "core/profile.h"
#include "data_boundary/text.h"
#include "platform/platform.h"

namespace kestrova {

namespace {

std::string message(std::string_view pattern, std::string_view a, std::string_view b = {}) {
    // fmt::runtime is needed because the pattern is not a compile-time string; one-slot patterns
    // leave the empty second argument unused.
    return fmt::format(fmt::runtime(pattern), a, b);
}

// The longest prefix of `text` of at most `bytes` bytes that does not cut a
// UTF-8 sequence.
std::string utf8_prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace

const std::map<std::string, ModuleSavePolicy, std::less<>>& POLICIES() {
    // Built once on the first call. The fields are the module, then its native, writable and
    // export-only extensions; each native extension is also writable.
    static const std::map<std::string, ModuleSavePolicy, std::less<>> policies = {
        {"Writer", {"Writer", {".kdoc"}, {".kdoc", ".docx", ".rtf", ".txt", ".md", ".html", ".htm"}, {".pdf"}}},
        {"Sheets", {"Sheets", {".ksheet"}, {".ksheet", ".xlsx"}, {".csv"}}},
        {"Slides", {"Slides", {".kdeck"}, {".kdeck", ".pptx"}, {}}},
        {"Draw", {"Draw", {".kdraw"}, {".kdraw"}, {".png", ".svg"}}},
    };
    return policies;
}

const ExtensionSet& IMPORT_ONLY_EXTENSIONS() {
    // The union of the Writer, Sheets and Slides read sets; in this file it only picks the refusal
    // text and never allows a write.
    static const ExtensionSet all = [] {
        ExtensionSet set = read_formats::WRITER_COMPAT;
        set.insert(read_formats::SHEETS_COMPAT.begin(), read_formats::SHEETS_COMPAT.end());
        set.insert(read_formats::SLIDES_COMPAT.begin(), read_formats::SLIDES_COMPAT.end());
        return set;
    }();
    return all;
}

const ModuleSavePolicy& policy_for(std::string_view module) {
    const auto found = POLICIES().find(module);
    if (found == POLICIES().end()) throw SavePolicyError(message(save_policy_messages::UNKNOWN_MODULE, module));
    return found->second;
}

fs::path canonical_path(const fs::path& path) { return resolve_user_path(path); }

bool same_file_identity(const fs::path& left, const fs::path& right) {
    const fs::path a = canonical_path(left);
    const fs::path b = canonical_path(right);
    std::error_code error_a;
    std::error_code error_b;
    const platform::FileStatus sa = platform::followed_status(a, error_a);
    const platform::FileStatus sb = platform::followed_status(b, error_b);
    if (!error_a && !error_b && sa.exists() && sb.exists() && sa.device == sb.device && sa.inode == sb.inode) {
        return true;
    }
    // Also reached when both files exist with different identities. The normalised text then
    // decides, so a path not yet created can still match the import source by its spelling.
    return platform::same_path_text(a.lexically_normal(), b.lexically_normal());
}

bool is_native_path(std::string_view module, const std::optional<fs::path>& path) {
    if (!path) return false;
    return policy_for(module).native_extensions.contains(text::ascii_lower(path_suffix(*path)));
}

std::optional<fs::path> imported_source_for(std::string_view module, const std::optional<fs::path>& path) {
    // Any non-native suffix, an empty one included, yields a protected source. For example, a
    // Writer document opened from a.docx protects a.docx, while one opened from a.kdoc yields
    // none.
    if (!path || is_native_path(module, path)) return std::nullopt;
    return canonical_path(*path);
}

fs::path validate_destination(std::string_view module, const fs::path& destination,
                              const std::optional<fs::path>& imported_source, bool allow_export_only) {
    const ModuleSavePolicy& policy = policy_for(module);
    const fs::path target = canonical_path(destination);
    const std::string suffix = text::ascii_lower(path_suffix(target));
    const bool allowed = policy.writable_extensions.contains(suffix) ||
                         (allow_export_only && policy.export_only_extensions.contains(suffix));
    if (!allowed) {
        // Refusal wording, in order: import-only format, missing extension, anything else. An
        // export-only suffix without allow_export_only also lands here.
        if (IMPORT_ONLY_EXTENSIONS().contains(suffix)) {
            throw UnsupportedSaveFormatError(message(save_policy_messages::IMPORT_ONLY, suffix, module));
        }
        if (suffix.empty()) throw UnsupportedSaveFormatError(message(save_policy_messages::NO_EXTENSION, module));
        throw UnsupportedSaveFormatError(message(save_policy_messages::CANNOT_WRITE, module, suffix));
    }
    if (imported_source && same_file_identity(*imported_source, target)) {
        throw ImportedSourceProtectionError(std::string(save_policy_messages::PROTECTED_SOURCE));
    }
    std::error_code error;
    // The error code is not examined; only a status that reports a directory refuses.
    if (platform::followed_status(target, error).is_directory()) {
        throw SavePolicyError(std::string(save_policy_messages::DESTINATION_IS_FOLDER));
    }
    return target;
}

AtomicDestination::AtomicDestination(const fs::path& destination) : destination_(canonical_path(destination)) {
    const fs::path folder = destination_.parent_path();
    const std::string name = destination_.filename().string();
    if (name.size() > platform::MAX_NAME_BYTES) throw SavePolicyError(std::string(save_policy_messages::NAME_TOO_LONG));
    fs::create_directories(folder);
    // ".{stem}.{random}.tmp{ext}": the extension stays last for writers that
    // pick the format by name; a long stem is shortened to fit the name limit.
    const std::string ext = destination_.extension().string();
    const std::string stem = destination_.stem().string();
    constexpr std::size_t FIXED = 1 + 1 + 16 + 4;  // dots, random part, ".tmp"
    // Keeps the size_t subtraction below from wrapping. Example: for report.docx the extension
    // takes 5 bytes, so the stem keeps at most MAX_NAME_BYTES − 27 bytes, cut on a UTF-8 boundary.
    if (FIXED + ext.size() > platform::MAX_NAME_BYTES) {
        throw SavePolicyError(std::string(save_policy_messages::NAME_TOO_LONG));
    }
    const std::string prefix = "." + utf8_prefix(stem, platform::MAX_NAME_BYTES - FIXED - ext.size()) + ".";
    // The user's alone while it is written; commit() gives it the document's permissions.
    auto [file, temp] = platform::create_unique_file(folder, prefix, ".tmp" + ext, 0600);
    file.close();
    temp_ = std::move(temp);
}

AtomicDestination::~AtomicDestination() {
    if (!temp_.empty()) {
        std::error_code ignored;
        // A destructor must not throw, so removal errors are dropped. After commit() temp_ is
        // empty and nothing is removed.
        fs::remove(temp_, ignored);
    }
}

void AtomicDestination::commit() {
    // Not following links: a link planted at the temporary path is never
    // renamed over the destination.
    std::error_code error;
    const platform::FileStatus status = platform::link_status(temp_, error);
    // The writer may have deleted or replaced the file. A missing or non-regular file means there
    // is nothing to commit, and the destructor removes whatever remains.
    if (error || !status.is_regular()) throw SavePolicyError(std::string(save_policy_messages::NO_OUTPUT));
    {
        // Whatever the writer made of the file, the document gets what a new
        // file gets, or keeps the permissions of the file it replaces.
        platform::File written = platform::File::open_read(temp_, /*no_follow=*/true);
        written.set_permissions(document_permissions(destination_));
        // Synced before the rename, so the destination never names a file whose content was not
        // yet flushed.
        written.sync();
    }
    platform::rename_replace(temp_, destination_);
    temp_.clear();
    // Syncs the folder so that the rename itself is made durable.
    platform::sync_directory(destination_.parent_path());
}

fs::path write_atomically(const fs::path& destination, const std::function<void(const fs::path&)>& writer) {
    AtomicDestination target(destination);
    writer(target.temp_path());
    target.commit();
    return target.destination();
}

}  // namespace kestrova
