// kestrova-convert's writers give documents the user's ordinary permissions:
// a new file what the umask allows, a replaced file the permissions it had.

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrova_tools_test::ToolRun;

class ConvertPermissions : public kestrova_tools_test::ToolTest {
protected:
    unsigned permissions(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()); }
};

const std::string DECK = R"({"title": "Talk", "slides": [{"title": "Hello", "body": "Line one"}]})";
const std::string DRAWING = R"({"title": "Plan", "width": 320, "height": 240,
  "shapes": [{"shape_id": "r", "kind": "rectangle", "x1": 30, "y1": 20, "x2": 100, "y2": 50}]})";

TEST_F(ConvertPermissions, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirPermissions) {
    const fs::path book = write("book.csv", "a,b\n1,2\n");
    const fs::path deck = write("talk.kdeck", DECK);
    const fs::path drawing = write("plan.kdraw", DRAWING);
    const fs::path text = write("story.txt", "Once upon a time.\n");
    struct Case {
        fs::path in;
        std::string out;  // the extension names the writer
    };
    const std::vector<Case> cases = {
        {book, "out.ksheet"}, {book, "out.xlsx"},  {book, "out.csv"},     {deck, "out.kdeck"},
        {deck, "out.pptx"},   {drawing, "out.svg"}, {drawing, "out.png"}, {text, "out.kdoc"},
        {text, "out.docx"},   {text, "out.txt"},    {text, "out.md"},     {text, "out.html"},
        {text, "out.rtf"},    {text, "out.pdf"},
    };
    const std::string umask = "umask 022;";
    for (const Case& c : cases) {
        const fs::path out = dir_ / c.out;
        const std::string args = q(c.in) + " " + q(out);
        ToolRun r = run(args, umask);
        ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
        EXPECT_EQ(permissions(out), 0644u) << "new " << c.out;

        // A document the user made private stays private, and one shared
        // with the group stays shared, after it is written again.
        for (const unsigned kept : {0600u, 0640u}) {
            write(c.out, "old");
            fs::permissions(out, static_cast<fs::perms>(kept));
            r = run(args, umask);
            ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
            EXPECT_NE(slurp(out), "old") << c.out;
            EXPECT_EQ(permissions(out), kept) << "replaced " << c.out;
        }
        fs::remove(out);
    }
}

}  // namespace
