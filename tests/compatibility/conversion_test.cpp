// Conversion through LibreOffice: the call's contract with a fake converter,
// and real conversions of files LibreOffice itself made.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "compatibility/libreoffice_conversion.h"
#include "compatibility/odt_text.h"
#include "support/packages.h"
#include "ooxml_preflight/preflight.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/error_of.h"

namespace {

using namespace kestrova;
namespace fs = std::filesystem;

using kestrova::test::slurp;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Reads the old value through platform::env before overwriting it, so the destructor can put
    // it back or unset the variable if there was none. Only the name pointer is kept, so that
    // string must outlive the object. Nested objects for one variable restore correctly because
    // scope destruction runs in reverse order of construction.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name), old_(platform::env(name)) {
        set(value);
    }
    ~ScopedEnv() { set(old_); }

private:
    // setenv with overwrite 1 replaces any existing value. An empty optional removes the variable
    // rather than setting it to an empty string.
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Lists the top-level entries of `dir` that carry either prefix a run uses for its output and
// profile folders; an empty result means the runs cleaned up. Nested entries are not examined.
std::vector<fs::path> leftovers(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("kestrova_compat_") || name.starts_with("kestrova_lo_profile_")) found.push_back(entry.path());
    }
    return found;
}

class FakeConverter : public kestrova::test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Resolving dir_ first makes out_ and source_ resolved paths, so they compare equal with
        // the paths the converter reports and puts in the profile URL.
        dir_ = fs::canonical(dir_);
        out_ = dir_ / "out";
        source_ = dir_ / "Q3 Plan.xls";
        std::ofstream(source_) << "legacy bytes";
        // package.bin is a valid xlsx zip that the fake converters copy into place as their
        // output.
        std::ofstream(dir_ / "package.bin", std::ios::binary) << testing_zip::build_zip(testing_zip::xlsx_package());
    }

    // A converter script; $OUTDIR and $STEM are the run's output folder and the source's stem.
    fs::path script(const std::string& body) {
        // Every call writes the same path, so KESTROVA_SOFFICE always points at the last script
        // made. The prelude walks the arguments: OUT becomes the one after --outdir, LAST the
        // final one, and STEM its basename without the last extension, so "Q3 Plan.xls" gives "Q3
        // Plan".
        const fs::path path = dir_ / "fake-soffice";
        std::ofstream(path) << "#!/bin/sh\n"
                               "for a; do [ \"$a\" = --outdir ] && next=1; "
                               "if [ -n \"$next\" ] && [ \"$a\" != --outdir ]; then OUT=\"$a\"; next=; fi; LAST=\"$a\"; done\n"
                               "STEM=$(basename \"$LAST\"); STEM=${STEM%.*}\n"
                            << body << "\n";
        // owner_all includes execute permission, which the script needs to be launched.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // Points KESTROVA_SOFFICE at a script with this body for this call only, and returns the
    // message of the CompatibilityError that the conversion must throw.
    std::string failure(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        ScopedEnv soffice("KESTROVA_SOFFICE", script(body).string());
        return kestrova::test::error_of<CompatibilityError>([&] { convert_with_libreoffice(source_, "Sheets", out_, timeout); });
    }

    fs::path out_;
    fs::path source_;
};

