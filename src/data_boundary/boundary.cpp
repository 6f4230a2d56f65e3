/*
 * Reads data files defensively and preserves damaged ones. read_bounded refuses links, non-regular
 * files and files over a size limit, by path and again on the opened handle; load_json_file and
 * load_json_or_default build on it, the latter turning boundary and system errors into a read-only
 * default result plus a best-effort quarantine copy. quarantine_copy and quarantine_move share
 * prepare_quarantine and place_in_quarantine, which name each preserved file by original name, UTC
 * stamp, reason slug and a 16-digit digest prefix and claim that name exclusively. schema_version
 * and require_supported_schema read a positive version field for callers.
 */
#include "data_boundary/boundary.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "data_boundary/sha256.h"
#include "data_boundary/text.h"
#include "data_boundary/write_gate.h"
#include "platform/platform.h"

namespace kestrova {

namespace {

std::string file_label(const fs::path& path) { return path.filename().string(); }

// Always sixteen characters: eight date digits, T, six time digits and Z; is_copy_name relies on
// this exact width.
std::string utc_stamp() {
    const platform::CivilTime t = platform::utc_now();
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", t.year, t.month, t.day, t.hour, t.minute,
                       t.second);
}

std::string quarantine_name(const std::string& filename, const std::string& stamp,
                            const std::string& slug, const std::string& digest16, int counter,
                            std::string_view suffix) {
    // Counter 0 leaves the counter out, so the first name is filename.stamp.slug.digest plus the
    // suffix, and later ones insert .1, .2 and so on before the suffix.
    if (counter == 0) return fmt::format("{}.{}.{}.{}{}", filename, stamp, slug, digest16, suffix);
    return fmt::format("{}.{}.{}.{}.{}{}", filename, stamp, slug, digest16, counter, suffix);
}

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for "{filename}.{stamp}.{slug}.{digest16}[.{counter}].quarantine".
bool is_copy_name(std::string_view name, std::string_view filename, std::string_view slug,
                  std::string_view digest16) {
    // Mirrors quarantine_name with the .quarantine suffix; the stamp may be from any time, so
    // copies from earlier runs are found.
    if (name.size() <= filename.size() + 1 || name.substr(0, filename.size()) != filename ||
        name[filename.size()] != '.') {
        return false;
    }
    std::string_view rest = name.substr(filename.size() + 1);
    if (rest.size() < 16) return false;
    const std::string_view stamp = rest.substr(0, 16);
    if (!is_digits(stamp.substr(0, 8)) || stamp[8] != 'T' || !is_digits(stamp.substr(9, 6)) || stamp[15] != 'Z') {
        return false;
    }
    rest.remove_prefix(16);
    const std::string middle = fmt::format(".{}.{}", slug, digest16);
    if (rest.substr(0, middle.size()) != middle) return false;
    rest.remove_prefix(middle.size());
    constexpr std::string_view SUFFIX = ".quarantine";
    if (rest == SUFFIX) return true;
    // A counter needs at least one digit between its dot and the suffix, so "..quarantine" and
    // ".x.quarantine" fail.
    if (rest.size() <= SUFFIX.size() + 1 || rest.front() != '.' || !rest.ends_with(SUFFIX)) return false;
    return is_digits(rest.substr(1, rest.size() - 1 - SUFFIX.size()));
}

// Copies bytes and metadata into a file that must not exist yet; removes the
// partial copy on failure.
void copy_with_metadata(const fs::path& from, const fs::path& to) {
    // The source is opened without following links, and the target is created exclusively with
    // mode 0600, so an existing file is not overwritten and place_in_quarantine can move on to the
    // next name.
    platform::File source = platform::File::open_read(from, /*no_follow=*/true);
    platform::File target = platform::File::create_exclusive(to, 0600);
    try {
        std::vector<char> block(COPY_BLOCK_SIZE);
        for (;;) {
            const std::size_t n = source.read_some(block.data(), block.size());
            if (n == 0) break;
            target.write_all(std::string_view(block.data(), n));
        }
        platform::copy_metadata(source, target);
        target.sync();
        target.close();
    } catch (...) {
        std::error_code ignored;
        fs::remove(to, ignored);
        throw;
    }
}

bool is_plain_regular(const fs::path& path) {
    std::error_code error;
    const platform::FileStatus status = platform::link_status(path, error);
    return !error && status.is_regular() && !status.is_link;
}

struct Preparation {
    fs::path folder;
    std::string filename;
    std::string slug;
    std::string digest16;
};

// Steps shared by copy and move: checks, the folder (created unguarded) and the digest.
std::optional<Preparation> prepare_quarantine(const fs::path& path, std::string_view reason,
                                              const std::optional<fs::path>& directory) {
    // A missing path, a link, a special file or a stat error gives nullopt before any folder is
    // made.
    if (!is_plain_regular(path)) return std::nullopt;
    Preparation prep;
    // Without a directory, copies go to a Quarantine folder beside the file.
    prep.folder = directory ? *directory : path.parent_path() / "Quarantine";
    require_profile_writable(prep.folder);
    // A failed writability check or folder creation propagates to the caller, while a failed
    // digest below gives nullopt.
    fs::create_directories(prep.folder);
    try {
        prep.digest16 = sha256_file_hex(path).substr(0, 16);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    prep.filename = path.filename().string();
    prep.slug = reason_slug(reason);
    return prep;
}

// Finds a free name and hands it to `place`, which must create the target
// exclusively; a name taken in between moves on to the next counter.
template <typename Place>
std::optional<fs::path> place_in_quarantine(const Preparation& prep, std::string_view suffix, Place place) {
    const std::string stamp = utc_stamp();
    // The stamp is taken once, so candidates in one call differ only by counter. A name that
    // exists or cannot be inspected is skipped, and any failure other than file_exists ends the
    // search with nullopt.
    for (int counter = 0; counter < 100000; ++counter) {
        const fs::path target =
            prep.folder / quarantine_name(prep.filename, stamp, prep.slug, prep.digest16, counter, suffix);
        std::error_code error;
        if (platform::link_status(target, error).exists() || error) continue;
        try {
            place(target);
            return target;
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::file_exists) continue;
            return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A copy of this very file (same name, reason and digest) already kept, so
// that a damaged file loaded again and again is preserved only once.
std::optional<fs::path> existing_copy(const fs::path& path, std::string_view reason) {
    std::error_code error;
    const platform::FileStatus status = platform::link_status(path, error);
    if (error || !status.is_regular()) return std::nullopt;
    const fs::path folder = path.parent_path() / "Quarantine";
    if (!platform::link_status(folder, error).is_directory() || error) return std::nullopt;
    std::string digest16;
    try {
        digest16 = sha256_file_hex(path).substr(0, 16);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::string filename = path.filename().string();
    const std::string slug = reason_slug(reason);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!is_copy_name(name, filename, slug, digest16)) continue;
        std::error_code stat_error;
        const platform::FileStatus copy = platform::link_status(it->path(), stat_error);
        if (!stat_error && copy.is_regular() && copy.size == status.size) return it->path();
    }
    return std::nullopt;
}

bool type_matches(json::Type type, const JsonTypes& expected) {
    return expected.empty() || std::find(expected.begin(), expected.end(), type) != expected.end();
}

JsonLoadResult failed_load(const fs::path& path, const std::function<json::Value()>& default_factory,
                           bool quarantine, std::string_view reason, std::string message) {
    // The result is always read-only and carries the default value, whether or not a copy was
    // made.
    JsonLoadResult result{default_factory(), true, std::move(message), std::nullopt};
    if (quarantine) {
        // Preserving the file is best effort: a profile whose quarantine folder
        // cannot be made must still start, on read-only defaults.
        try {
            // An existing copy is reused first, so repeated loads of the same damaged file add no
            // new copies.
            result.quarantine_copy = existing_copy(path, reason);
            if (!result.quarantine_copy) result.quarantine_copy = quarantine_copy(path, reason);
        } catch (const std::exception&) {
            result.quarantine_copy = std::nullopt;
        }
    }
    return result;
}

}  // namespace

// Checks run twice: by path before opening (exists, regular, not a link, size within limit) and on
// the opened handle (still regular, same device and inode), so a file swapped between path check
// and open is refused.
std::string read_bounded(const fs::path& path, std::uint64_t limit) {
    const std::string name = file_label(path);
    std::error_code error;
    const platform::FileStatus followed = platform::followed_status(path, error);
    if (error || !followed.exists()) {
        const std::error_code reason = error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
        throw DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::COULD_NOT_INSPECT), name,
                                              platform::error_text(reason)));
    }
    const platform::FileStatus own = platform::link_status(path, error);
    if (!followed.is_regular() || error || own.is_link) {
        throw DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::NOT_REGULAR), name));
    }
    if (followed.size > limit) {
        throw DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::EXCEEDS_LIMIT), name, limit));
    }
    std::string data;
    try {
        platform::File file = platform::File::open_read(path, /*no_follow=*/true);
        const platform::FileStatus opened = file.status();
        if (!opened.is_regular() || opened.device != followed.device || opened.inode != followed.inode) {
            throw DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::NOT_REGULAR), name));
        }
        // Reads one byte past the limit so growth after the size check is caught below; the cap
        // keeps limit + 1 from overflowing size_t.
        const std::uint64_t cap = std::min<std::uint64_t>(limit, std::numeric_limits<std::size_t>::max() - 1);
        data = file.read_up_to(static_cast<std::size_t>(cap) + 1);
    } catch (const std::system_error& e) {
        throw DataCorruptionError(
            fmt::format(fmt::runtime(data_boundary_messages::COULD_NOT_READ), name, platform::error_text(e.code())));
    }
    if (data.size() > limit) {
        throw DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::EXCEEDS_LIMIT), name, limit));
    }
    return data;
}

