/*
 * Keeps one process-wide gate. Once close_profile_writes records the resolved profile root,
 * require_profile_writable throws for any target that resolves inside it. The atomic flag lets
 * callers return without locking while the gate is open. The mutex guards the root, which is
 * copied out before the slower resolution and comparison run.
 */
#include "data_boundary/write_gate.h"

#include <atomic>
#include <mutex>

namespace kestrova {

namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_closed{false};
std::mutex g_mutex;
fs::path g_root;

// Resolves what exists of the path so that links and ".." cannot walk around the gate.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    fs::path canonical = fs::weakly_canonical(absolute, error);
    // weakly_canonical resolves the existing prefix, following links and "..". When it fails, the
    // absolute path normalised lexically is used instead.
    return error ? absolute.lexically_normal() : canonical;
}

// The comparison goes element by element, so "/a/bc" is not inside "/a/b"; a path equal to the
// root counts as inside.
bool is_inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // Skipping this empty element lets a root written with a trailing separator still match.
        if (r->empty()) continue;  // trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

void close_profile_writes(const fs::path& profile_root) {
    std::lock_guard lock(g_mutex);
    g_root = resolved(profile_root);
    // The flag is stored under the same lock as the root, so a caller that sees it set and then
    // takes the lock reads the new root.
    g_closed.store(true);
}

bool profile_writes_closed() noexcept { return g_closed.load(); }

void require_profile_writable(const fs::path& target) {
    if (!g_closed.load()) return;
    fs::path root;
    {
        std::lock_guard lock(g_mutex);
        root = g_root;
    }
    if (is_inside(resolved(target), root)) throw ProfileWritesClosedError();
}

namespace testing {
void reopen_profile_writes() {
    std::lock_guard lock(g_mutex);
    g_closed.store(false);
    g_root.clear();
}
}  // namespace testing

}  // namespace kestrova