TEST_F(FakeConverter, ExactArgumentsEnvironmentAndCleanup) {
    const fs::path log = dir_ / "args.txt";
    // The script writes each argument on its own line, then the crash-report variable, then
    // anything read from standard input. It then copies the package to the path the converter
    // expects as output.
    ScopedEnv soffice("KESTROVA_SOFFICE", script("for a; do echo \"$a\"; done > '" + log.string() +
                                                 "'\necho \"SAL=$SAL_DISABLE_CRASHREPORT\" >> '" + log.string() +
                                                 "'\ncat >> '" + log.string() + "'\ncp '" + (dir_ / "package.bin").string() +
                                                 "' \"$OUT/$STEM.xlsx\"")
                                              .string());
    // A relative name that begins with "-" must not reach the converter as an option.
    const fs::path dashed = dir_ / "-Q3.xls";
    fs::copy_file(source_, dashed);
    const fs::path previous = fs::current_path();
    // The current directory is shared by the whole process, so it is restored after success and
    // also on any exception before rethrowing.
    fs::current_path(dir_);
    ConversionResult result;
    try {
        result = convert_with_libreoffice("-Q3.xls", "Sheets", out_);
    } catch (...) {
        fs::current_path(previous);
        throw;
    }
    fs::current_path(previous);

    std::vector<std::string> args;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    // The 13 lines are 12 arguments plus the SAL line; any bytes on standard input would add lines
    // and change the count.
    ASSERT_EQ(args.size(), 13u) << slurp(log);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
              (std::vector<std::string>{"--headless", "--safe-mode", "--nologo", "--nodefault", "--nolockcheck", "--norestore"}));
    EXPECT_TRUE(args[6].starts_with("-env:UserInstallation=file://" + out_.string() + "/kestrova_lo_profile_")) << args[6];
    EXPECT_EQ(args[7], "--convert-to");
    EXPECT_EQ(args[8], "xlsx");
    EXPECT_EQ(args[9], "--outdir");
    EXPECT_TRUE(fs::path(args[10]).filename().string().starts_with("kestrova_compat_"));
    // The relative "-Q3.xls" reaches the converter as the absolute path, which starts with "/"
    // rather than "-".
    EXPECT_EQ(args[11], dashed.string());
    EXPECT_EQ(args[12], "SAL=1") << "the environment, and nothing on standard input";

    EXPECT_EQ(result.source, dashed);
    // converted names the file inside the run's output folder, which is already removed (checked
    // below), so the bytes survive only in payload.
    EXPECT_EQ(result.converted, fs::path(args[10]) / "-Q3.xlsx");
    EXPECT_EQ(result.module, "Sheets");
    EXPECT_EQ(result.fidelity, "compatibility");
    EXPECT_EQ(result.note, "Converted from a foreign/legacy format. Original file was not modified.");
    EXPECT_EQ(result.target_suffix, ".xlsx");
    EXPECT_EQ(*result.payload, slurp(dir_ / "package.bin"));
    // Handing prepare_ooxml the shared payload must give back the very same pointer.
    EXPECT_EQ(prepare_ooxml(result.payload, "xlsx").shared_payload(), result.payload) << "checked without a copy";
    EXPECT_EQ(slurp(dashed), "legacy bytes");
    EXPECT_FALSE(fs::exists(result.converted));
    EXPECT_TRUE(leftovers(out_).empty());
}

TEST_F(FakeConverter, FailuresNameTheirCauseAndLeaveNothing) {
    const std::string copy_package = "cp '" + (dir_ / "package.bin").string() + "' ";
    struct Case {
        std::string body;
        std::string message;
    };
    // Standard error is preferred over standard output and is trimmed; with neither, the text is
    // generic. A wrong output name, a symbolic link in place of the output, and an empty file all
    // count as failures. 600 bytes of standard error are cut to 500 in the message.
    const std::vector<Case> cases = {
        {"echo '  boom on stderr  ' >&2; echo out; exit 3", "Compatibility conversion failed: boom on stderr"},
        {"echo 'only stdout'; exit 1", "Compatibility conversion failed: only stdout"},
        {"exit 0", "Compatibility conversion failed: conversion failed"},
        // Q3 Plan.xls must give Q3 Plan.xlsx; another name counts as failed.
        {copy_package + "\"$OUT/other.xlsx\"; echo 'wrote other.xlsx' >&2", "Compatibility conversion failed: wrote other.xlsx"},
        {"ln -s '" + (dir_ / "package.bin").string() + "' \"$OUT/$STEM.xlsx\"", "Compatibility conversion failed: conversion failed"},
        {": > \"$OUT/$STEM.xlsx\"", "Converted document is empty or exceeds the safety limit."},
        {"head -c 600 /dev/zero | tr '\\0' x >&2; exit 1", "Compatibility conversion failed: " + std::string(500, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.body), c.message) << c.body;
        // Cleanup is checked after every failure, not only at the end.
        EXPECT_TRUE(leftovers(out_).empty()) << c.body;
    }
    EXPECT_EQ(slurp(source_), "legacy bytes");
}