json::Value load_json_file(const fs::path& path, std::uint64_t limit) {
    return strict_json_load_bytes(read_bounded(path, limit));
}

// A payload that is not an object, or lacks the field, gives default_version; 0, negative numbers,
// strings and other types throw DataCorruptionError naming the field.
std::int64_t schema_version(const json::Value& payload, std::string_view field, std::int64_t default_version) {
    if (!payload.is_object()) return default_version;
    const json::Value* value = payload.as_object().find(field);
    if (value == nullptr) return default_version;
    const auto invalid = [&] {
        return DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::INVALID_VERSION_FIELD), field));
    };
    if (value->is_int()) {
        if (value->as_int() < 1) throw invalid();
        return value->as_int();
    }
    if (value->type() == json::Type::BigInt) {
        // Beyond 64 bits: positive ones are simply "newer than anything".
        if (value->as_bigint().digits.starts_with('-')) throw invalid();
        return std::numeric_limits<std::int64_t>::max();
    }
    throw invalid();
}

std::int64_t require_supported_schema(const json::Value& payload, std::string_view field,
                                      std::int64_t supported, std::int64_t default_version) {
    const std::int64_t found = schema_version(payload, field, default_version);
    if (found > supported) throw UnsupportedSchemaVersion(found, supported);
    return found;
}

