// Verification of backup archives and extracted profile folders, and adding
// a manifest to an archive.

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include "backup_integrity/backup_integrity.h"
#include "backup_integrity/content.h"
#include "backup_integrity/zip_access.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/sha256.h"
#include "platform/path_identity.h"

namespace kestrova {

namespace msg = backup_integrity_messages;
using backup_detail::MemberData;
using backup_detail::ZipEntryInfo;
using backup_detail::ZipReader;
using namespace backup_detail;

namespace {

// Every refusal in this file is a BackupIntegrityError; the outer catch blocks rethrow it as is
// and turn any other exception into a message of their own.
[[noreturn]] void refuse(std::string_view message) { throw BackupIntegrityError(std::string(message)); }

// The formats come from the messages namespace at run time, so fmt::runtime skips compile-time
// checking and a format with the wrong number of fields throws fmt's own error instead.
[[noreturn]] void refuse(std::string_view format, std::string_view value) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), value));
}

// Any one of three signals counts as a link: the link flag, a symlink kind, or the reparse-point
// attribute, so junction-like entries are refused the same way as symlinks.
bool is_linked(const platform::FileStatus& status) {
    return status.is_link || status.kind == platform::FileKind::Symlink ||
           (status.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

using IdentityMap = std::map<std::string, FileIdentity>;

// "['a', 'b']": sorted by plain text order, each name quoted.
std::string name_list(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_literal(names[i]);
    }
    return out + "]";
}

// Returns quietly only when both maps hold the same names with equal identities; otherwise it
// sorts every difference into one of three lists, e.g. listed {a, b} against payload {b changed,
// c} gives missing [a], extra [c], changed [b].
void compare_identities(const IdentityMap& listed, const IdentityMap& payload) {
    if (listed == payload) return;
    std::vector<std::string> missing, extra, changed;
    for (const auto& [name, identity] : listed) {
        const auto found = payload.find(name);
        if (found == payload.end()) {
            missing.push_back(name);
        } else if (!(found->second == identity)) {
            changed.push_back(name);
        }
    }
    for (const auto& [name, identity] : payload) {
        if (!listed.contains(name)) extra.push_back(name);
    }
    throw BackupIntegrityError(fmt::format(fmt::runtime(msg::ARTIFACT_MISMATCH), name_list(std::move(missing)),
                                           name_list(std::move(extra)), name_list(std::move(changed))));
}

// Hashes a file of the folder being verified, counting what is read so that
// a file growing under the check cannot make it read without end.
FileIdentity hash_directory_file(const fs::path& file) {
    // no_follow keeps the read from passing through a link that replaced the file after the walk
    // inspected it.
    platform::File in = platform::File::open_read(file, /*no_follow=*/true);
    Sha256 hash;
    std::vector<char> block(BACKUP_COPY_BLOCK);
    std::uint64_t count = 0;
    for (;;) {
        const std::size_t n = in.read_some(block.data(), block.size());
        if (n == 0) break;
        count += n;
        // The loop stops one block past the limit, so the count it returns exceeds
        // MAX_MEMBER_BYTES and the hash covers only part of the file; the caller refuses on the
        // size before the hash is used.
        if (count > MAX_MEMBER_BYTES) break;  // the size check reports it below
        hash.update(std::string_view(block.data(), n));
    }
    return FileIdentity{count, hash.hex_upper()};
}

// The content check of a member read for it, from memory or from its copy.
void check_member_content(std::string_view name, MemberData& member) {
    // The bytes are moved into the validator, so member.bytes is empty afterwards; both callers
    // take the size and hash before calling this.
    if (member.in_memory()) {
        semantic_validate_bytes(name, std::move(member.bytes));
    } else {
        semantic_validate_path(name, member.file.path());
    }
}

}  // namespace