// /proc/<pid>/stat's state, or 'gone'.
char process_state(const std::string& pid) {
    // The command name in parentheses may itself contain spaces or ')', so the last ')' is used
    // and the state letter is two characters after it. A text without ')', or too short to hold
    // the state, reads as 'X'.
    const std::string stat = slurp("/proc/" + pid + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 'X' : stat[close + 2];
}

TEST_F(FakeConverter, TimeOutKillsTheWholeProcessTree) {
    // Like Debian's soffice script: a launcher whose helper does the work.
    const fs::path pid_file = dir_ / "helper.pid";
    // The launcher starts a 60-second helper in the background, records its pid, and waits. With a
    // 1.5 s limit, only killing the whole tree ends the helper early.
    const std::string message = failure("sleep 60 & echo $! > '" + pid_file.string() + "'\nwait", std::chrono::milliseconds(1500));
    EXPECT_EQ(message, "Compatibility conversion timed out safely.");
    EXPECT_TRUE(leftovers(out_).empty());
    const std::string pid = slurp(pid_file).substr(0, slurp(pid_file).find('\n'));
    ASSERT_FALSE(pid.empty());
    // The kill is delivered at once; wait (bounded) for the kernel to finish it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char state = process_state(pid);
    // Polls with yield for up to 10 s. A zombie ('Z') has already stopped running, so it counts as
    // ended.
    while (state != 'X' && state != 'Z' && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        state = process_state(pid);
    }
    EXPECT_TRUE(state == 'X' || state == 'Z') << "helper " << pid << " still in state " << state;
}

// Ids of the live (not zombie) processes in process group `group`.
std::vector<std::string> live_members(const std::string& group) {
    std::vector<std::string> found;
    std::error_code error;
    // Passing an error_code makes an error from /proc end the scan instead of throwing, since
    // processes appear and vanish during the walk.
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string pid = entry->path().filename().string();
        // Only all-digit names under /proc are process directories.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(entry->path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the last ')' come the state, the parent id and the process group, read here as the
        // first three fields. The group is compared as text.
        std::istringstream fields(stat.substr(close + 2));
        char state = 'X';
        std::string parent;
        std::string pgrp;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') found.push_back(pid);
    }
    return found;
}

// Waits (bounded) for a condition another process or thread makes true.
template <typename Condition>
bool eventually(Condition condition) {
    // The deadline is fixed on entry. The condition is polled with yield, and false is returned
    // once 10 s pass with it still false.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(FakeConverter, CancelEndsTheProcessGroupAndRemovesTheFolders) {
    // The launcher and its helper both wait; the marker says both are running.
    const fs::path group_file = dir_ / "group.pid";
    const fs::path started = dir_ / "started";
    // $$ is the launcher's own pid, which the test uses as the group id, so the conversion must
    // start the launcher as leader of its own process group. The marker is written only after the
    // helper has been started.
    ScopedEnv soffice("KESTROVA_SOFFICE", script("echo $$ > '" + group_file.string() + "'\nsleep 60 &\n: > '" +
                                                 started.string() + "'\nwait")
                                              .string());
    CancelToken token;
    std::string message;
    std::string kind;
    // Cancels and joins on the way out, even when a check below throws.
    std::jthread worker([&] {
        try {
            // A cancel that is not honoured ends in the time limit's message instead.
            convert_with_libreoffice(source_, "Sheets", out_, std::chrono::seconds(30), {&token});
        } catch (const CompatibilityError& e) {
            message = e.what();
            kind = std::string(e.kind());
        }
    });
    // It is declared after worker, so it is destroyed first. The token is therefore cancelled
    // before the jthread destructor joins, and a failing assertion cannot leave the test waiting
    // out the 30 s limit.
    struct CancelOnExit {
        CancelToken& token;
        ~CancelOnExit() { token.cancel(); }
    } cancel_on_exit{token};
    const bool running = eventually([&] { return fs::exists(started); });
    EXPECT_TRUE(running);
    // The two entries present during the run are its output folder and its profile folder.
    EXPECT_EQ(leftovers(out_).size(), 2u) << "the run's output and profile folders";
    const std::string group = slurp(group_file).substr(0, slurp(group_file).find('\n'));
    // Counts the live processes in the launcher's group, which should be the launcher and its
    // sleep.
    EXPECT_EQ(live_members(group).size(), 2u) << "the launcher and its helper";
    token.cancel();
    // Joining here ensures message and kind are written before they are read; the later destructor
    // finds the thread no longer joinable and does nothing.
    worker.join();
    EXPECT_EQ(message, "The conversion was cancelled.");
    EXPECT_EQ(kind, "ConversionCancelledError");
    EXPECT_TRUE(leftovers(out_).empty());
    ASSERT_FALSE(group.empty());
    // The kill is delivered at once; wait (bounded) for the kernel to finish it.
    EXPECT_TRUE(eventually([&] { return live_members(group).empty(); })) << live_members(group).size() << " left";

    // Cancelled before the start: nothing runs and nothing is left.
    fs::remove(group_file);
    // The token is still cancelled, so this call must refuse before launching anything. group_file
    // was removed so that any script run would show by recreating it.
    const std::string early = kestrova::test::error_of<ConversionCancelledError>(
        [&] { convert_with_libreoffice(source_, "Sheets", out_, std::chrono::seconds(30), {&token}); });
    EXPECT_EQ(early, "The conversion was cancelled.");
    EXPECT_FALSE(fs::exists(group_file));
    EXPECT_TRUE(leftovers(out_).empty());
}

