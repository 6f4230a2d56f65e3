#pragma once
// The save policy: which files each document module may write, protection of
// imported originals, and atomic writes of user documents.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/format_registry.h"
#include "data_boundary/errors.h"

namespace kestrova {

namespace fs = std::filesystem;

class SavePolicyError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    std::string_view kind() const noexcept override { return "SavePolicyError"; }
};

class ImportedSourceProtectionError : public SavePolicyError {
public:
    using SavePolicyError::SavePolicyError;
    std::string_view kind() const noexcept override { return "ImportedSourceProtectionError"; }
};

class UnsupportedSaveFormatError : public SavePolicyError {
public:
    using SavePolicyError::SavePolicyError;
    std::string_view kind() const noexcept override { return "UnsupportedSaveFormatError"; }
};

namespace save_messages {
inline constexpr std::string_view UNKNOWN_MODULE = "Unknown save policy module: {}";
inline constexpr std::string_view IMPORT_ONLY =
    "{} is import-only in Kestrova {}. Choose a Kestrova-native or supported export format instead.";
inline constexpr std::string_view CANNOT_WRITE = "Kestrova {} cannot write {}.";
inline constexpr std::string_view NO_EXTENSION = "Kestrova {} cannot write a file without an extension.";
inline constexpr std::string_view PROTECTED_SOURCE =
    "The original imported file is protected. Choose a different filename or folder so Kestrova can save a new copy.";
inline constexpr std::string_view DESTINATION_IS_FOLDER = "The selected destination is a folder, not a file.";
inline constexpr std::string_view NO_OUTPUT = "The save operation did not produce an output file.";
inline constexpr std::string_view NAME_TOO_LONG = "The file name is too long for this file system.";
}  // namespace save_messages

// What one document module may write. Extensions are lower case with the dot.
// These are the formats a module saves; what a view can read is the
// registry's read_formats, a different matrix.
struct ModuleSavePolicy {
    std::string module;
    ExtensionSet native_extensions;
    ExtensionSet writable_extensions;
    ExtensionSet export_only_extensions;
};

// The whole matrix: Writer, Sheets, Slides and Draw.
const std::map<std::string, ModuleSavePolicy, std::less<>>& POLICIES();
// Extensions read only through conversion, by any module: they choose the
// wording of a refusal.
const ExtensionSet& IMPORT_ONLY_EXTENSIONS();

const ModuleSavePolicy& policy_for(std::string_view module);

// Absolute, with a leading "~" expanded and resolved as far as the path
// exists; only made absolute when resolving fails.
fs::path canonical_path(const fs::path& path);

// Whether two paths name the same file: the same file identity when both
// exist (hard links and other spellings match), else the same normalised text.
bool same_file_identity(const fs::path& left, const fs::path& right);

bool is_native_path(std::string_view module, const std::optional<fs::path>& path);

// The protected import source of a document opened from `path`: absent for a
// native file, else the canonical path.
std::optional<fs::path> imported_source_for(std::string_view module, const std::optional<fs::path>& path);

// The canonical destination, or SavePolicyError / UnsupportedSaveFormatError /
// ImportedSourceProtectionError.
fs::path validate_destination(std::string_view module, const fs::path& destination,
                              const std::optional<fs::path>& imported_source = std::nullopt,
                              bool allow_export_only = false);

// A temporary file beside the destination, put in its place by commit().
// Without a commit (the writer failed), the temporary file is removed and the
// destination keeps its previous content.
class AtomicDestination {
public:
    explicit AtomicDestination(const fs::path& destination);
    ~AtomicDestination();
    AtomicDestination(const AtomicDestination&) = delete;
    AtomicDestination& operator=(const AtomicDestination&) = delete;

    const fs::path& destination() const { return destination_; }
    // The caller writes the complete file here (and may replace the file).
    const fs::path& temp_path() const { return temp_; }
    // Syncs the written file and renames it over the destination.
    void commit();

private:
    fs::path destination_;
    fs::path temp_;
};

// Runs `writer` on a temporary path and commits only when it returns
// normally. Returns the canonical destination.
fs::path write_atomically(const fs::path& destination, const std::function<void(const fs::path&)>& writer);

// Marks a routine that writes user documents: it must go through
// validate_destination and write_atomically. No effect at run time.
template <typename Routine>
constexpr Routine&& mark_save_boundary(Routine&& routine) {
    return std::forward<Routine>(routine);
}

}  // namespace kestrova