// Any error while probing gives false, and only the reparse-point attribute is tested, not the
// symlink flag that is_linked also accepts.
bool is_reparse(const fs::path& path) noexcept {
    std::error_code error;
    const platform::FileStatus status = platform::path_probe().link_status(path, error);
    return !error && (status.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Depth-first with an explicit stack, so a deep tree does not deepen the call stack; folders are
// queued, not visited, and visit sees only regular files with a single hard link.
void walk_regular_files(const fs::path& root,
                        const std::function<void(const fs::path&, const platform::FileStatus&)>& visit) {
    platform::PathProbe& probe = platform::path_probe();
    std::vector<fs::path> stack{root};
    std::uint64_t files = 0;
    while (!stack.empty()) {
        const fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, error);
        // The message carries only the fixed kind "FileSystemError", not the folder's path.
        if (error) refuse(msg::WALK_LIST, "FileSystemError");
        // increment(error) reports failures through the error code instead of throwing; a failed
        // step can also leave the iterator at its end, which is why the same check is repeated
        // after the loop.
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) refuse(msg::WALK_LIST, "FileSystemError");
            const fs::path path = it->path();
            std::error_code status_error;
            const platform::FileStatus status = probe.link_status(path, status_error);
            // A status error and an entry that no longer exists are both reported as
            // uninspectable, naming only the file name.
            if (status_error || !status.exists()) refuse(msg::WALK_INSPECT, path.filename().string());
            if (is_linked(status)) refuse(msg::WALK_LINKED, path.string());
            if (status.is_directory()) {
                stack.push_back(path);
                continue;
            }
            // Devices, sockets and similar entries are refused, and so is a file with more than
            // one hard link.
            if (!status.is_regular() || status.link_count > 1) refuse(msg::WALK_NON_REGULAR, path.string());
            // Pre-increment: up to MAX_FILES + 1 files pass, the same allowance the archive check
            // gives to entry_count.
            if (++files > MAX_FILES + 1) refuse(msg::WALK_TOO_MANY);
            visit(path, status);
        }
        if (error) refuse(msg::WALK_LIST, "FileSystemError");
    }
}

// A folder is handed to verify_backup_directory. For an archive, the entry count is checked first;
// each entry is then checked, its declared size added to a total, and it is read once, being
// hashed and content-checked. Finally the payload identities are compared with the manifest's.
BackupVerification verify_backup_artifact(const fs::path& path, bool require_manifest) {
    std::error_code error;
    const platform::FileStatus status = platform::path_probe().link_status(path, error);
    // An error, a missing path and a link are all reported with the same linked-artifact message.
    if (error || !status.exists() || is_linked(status)) refuse(msg::ARTIFACT_LINKED);
    if (status.is_directory()) return verify_backup_directory(path, require_manifest);
    if (!status.is_regular()) refuse(msg::ARTIFACT_NOT_ZIP);
    std::unique_ptr<ZipReader> archive;
    try {
        archive = std::make_unique<ZipReader>(path);
    } catch (const backup_detail::ZipError& e) {
        // Only libzip's "not a zip" error and non-libzip exceptions are reported as not a zip;
        // other libzip errors carry their kind.
        if (e.code() == ZIP_ER_NOZIP) refuse(msg::ARTIFACT_NOT_ZIP);
        refuse(msg::ARTIFACT_ZIP_FAILED, e.kind());
    } catch (const std::exception&) {
        refuse(msg::ARTIFACT_NOT_ZIP);
    }
    const std::uint64_t count = archive->entry_count();
    // Refused before any entry is read.
    if (count > MAX_FILES + 1) refuse(msg::ARTIFACT_TOO_MANY);

    BackupVerification result;
    IdentityMap payload;
    std::optional<json::Value> manifest;
    try {
        std::set<std::string> seen;
        std::uint64_t declared_total = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const ZipEntryInfo entry = archive->entry(i);
            const std::string name = backup_detail::check_zip_entry(entry);
            // The duplicate test uses the folded key and runs before directory entries are
            // skipped, so a directory entry also takes part in it.
            if (!seen.insert(backup_fold_key(name)).second) refuse(msg::ARTIFACT_DUPLICATE, entry.name);
            if (backup_detail::is_directory_entry(entry.name)) continue;
            // The declared size is summed before the member is read; stream_member refuses any
            // entry that yields more than it declares, so this total also bounds the bytes
            // actually read.
            declared_total += static_cast<std::uint64_t>(entry.size);
            if (declared_total > MAX_TOTAL_BYTES) refuse(msg::ARTIFACT_EXPANSION);
            const bool is_manifest = name == MANIFEST_NAME;
            // The manifest never asks for a file copy, so one no larger than BACKUP_COPY_BLOCK is
            // parsed from memory and a larger one from its temporary copy.
            MemberData member = read_member_for_check(*archive, i, entry, !is_manifest && content_check_needs_file(name));
            // Taken before check_member_content, which moves the bytes out of member.
            const FileIdentity identity{member.size, member.sha256};
            if (is_manifest) {
                manifest = member.in_memory() ? parse_manifest_bytes(std::move(member.bytes))
                                              : parse_manifest(member.file.path());
            } else {
                check_member_content(name, member);
                payload.emplace(name, identity);
            }
            // The byte total includes the manifest, while files counts only the payload entries.
            result.bytes += identity.size;
        }
    } catch (const BackupIntegrityError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(msg::ARTIFACT_ZIP_FAILED, error_kind_name(e));
    }
    result.files = payload.size();
    // With no manifest, a legacy result with counts but no comparison is returned, unless a
    // manifest is required.
    if (!manifest) {
        if (require_manifest) refuse(msg::MANIFEST_MISSING);
        result.legacy = true;
        return result;
    }
    compare_identities(listed_identity(*manifest), payload);
    return result;
}