TEST_F(FakeConverter, ModuleSourceAndOutputRootChecks) {
    ScopedEnv soffice("KESTROVA_SOFFICE", script("exit 0").string());
    try {
        // "Draw" is not a known module, and this raises std::invalid_argument rather than a
        // CompatibilityError.
        convert_with_libreoffice(source_, "Draw");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown compatibility target module.");
    }
    // Returns the CompatibilityError message, or an empty string if the call went through.
    const auto refusal = [&](const fs::path& source, const std::optional<fs::path>& out) -> std::string {
        try {
            convert_with_libreoffice(source, "Writer", out);
            return "";
        } catch (const CompatibilityError& e) {
            return e.what();
        }
    };
    // A directory is refused as a source.
    EXPECT_EQ(refusal(dir_, out_), "Compatibility source must be a regular local file.");
    // A missing source raises std::system_error rather than a CompatibilityError.
    EXPECT_THROW(convert_with_libreoffice(dir_ / "missing.doc", "Writer", out_), std::system_error);
    fs::create_directory(dir_ / "real");
    fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
    EXPECT_EQ(refusal(source_, dir_ / "linked"), "Compatibility output root cannot be a symbolic link.");
    // A missing output root is created with its parents.
    EXPECT_EQ(refusal(source_, dir_ / "a" / "b"), "Compatibility conversion failed: conversion failed");
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
    // A root that cannot be made is the suite's own file-system error, not the library's text.
    try {
        // source_ is a regular file, so no directory can be created beneath it.
        convert_with_libreoffice(source_, "Writer", source_ / "below-a-file");
        FAIL();
    } catch (const FileSystemError& e) {
        EXPECT_EQ(std::string(e.what()), "Compatibility output root cannot be created: " + (source_ / "below-a-file").string());
    }
}

