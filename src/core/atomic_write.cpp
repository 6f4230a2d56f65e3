#include "core/atomic_write.h"

#include "data_boundary/errors.h"
#include "data_boundary/json_codec.h"
#include "data_boundary/write_gate.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// Names the temporary file after the target for anyone finding a leftover,
// but only by its start: the whole name plus the random part and ".tmp"
// could pass the file system's limit on name length.
std::string temp_prefix(const fs::path& path) {
    constexpr std::size_t KEEP = 64;
    std::string name = path.filename().string();
    if (name.size() > KEEP) {
        std::size_t cut = KEEP;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
        name.resize(cut);
    }
    return "." + name + ".";
}

}  // namespace

std::uint32_t document_permissions(const fs::path& path) {
    std::error_code error;
    const platform::FileStatus existing = platform::followed_status(path, error);
    if (!error && existing.is_regular()) return existing.permissions;
    return platform::new_file_permissions();
}

void atomic_write_with(const fs::path& path, const std::function<void(platform::File&)>& writer, FileAccess access) {
    require_profile_writable(path);
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    fs::create_directories(folder);
    if (platform::link_status(folder).is_link) {
        throw FileSystemError(std::make_error_code(std::errc::operation_not_permitted),
                              std::string(SYMLINK_DIRECTORY_MESSAGE));
    }
    auto [file, temp] = platform::create_unique_file(folder, temp_prefix(path), ".tmp");
    try {
        writer(file);
        if (access == FileAccess::Document) file.set_permissions(document_permissions(path));
        file.sync();
        file.close();
        platform::rename_replace(temp, path);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
    // Makes the rename itself durable; best effort where folders cannot be synced.
    platform::sync_directory(folder);
}

void atomic_write_text(const fs::path& path, std::string_view text, FileAccess access) {
    atomic_write_with(path, [text](platform::File& file) { file.write_all(text); }, access);
}

void atomic_write_json(const fs::path& path, const json::Value& payload, FileAccess access) {
    atomic_write_text(path, json_dumps_pretty(payload), access);
}

}  // namespace kestrova