// The root must not be a link and must canonicalize to a directory. Each regular file under it is
// size-checked from its status, content-validated, then hashed. The manifest file is only parsed,
// and the payload map is compared with the identities it lists.
BackupVerification verify_backup_directory(const fs::path& root, bool require_manifest) {
    std::error_code error;
    const platform::FileStatus status = platform::path_probe().link_status(root, error);
    if (error || !status.exists() || is_linked(status)) refuse(msg::DIRECTORY_LINKED);
    // canonical resolves links in the parent components; the root itself was already refused above
    // if it is a link.
    fs::path resolved = fs::canonical(root, error);
    if (error) refuse(msg::DIRECTORY_LINKED);
    const platform::FileStatus resolved_status = platform::path_probe().link_status(resolved, error);
    if (error || !resolved_status.is_directory()) refuse(msg::DIRECTORY_NOT_DIRECTORY);

    BackupVerification result;
    IdentityMap payload;
    std::optional<json::Value> manifest;
    walk_regular_files(resolved, [&](const fs::path& file, const platform::FileStatus& file_status) {
        // The generic form uses '/' separators, so the name can match MANIFEST_NAME and the member
        // names an archive would hold.
        const std::string relative = file.lexically_relative(resolved).generic_string();
        const std::string name = safe_member(relative);
        // Checked from the walk's status before any byte is read; the running total below is
        // checked the same way.
        if (file_status.size > MAX_MEMBER_BYTES) refuse(msg::DIRECTORY_OVERSIZED, relative);
        result.bytes += file_status.size;
        if (result.bytes > MAX_TOTAL_BYTES) refuse(msg::DIRECTORY_EXPANSION);
        try {
            // The manifest is matched on the raw relative path, while other files are keyed by
            // their safe_member name.
            if (relative == MANIFEST_NAME) {
                manifest = parse_manifest(file);
                return;
            }
            // Validation reads the file separately from the hashing that follows, so the file is
            // read twice.
            semantic_validate_path(name, file);
            FileIdentity identity = hash_directory_file(file);
            // Checked again because the file may have grown since its status was taken;
            // hash_directory_file stops just past the limit, so such growth shows up here.
            if (identity.size > MAX_MEMBER_BYTES) refuse(msg::DIRECTORY_OVERSIZED, relative);
            payload.emplace(name, std::move(identity));
        } catch (const BackupIntegrityError&) {
            throw;
        } catch (const std::exception&) {
            // Failures that are not integrity errors, such as I/O errors, are reported as an
            // uninspectable file named by its relative path.
            refuse(msg::WALK_INSPECT, relative);
        }
    });
    result.files = payload.size();
    if (!manifest) {
        if (require_manifest) refuse(msg::MANIFEST_MISSING);
        result.legacy = true;
        return result;
    }
    // Unlike the archive check, a mismatch here gives no lists of missing, extra or changed names.
    if (listed_identity(*manifest) != payload) refuse(msg::DIRECTORY_MISMATCH);
    return result;
}