TEST_F(FakeConverter, FindingLibreOffice) {
    const fs::path bin = dir_ / "bin";
    fs::create_directory(bin);
    {
        // PATH holds only the empty bin folder and KESTROVA_SOFFICE names a file that does not
        // exist, so no converter can be found.
        ScopedEnv path("PATH", bin.string());
        ScopedEnv soffice("KESTROVA_SOFFICE", (dir_ / "missing-soffice").string());
        EXPECT_EQ(find_libreoffice(), std::nullopt);
        try {
            convert_with_libreoffice(source_, "Writer");
            FAIL();
        } catch (const CompatibilityError& e) {
            EXPECT_STREQ(e.what(),
                         "This document needs the Kestrova compatibility engine. Install LibreOffice (or set "
                         "KESTROVA_SOFFICE to soffice) and try again.");
        }
        // A missing KESTROVA_SOFFICE falls through to the search path, where soffice wins over libreoffice.
        std::ofstream(bin / "libreoffice") << "#!/bin/sh\n";
        fs::permissions(bin / "libreoffice", fs::perms::owner_all);
        EXPECT_EQ(find_libreoffice(), bin / "libreoffice");
        std::ofstream(bin / "soffice") << "#!/bin/sh\n";
        fs::permissions(bin / "soffice", fs::perms::owner_all);
        // With both names in the same folder, soffice is returned.
        EXPECT_EQ(find_libreoffice(), bin / "soffice");
    }
    // script() creates fake-soffice, the target of the link made next. This outer setting is
    // overridden by `linked` and restored after it.
    ScopedEnv soffice("KESTROVA_SOFFICE", script("exit 0").string());
    fs::create_symlink(dir_ / "fake-soffice", dir_ / "soffice-link");
    ScopedEnv linked("KESTROVA_SOFFICE", (dir_ / "soffice-link").string());
    EXPECT_EQ(find_libreoffice(), dir_ / "fake-soffice") << "the fully resolved file";
}

TEST(StaleSweep, RemovesOnlyOldPrefixedEntriesNeverThroughLinks) {
    const kestrova::test::TempDir temp;
    const fs::path& dir = temp.path();
    // Backdates a path's modification time by the given amount.
    const auto age = [](const fs::path& path, std::chrono::seconds seconds) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - seconds);
    };
    fs::create_directories(dir / "kestrova_compat_old" / "inner");
    std::ofstream(dir / "kestrova_compat_old" / "inner" / "f") << "x";
    // This is aged after inner is created, because creating inner updates this folder's
    // modification time. Writing f only touches inner.
    age(dir / "kestrova_compat_old", std::chrono::hours(25));
    fs::create_directory(dir / "kestrova_lo_profile_old");
    age(dir / "kestrova_lo_profile_old", std::chrono::hours(25));
    std::ofstream(dir / "kestrova_compat_file") << "x";
    age(dir / "kestrova_compat_file", std::chrono::hours(30));
    fs::create_directory(dir / "kestrova_compat_young");
    age(dir / "kestrova_compat_young", std::chrono::minutes(30));
    fs::create_directory(dir / "other_old");
    age(dir / "other_old", std::chrono::hours(48));
    fs::create_directory(dir / "target");
    std::ofstream(dir / "target" / "keep") << "x";
    // A prefixed symbolic link to a folder holding a file: the sweep must neither remove the link
    // nor reach through it.
    fs::create_directory_symlink(dir / "target", dir / "kestrova_compat_link");

    // older_than 60 s still keeps everything younger than one hour.
    EXPECT_EQ(cleanup_stale_conversion_roots(dir, 60), 3u);
    // The three removals are the old prefixed folder with its contents, the old profile folder and
    // the old prefixed file. other_old is old but lacks a prefix.
    EXPECT_FALSE(fs::exists(dir / "kestrova_compat_old"));
    EXPECT_FALSE(fs::exists(dir / "kestrova_lo_profile_old"));
    EXPECT_FALSE(fs::exists(dir / "kestrova_compat_file"));
    EXPECT_TRUE(fs::exists(dir / "kestrova_compat_young"));
    EXPECT_TRUE(fs::exists(dir / "other_old"));
    EXPECT_TRUE(fs::is_symlink(dir / "kestrova_compat_link"));
    EXPECT_TRUE(fs::exists(dir / "target" / "keep"));
    // The default keeps a day: the young folder aged two hours stays.
    age(dir / "kestrova_compat_young", std::chrono::hours(2));
    EXPECT_EQ(cleanup_stale_conversion_roots(dir), 0u);
    // A missing root and a root that is itself a symbolic link both give 0 without throwing.
    EXPECT_EQ(cleanup_stale_conversion_roots(dir / "missing"), 0u);
    EXPECT_EQ(cleanup_stale_conversion_roots(dir / "kestrova_compat_link"), 0u);
}

// --- real LibreOffice ---------------------------------------------------------------

