// The backup manifest: building, writing, reading and its identity map.

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "backup_integrity/backup_integrity.h"
#include "backup_integrity/content.h"
#include "data_boundary/json_codec.h"

namespace kestrova {

namespace msg = backup_integrity_messages;

namespace {

// Throws the message unchanged, for the fixed texts that take no value.
[[noreturn]] void refuse(std::string_view message) { throw BackupIntegrityError(std::string(message)); }

// Fills the one "{}" of a template with the name as given; unlike names.cpp's refuse_named, this
// does not pass it through quoted_literal.
[[noreturn]] void refuse(std::string_view format, std::string_view name) {
    throw BackupIntegrityError(fmt::format(fmt::runtime(format), name));
}

// Only exactly 64 characters from 0-9 and A-F pass; a lower-case digest fails here, which is why
// listed_identity upper-cases the text before calling this.
bool is_upper_hex_digest(std::string_view digest) {
    if (digest.size() != 64) return false;
    return std::all_of(digest.begin(), digest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

// Reorders rows by backup_fold_key, pairing each row with its key so every key is computed only
// once; the rows are moved out and back, so only their order changes.
void sort_manifest_rows(std::vector<ManifestRow>& rows) {
    std::vector<std::pair<std::string, ManifestRow>> keyed;
    keyed.reserve(rows.size());
    for (ManifestRow& row : rows) keyed.emplace_back(backup_fold_key(row.path), std::move(row));
    // Folded keys are unique in a valid backup; the plain path only makes the
    // order total for anything else.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // With "B.txt" and "a.txt", the keys "b.txt" and "a.txt" put "a.txt" first, whereas plain
        // byte order would put "B.txt" first because upper case sorts below lower case.
        return a.first != b.first ? a.first < b.first : a.second.path < b.second.path;
    });
    rows.clear();
    for (auto& [key, row] : keyed) rows.push_back(std::move(row));
}

// Builds the manifest object, with one {path, size, sha256} object per row in the order given;
// callers wanting the canonical order sort the rows first with sort_manifest_rows.
json::Value manifest_value(const std::vector<ManifestRow>& rows, const std::optional<std::string>& created_at) {
    json::Array files;
    files.reserve(rows.size());
    for (const ManifestRow& row : rows) {
        files.emplace_back(json::Object{{"path", row.path},
                                        {"size", static_cast<long long>(row.size)},
                                        {"sha256", row.sha256}});
    }
    json::Object manifest;
    // Without a timestamp, the key is left out entirely rather than written as null.
    if (created_at) manifest.append("created_at", *created_at);
    manifest.append("files", std::move(files));
    manifest.append("product", std::string(BACKUP_PRODUCT));
    manifest.append("schema", static_cast<long long>(BACKUP_SCHEMA));
    return manifest;
}

std::string manifest_text(const std::vector<ManifestRow>& rows, const std::optional<std::string>& created_at) {
    // Compact with sorted keys, so the same rows and timestamp always give the same text, and so
    // the same bytes to hash.
    return json_dumps_compact_sorted(manifest_value(rows, created_at));
}

namespace {

// Schema, product and the file list of a manifest already parsed.
json::Value checked_manifest(json::Value manifest) {
    // A value that is not an object leaves all three pointers null, and the schema test then
    // refuses it; the object pointer is therefore never null by the time "files" is looked up.
    const json::Object* object = manifest.is_object() ? &manifest.as_object() : nullptr;
    const json::Value* schema = object != nullptr ? object->find("schema") : nullptr;
    const json::Value* product = object != nullptr ? object->find("product") : nullptr;
    // Only the integer 1: true, 1.0 and "1" are not this schema.
    if (schema == nullptr || !schema->is_int() || schema->as_int() != BACKUP_SCHEMA || product == nullptr ||
        !product->is_string() || product->as_string() != BACKUP_PRODUCT) {
        refuse(msg::MANIFEST_SCHEMA);
    }
    const json::Value* files = object->find("files");
    // Only the shape and count of the list are checked here; each row is left to listed_identity.
    if (files == nullptr || !files->is_array() || files->as_array().size() > MAX_FILES) refuse(msg::MANIFEST_FILES);
    return manifest;
}

}  // namespace

// The file and the in-memory form both pass through checked_manifest, so they refuse in the same
// cases with the same messages.
json::Value parse_manifest(const fs::path& file) {
    return checked_manifest(backup_detail::strict_json_path(file, MANIFEST_NAME));
}

json::Value backup_detail::parse_manifest_bytes(std::string bytes) {
    return checked_manifest(strict_json_bytes(std::move(bytes), MANIFEST_NAME));
}

// Maps each normalized member name to its size and upper-case digest; rows are checked in order
// and the first failure is thrown, so a bad manifest yields nothing at all.
std::map<std::string, FileIdentity> listed_identity(const json::Value& manifest) {
    std::map<std::string, FileIdentity> identities;
    std::set<std::string> seen;
    const json::Value* files = manifest.is_object() ? manifest.as_object().find("files") : nullptr;
    if (files == nullptr || !files->is_array()) refuse(msg::MANIFEST_FILES);
    for (const json::Value& row : files->as_array()) {
        if (!row.is_object()) refuse(msg::MANIFEST_ROW);
        const json::Object& fields = row.as_object();
        for (const json::Member& member : fields) {
            if (member.key != "path" && member.key != "size" && member.key != "sha256") refuse(msg::MANIFEST_ROW);
        }
        const json::Value* path = fields.find("path");
        if (path != nullptr && !path->is_string()) refuse(msg::MEMBER_NOT_TEXT);
        // A missing path becomes an empty view, which safe_member refuses as MEMBER_UNSAFE.
        const std::string name = safe_member(path != nullptr ? std::string_view(path->as_string()) : std::string_view());
        // Duplicates are found on the folded, normalized name, so "A.txt" collides with "a.txt",
        // and "./a" with "a".
        if (!seen.insert(backup_fold_key(name)).second) refuse(msg::MANIFEST_DUPLICATE, name);
        // Sizes are JSON integers only; a fraction, text or a boolean is not a size.
        const json::Value* size_value = fields.find("size");
        // -1 stands for a missing size, which then fails the size < 0 test below; so a row without
        // a size is refused as MANIFEST_IDENTITY, not as MANIFEST_SIZE.
        std::int64_t size = -1;
        bool out_of_range = false;
        if (size_value != nullptr) {
            if (size_value->is_int()) {
                size = size_value->as_int();
            } else if (size_value->is_integer()) {
                out_of_range = true;  // beyond 64 bits: a number, but no valid size
            } else {
                refuse(msg::MANIFEST_SIZE, name);
            }
        }
        const json::Value* digest_value = fields.find("sha256");
        std::string digest;
        // A missing digest leaves the text empty, and a digest that is not text clears digest_ok;
        // both cases are refused below as MANIFEST_IDENTITY.
        bool digest_ok = true;
        if (digest_value != nullptr) {
            if (digest_value->is_string()) {
                digest = digest_value->as_string();
                // Raising lower-case letters lets a lower-case or mixed-case digest pass, while
                // letters past "f" become "G"-"Z" and still fail is_upper_hex_digest.
                for (char& c : digest) {
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                }
            } else {
                digest_ok = false;
            }
        }
        // Checks the flag before casting, and the sign before widening, so a negative size never
        // reaches the comparison as a huge unsigned value.
        if (out_of_range || size < 0 || static_cast<std::uint64_t>(size) > MAX_MEMBER_BYTES || !digest_ok ||
            !is_upper_hex_digest(digest)) {
            refuse(msg::MANIFEST_IDENTITY, name);
        }
        identities.emplace(name, FileIdentity{static_cast<std::uint64_t>(size), std::move(digest)});
    }
    return identities;
}

}  // namespace kestrova