namespace {

// Adds every entry of `source` except an old manifest to `target`, keeping
// each entry's name, time, attributes and compression method.
void copy_entries(zip_t* source, zip_t* target, std::uint64_t count) {
    // Errors are read from the target archive; a failed stat on the source is reported from the
    // source separately below.
    const auto check = [&](bool ok) {
        if (!ok) throw backup_detail::ZipError(zip_error_code_zip(zip_get_error(target)), zip_strerror(target));
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(source, i, 0, &stat) != 0) {
            throw backup_detail::ZipError(zip_error_code_zip(zip_get_error(source)), zip_strerror(source));
        }
        const std::string stored = stat.name;
        // The comparison uses the normalized name, so any stored spelling that normalizes to the
        // manifest name is dropped.
        if (safe_member(stored) == MANIFEST_NAME) continue;
        zip_int64_t index;
        if (backup_detail::is_directory_entry(stored)) {
            index = zip_dir_add(target, stored.c_str(), ZIP_FL_ENC_GUESS);
            check(index >= 0);
        } else {
            zip_source_t* data = zip_source_zip(target, source, i, 0, 0, -1);
            check(data != nullptr);
            index = zip_file_add(target, stored.c_str(), data, ZIP_FL_ENC_GUESS);
            // zip_file_add does not take ownership of the source when it fails, so the source is
            // freed here; on success the target owns it.
            if (index < 0) zip_source_free(data);
            check(index >= 0);
            // The compression method is copied only when the source's stat reports one.
            if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0) {
                check(zip_set_file_compression(target, static_cast<zip_uint64_t>(index), stat.comp_method, 0) == 0);
            }
        }
        if ((stat.valid & ZIP_STAT_MTIME) != 0) {
            check(zip_file_set_mtime(target, static_cast<zip_uint64_t>(index), stat.mtime, 0) == 0);
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // When the source's attributes cannot be read, the new entry keeps libzip's defaults.
        if (zip_file_get_external_attributes(source, i, 0, &opsys, &attributes) == 0) {
            check(zip_file_set_external_attributes(target, static_cast<zip_uint64_t>(index), 0, opsys, attributes) == 0);
        }
    }
}

}  // namespace