// For "  Bad JSON!! ", trimming and lowering give "bad json!!", each run of other characters
// becomes one hyphen, "bad-json-", and edge hyphens are cut, leaving "bad-json". A reason with no
// kept character, such as "!!", gives "invalid"; longer slugs are cut to 48 characters.
std::string reason_slug(std::string_view reason) {
    const std::string lowered = text::ascii_lower(text::trim_ascii_space(reason));
    std::string slug;
    bool in_run = false;
    for (const char c : lowered) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (keep) {
            slug += c;
            in_run = false;
        } else if (!in_run) {
            slug += '-';
            in_run = true;
        }
    }
    const auto first = slug.find_first_not_of('-');
    if (first == std::string::npos) return "invalid";
    slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
    if (slug.size() > 48) slug.resize(48);
    return slug.empty() ? "invalid" : slug;
}

std::optional<fs::path> quarantine_copy(const fs::path& path, std::string_view reason,
                                        const std::optional<fs::path>& directory) {
    const std::optional<Preparation> prep = prepare_quarantine(path, reason, directory);
    if (!prep) return std::nullopt;
    // Copies leave the original in place and end in .quarantine; moves, below, end in .corrupt.
    return place_in_quarantine(*prep, ".quarantine", [&](const fs::path& target) { copy_with_metadata(path, target); });
}

std::optional<fs::path> quarantine_move(const fs::path& path, std::string_view reason,
                                        const std::optional<fs::path>& directory) {
    const std::optional<Preparation> prep = prepare_quarantine(path, reason, directory);
    if (!prep) return std::nullopt;
    return place_in_quarantine(*prep, ".corrupt", [&](const fs::path& target) {
        try {
            // rename_no_replace refuses an existing target, and that file_exists error is rethrown
            // so place_in_quarantine tries the next counter.
            platform::rename_no_replace(path, target);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::file_exists) throw;
            // Another volume: copy, then remove the original.
            copy_with_metadata(path, target);
            std::error_code error;
            // When the original cannot be removed, the new copy is deleted again and io_error is
            // raised, so place_in_quarantine returns nullopt with the original still in place.
            if (!fs::remove(path, error) || error) {
                fs::remove(target, error);
                throw std::system_error(std::make_error_code(std::errc::io_error), "remove");
            }
        }
    });
}

JsonLoadResult load_json_or_default(const fs::path& path, const std::function<json::Value()>& default_factory,
                                    const JsonTypes& expected_type, std::uint64_t limit, bool quarantine) {
    std::error_code error;
    const platform::FileStatus status = platform::followed_status(path, error);
    // A missing file is no error: the default comes back writable, with no message and nothing
    // quarantined. An error while inspecting falls through to the read, which reports it.
    if (!error && !status.exists()) return JsonLoadResult{default_factory(), false, std::nullopt, std::nullopt};
    try {
        json::Value value = load_json_file(path, limit);
        // An empty expected list accepts any root type.
        if (!type_matches(value.type(), expected_type)) {
            throw DataCorruptionError(fmt::format(fmt::runtime(data_boundary_messages::UNEXPECTED_ROOT), file_label(path)));
        }
        return JsonLoadResult{std::move(value), false, std::nullopt, std::nullopt};
    } catch (const DataBoundaryError& e) {
        return failed_load(path, default_factory, quarantine, e.kind(), e.what());
    } catch (const std::system_error& e) {
        // System errors use the fixed reason read-error for the quarantine slug, while boundary
        // errors use their own kind.
        return failed_load(path, default_factory, quarantine, "read-error", platform::error_text(e.code()));
    }
}

// Starts from a copy of extra, or an empty object when it is null, then sets every known member
// over it, so known values win on shared keys.
json::Object merge_known_and_extra(const json::Object& known, const json::Object* extra) {
    json::Object merged = extra ? *extra : json::Object{};
    for (const json::Member& member : known) merged.set(member.key, member.value);
    return merged;
}

}  // namespace kestrova
