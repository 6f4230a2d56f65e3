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
#include "save_policy/errors.h"

namespace kestrova {

namespace fs = std::filesystem;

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