// Every entry is checked and hashed into sorted manifest rows. A new archive is then written to a
// unique temporary file beside the original, holding the old entries (without any old manifest)
// plus the new one. The temporary file is synced and renamed over the path. The result comes from
// a full verification that requires the manifest.
BackupVerification ensure_zip_manifest(const fs::path& path) {
    std::error_code error;
    const platform::FileStatus status = platform::path_probe().link_status(path, error);
    if (error || !status.is_regular() || is_linked(status)) refuse(msg::ENSURE_NOT_REGULAR);
    fs::path temp;
    try {
        ZipReader archive(path);
        const std::uint64_t count = archive.entry_count();
        std::vector<ManifestRow> rows;
        std::set<std::string> seen;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const ZipEntryInfo entry = archive.entry(i);
            const std::string name = backup_detail::check_zip_entry(entry);
            if (!seen.insert(backup_fold_key(name)).second) refuse(msg::ARTIFACT_DUPLICATE, entry.name);
            if (backup_detail::is_directory_entry(entry.name) || name == MANIFEST_NAME) continue;
            total += static_cast<std::uint64_t>(entry.size);
            // The row count is tested before pushing, so at most MAX_FILES payload rows are
            // accepted.
            if (total > MAX_TOTAL_BYTES || rows.size() >= MAX_FILES) refuse(msg::ENSURE_LIMITS);
            MemberData member = read_member_for_check(archive, i, entry, content_check_needs_file(name));
            ManifestRow row{name, member.size, member.sha256};
            check_member_content(name, member);
            rows.push_back(std::move(row));
        }
        sort_manifest_rows(rows);
        const std::string text = manifest_text(rows);

        // Putting the temporary file in the same folder keeps the rename on one file system; an
        // empty parent means the current folder.
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        auto [placeholder, temp_path] =
            platform::create_unique_file(folder, "." + path.filename().string() + ".", ".tmp", 0600);
        temp = temp_path;
        // The placeholder only reserves a unique name; zip_open with ZIP_TRUNCATE reopens it and
        // writes from an empty file.
        placeholder.close();
        int open_error = 0;
        zip_t* target = zip_open(temp.c_str(), ZIP_TRUNCATE, &open_error);
        if (target == nullptr) throw backup_detail::ZipError(open_error, "could not open the new archive");
        try {
            copy_entries(archive.get(), target, count);
            // With freep 0 the buffer source refers to text without copying it, so text must
            // outlive zip_close below, which it does within this scope.
            zip_source_t* data = zip_source_buffer(target, text.data(), text.size(), 0);
            if (data == nullptr) throw backup_detail::ZipError(0, zip_strerror(target));
            const zip_int64_t index = zip_file_add(target, std::string(MANIFEST_NAME).c_str(), data, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(data);
                throw backup_detail::ZipError(0, zip_strerror(target));
            }
            const auto manifest_index = static_cast<zip_uint64_t>(index);
            // The manifest is deflated at level 9, stamped with the current time, and given Unix
            // mode 0600, which sits in the high 16 bits of the external attributes.
            if (zip_set_file_compression(target, manifest_index, ZIP_CM_DEFLATE, 9) != 0 ||
                zip_file_set_mtime(target, manifest_index, std::time(nullptr), 0) != 0 ||
                zip_file_set_external_attributes(target, manifest_index, 0, ZIP_OPSYS_UNIX, 0600u << 16) != 0) {
                throw backup_detail::ZipError(0, zip_strerror(target));
            }
            if (zip_close(target) != 0) throw backup_detail::ZipError(0, zip_strerror(target));
        } catch (...) {
            // zip_discard frees the target without writing it, so a failed step leaves only the
            // temporary file, which the outer catch removes.
            zip_discard(target);
            throw;
        }
        // The data is synced before the rename, so the replaced path never names a file whose
        // contents have not reached the disk.
        platform::File written = platform::File::open_read(temp, /*no_follow=*/true);
        written.sync();
        written.close();
        platform::rename_replace(temp, path);
        // Cleared so the catch blocks do not try to remove a path that now holds the renamed
        // archive.
        temp.clear();
        // Syncing the folder makes the rename itself durable.
        platform::sync_directory(folder);
    } catch (const BackupIntegrityError&) {
        if (!temp.empty()) fs::remove(temp, error);
        throw;
    } catch (const std::exception& e) {
        if (!temp.empty()) fs::remove(temp, error);
        refuse(msg::ENSURE_FAILED, error_kind_name(e));
    }
    // Runs on the rewritten file with the manifest required, so the new manifest must match the
    // copied entries.
    return verify_backup_artifact(path, true);
}

}  // namespace kestrova