const std::string FODT = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:h text:outline-level="1">Quarterly report</text:h><text:p>Body with a tab<text:tab/>here</text:p><text:p/></office:text></office:body></office:document>
)";
// Together with FODT and FODP, these flat ODF sources give: a heading, a paragraph with a tab
// element and an empty paragraph; one numeric and one string cell in a sheet named Plan; and one
// slide with a text frame.
const std::string FODS = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Plan"><table:table-row><table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Q3</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>
)";
const std::string FODP = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation><draw:page draw:name="One"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="10cm" svg:height="3cm"><draw:text-box><text:p>Slide title</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body></office:document>
)";

// Foreign files made by LibreOffice itself from small flat ODF files, once
// for all tests (each LibreOffice start takes seconds).
class RealLibreOffice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The path is kept behind a static pointer because the suite set-up and tear-down are
        // static. The pointer is deleted in teardown after its tree is removed.
        dir_ = new fs::path(fs::canonical(platform::create_private_temp_dir(platform::temp_root(), "kestrova-lo-")));
        std::ofstream(*dir_ / "Report.fodt") << FODT;
        std::ofstream(*dir_ / "Q3 Plan.fods") << FODS;
        std::ofstream(*dir_ / "Deck.fodp") << FODP;
        const auto soffice = find_libreoffice();
        // Without LibreOffice only the flat files exist, and the tests then stop at their own
        // assertions with a message.
        if (!soffice) return;
        // The profile lives inside dir_, so it is removed along with dir_.
        const std::string profile = "-env:UserInstallation=file://" + (*dir_ / "profile").string();
        const std::vector<std::pair<std::string, std::string>> jobs = {
            {"odt", "Report.fodt"}, {"doc", "Report.fodt"}, {"ods", "Q3 Plan.fods"},
            {"xls", "Q3 Plan.fods"}, {"odp", "Deck.fodp"},  {"ppt", "Deck.fodp"}};
        for (const auto& [format, file] : jobs) {
            // run_process results are not checked here; any output that was not made shows up as
            // the is_regular_file assertion in the test.
            platform::run_process(*soffice,
                                  {"--headless", "--norestore", profile, "--convert-to", format, "--outdir",
                                   dir_->string(), (*dir_ / file).string()},
                                  {{"SAL_DISABLE_CRASHREPORT", "1"}}, std::chrono::seconds(120));
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static fs::path* dir_;
};

// The static member needs this definition; it stays null until SetUpTestSuite runs.
fs::path* RealLibreOffice::dir_ = nullptr;

TEST_F(RealLibreOffice, ConvertsForeignFilesIntoPackagesThatPassThePreflight) {
    ASSERT_TRUE(find_libreoffice()) << "scripts/setup installs LibreOffice";
    const fs::path out = *dir_ / "runs";
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Report.odt", "Writer", "docx"}, {"Report.doc", "Writer", "docx"}, {"Q3 Plan.ods", "Sheets", "xlsx"},
        {"Q3 Plan.xls", "Sheets", "xlsx"}, {"Deck.odp", "Slides", "pptx"}, {"Deck.ppt", "Slides", "pptx"}};
    // Each LibreOffice-made file is converted back to its OOXML kind under one shared output root.
    // The converted name must keep the source stem, the payload must pass the preflight with more
    // than one relationship file, and no run folder may remain.
    for (const auto& [file, module, kind] : cases) {
        ASSERT_TRUE(fs::is_regular_file(*dir_ / file)) << file << " was not made by LibreOffice";
        const ConversionResult result = convert_with_libreoffice(*dir_ / file, module, out);
        EXPECT_EQ(result.converted.filename(), fs::path(file).stem().string() + "." + kind);
        const PreparedOOXML prepared = prepare_ooxml(result.payload, kind);
        EXPECT_GT(prepared.report().relationship_files, 1u) << file;
        EXPECT_TRUE(leftovers(out).empty()) << file;
    }
}

TEST_F(RealLibreOffice, OdtFallbackReadsLibreOfficeOutput) {
    ASSERT_TRUE(fs::is_regular_file(*dir_ / "Report.odt"));
    // The heading and the paragraph become lines, the tab element becomes '\t', and the trailing
    // empty paragraph adds nothing.
    EXPECT_EQ(extract_odt_text(*dir_ / "Report.odt"), "Quarterly report\nBody with a tab\there");
}

}  // namespace
