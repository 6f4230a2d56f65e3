/*
 * Converts a foreign-format file into a module's OOXML format by running LibreOffice headless as a
 * child process, then reads the result into memory. convert_with_libreoffice first resolves the
 * module, finds soffice and checks the source through compat_detail::checked_source. It then
 * creates a private output folder and a private profile folder, runs the converter and validates
 * what it produced. A FolderSweep removes both folders whether the call returns or throws.
 * cleanup_stale_conversion_roots deletes such folders left behind by runs that never reached that
 * cleanup.
 */
#include "compatibility/libreoffice_conversion.h"

#include <fmt/format.h>

#include <array>
#include <chrono>

#include "data_boundary/text.h"
#include "platform/desktop_opener.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace kestrova {

namespace fs = std::filesystem;
namespace msg = compatibility_messages;

namespace {

struct Target {
    std::string_view module;
    std::string_view format;
};

// The module names callers pass, each with the extension LibreOffice converts to; that extension
// also names the expected output file and becomes the result's target suffix.
constexpr std::array<Target, 3> TARGETS = {{{"Writer", "docx"}, {"Sheets", "xlsx"}, {"Slides", "pptx"}}};

[[noreturn]] void fail(std::string_view message) { throw CompatibilityError(std::string(message)); }

std::optional<fs::path> existing_file(const fs::path& path) {
    std::error_code error;
    const platform::FileStatus status = platform::followed_status(path, error);
    if (error || !status.is_regular()) return std::nullopt;
    return path;
}

// The first `count` characters of UTF-8 text (a broken sequence counts by bytes).
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Counts a byte only when it is not a UTF-8 continuation byte. For "héllo" and count 2,
        // 'h' and the lead byte of é are counted and é's second byte is skipped; at 'l' two are
        // already seen, so "hé" (3 bytes) comes back.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// Removes the run's folders whatever happens to the run.
struct FolderSweep {
    std::vector<fs::path> folders;
    // Errors are ignored so that a failed removal does not throw while an exception may already be
    // unwinding.
    ~FolderSweep() {
        for (const fs::path& folder : folders) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
};

}  // namespace

namespace compat_detail {

fs::path checked_source(const fs::path& source) {
    std::error_code error;
    // canonical resolves links and requires the file to exist; a failure in either call leaves
    // `error` set, and the message names the path as given.
    const fs::path resolved = fs::canonical(fs::absolute(source, error), error);
    if (error) throw FileSystemError(error, fmt::format(fmt::runtime(msg::SOURCE_MISSING), source.string()));
    const platform::FileStatus status = platform::followed_status(resolved);
    if (!status.is_regular()) fail(msg::SOURCE_NOT_REGULAR);
    if (status.size > MAX_SOURCE_BYTES) fail(msg::SOURCE_TOO_BIG);
    return resolved;
}

}  // namespace compat_detail

std::optional<fs::path> find_libreoffice() {
    // An unset or empty variable, a path that is not a regular file, or one that cannot be
    // canonicalized all fall back to the platform search without an error.
    if (const auto chosen = platform::env("KESTROVA_SOFFICE"); chosen && !chosen->empty()) {
        if (existing_file(*chosen)) {
            std::error_code error;
            const fs::path resolved = fs::canonical(*chosen, error);
            if (!error) return resolved;
        }
    }
    return platform::find_installed_libreoffice();
}

ConversionResult convert_with_libreoffice(const fs::path& source, std::string_view module,
                                          const std::optional<fs::path>& output_dir, std::chrono::milliseconds timeout,
                                          const ConversionOptions& options) {
    const Target* target = nullptr;
    // Matches the module name exactly and case-sensitively; anything else is refused before
    // soffice is even looked up.
    for (const Target& candidate : TARGETS) {
        if (candidate.module == module) target = &candidate;
    }
    if (target == nullptr) throw InvalidValueError(std::string(msg::UNKNOWN_MODULE));
    const std::optional<fs::path> soffice = find_libreoffice();
    if (!soffice) fail(msg::NO_LIBREOFFICE);
    // The converter gets the resolved absolute path, never the user's text: a
    // relative name beginning with "-" would read as an option.
    const fs::path resolved = compat_detail::checked_source(source);

    fs::path base = platform::temp_root();
    if (output_dir) {
        base = fs::absolute(*output_dir);
        // Checked both before and after create_directories, so a link found at either point stops
        // the run before any folder is made inside it.
        if (platform::link_status(base).is_link) fail(msg::OUTPUT_ROOT_LINK);
        std::error_code error;
        fs::create_directories(base, error);
        if (error) throw FileSystemError(error, fmt::format(fmt::runtime(msg::OUTPUT_ROOT_UNUSABLE), base.string()));
        if (platform::link_status(base).is_link) fail(msg::OUTPUT_ROOT_LINK);
    }
    // Declared before the folders are created: if the profile folder cannot be made, the output
    // folder already pushed is still removed.
    FolderSweep sweep;
    sweep.folders.push_back(platform::create_private_temp_dir(base, COMPAT_OUTPUT_PREFIX));
    sweep.folders.push_back(platform::create_private_temp_dir(base, COMPAT_PROFILE_PREFIX));
    const fs::path out_dir = fs::canonical(sweep.folders[0]);
    const fs::path profile = fs::canonical(sweep.folders[1]);
    // The output is named after the source's stem, so "/docs/report.doc" converted to docx is
    // expected at out_dir/report.docx.
    const fs::path expected = out_dir / (resolved.stem().string() + "." + std::string(target->format));

    const std::vector<std::string> arguments = {
        "--headless",  "--safe-mode", "--nologo", "--nodefault", "--nolockcheck", "--norestore",
        "-env:UserInstallation=" + platform::file_uri(profile),
        "--convert-to", std::string(target->format), "--outdir", out_dir.string(), resolved.string()};
    platform::ProcessRun run;
    try {
        run = platform::run_process(*soffice, arguments, {{"SAL_DISABLE_CRASHREPORT", "1"}}, timeout, 1 << 20,
                                    options.cancel);
    } catch (const std::system_error& error) {
        throw CompatibilityError(fmt::format(fmt::runtime(msg::FAILED), error.code().message()));
    }
    // The sweep removes the folders on the way out, as for any failure.
    if (run.cancelled) throw ConversionCancelledError(std::string(msg::CANCELLED));
    if (run.timed_out) fail(msg::TIMED_OUT);

    const platform::FileStatus produced = platform::link_status(expected);
    // Checked without following links, so a link at the expected name counts as a failed
    // conversion even when the exit code is 0.
    if (run.exit_code != 0 || !produced.is_regular() || produced.is_link) {
        std::string detail = std::string(text::trim_ascii_space(run.err));
        if (detail.empty()) detail = std::string(text::trim_ascii_space(run.out));
        if (detail.empty()) detail = msg::FAILED_DEFAULT_DETAIL;
        throw CompatibilityError(fmt::format(fmt::runtime(msg::FAILED), first_characters(detail, 500)));
    }
    if (produced.size == 0 || produced.size > MAX_CONVERTED_BYTES) fail(msg::OUTPUT_SIZE);
    platform::File file = platform::File::open_read(expected, true);
    // Asks for one byte more than the size seen, so a file that grew reads back longer and one
    // that shrank reads back shorter. Either mismatch fails: for a 1000-byte output, reading 1001
    // bytes means the file changed.
    auto payload = std::make_shared<std::string>(file.read_up_to(static_cast<std::size_t>(produced.size) + 1));
    if (payload->size() != produced.size) fail(msg::OUTPUT_CHANGED);

    ConversionResult result;
    result.source = resolved;
    // This path no longer exists once the function returns, because the sweep removes it; the
    // bytes survive in payload.
    result.converted = expected;
    result.module = std::string(target->module);
    result.fidelity = "compatibility";
    result.note = std::string(msg::NOTE);
    result.payload = std::move(payload);
    result.target_suffix = "." + std::string(target->format);
    return result;
}

std::size_t cleanup_stale_conversion_roots(const std::optional<fs::path>& root, double older_than_seconds) {
    const fs::path base = root ? *root : platform::temp_root();
    std::error_code error;
    const platform::FileStatus status = platform::link_status(base, error);
    if (error || status.is_link || !status.is_directory()) return 0;
    // Ages under an hour are raised to one, so older_than_seconds of 60 still spares every folder
    // modified in the last 3600 seconds.
    const double age = std::max(3600.0, older_than_seconds);
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t threshold = now_ns - static_cast<std::int64_t>(age * 1e9);
    std::size_t removed = 0;
    fs::directory_iterator entries(base, error);
    if (error) return 0;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) break;
        const fs::path path = entries->path();
        const std::string name = path.filename().string();
        // Only entries named with one of the two conversion prefixes are touched; everything else
        // in the root is left alone.
        if (!name.starts_with(COMPAT_OUTPUT_PREFIX) && !name.starts_with(COMPAT_PROFILE_PREFIX)) continue;
        std::error_code entry_error;
        const platform::FileStatus entry = platform::link_status(path, entry_error);
        // Links are skipped rather than followed, and an entry modified after the threshold is
        // kept.
        if (entry_error || !entry.exists() || entry.is_link || entry.mtime_ns > threshold) continue;
        fs::remove_all(path, entry_error);
        if (!entry_error) ++removed;
    }
    return removed;
}

}  // namespace kestrova
