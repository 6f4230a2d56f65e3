// kestrova-convert --check, run as a separate process the way scripts use it.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;

class ConvertCheck : public kestrova_tools_test::ToolTest {};

// Each case writes its bytes under its name and checks them. stderr is compared by prefix because
// the bad.json message goes on with the parser's detail. Extension case does not matter, since
// upper.JSON passes, and NaN is accepted as a value.
TEST_F(ConvertCheck, ReportsOkOrTheErrorKind) {
    struct Case {
        std::string name;
        std::string bytes;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"good.json", R"({"a": [1, 2.5, NaN, "é"]})", 0, "ok\n", ""},
        {"upper.JSON", "[]", 0, "ok\n", ""},
        {"dup.json", R"({"a": 1, "a": 1})", 1, "", "DuplicateKeyError: Duplicate JSON key: 'a'\n"},
        {"bad.json", "{", 1, "", "DataCorruptionError: Invalid JSON data: "},
        {"latin1.json", "\"\xE9\"", 1, "", "DataCorruptionError: JSON data is not valid UTF-8.\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run("--check " + q(write(c.name, c.bytes)));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_TRUE(r.err.starts_with(c.err)) << c.name << ": " << r.err;
    }
    // The missing file is never written, and the message names it by its file name only, not by
    // the full path passed in.
    const ToolRun missing = run("--check " + q(dir_ / "missing.json"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "DataCorruptionError: Could not inspect missing.json: No such file or directory\n");
}

// Every form here exits 2, with nothing on stdout and a message on stderr: no arguments, --check
// with no file or with an extra one, an unknown option, an unsupported extension, and --help or
// --version followed by arguments. The short -h is rejected too.
TEST_F(ConvertCheck, UsageErrorsExitTwo) {
    const fs::path file = write("a.json", "{}");
    for (const std::string& args : {std::string(), std::string("--check"), "--convert " + q(file),
                                    "--check " + q(file) + " extra", "--check " + q(write("a.xyz", "{}")),
                                    std::string("--help extra"), "--version " + q(file), std::string("-h")}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

// Unlike usage errors, help and version print to stdout, exit 0 and leave stderr empty.
TEST_F(ConvertCheck, HelpAndVersionGoToStandardOutputWithExitZero) {
    const ToolRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kestrova-convert --check FILE\n")) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const ToolRun version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestrova-convert 0.8.0\n");
    EXPECT_EQ(version.err, "");
}

}  // namespace
