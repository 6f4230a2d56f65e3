// The window's data files come from the data folder staged in the build
// tree, found from the running program's location as an installed tree's are.

#include <gtest/gtest.h>

#include <QIcon>

#include <filesystem>

#include "app/kestrova_app.h"
#include "app/resources.h"
#include "platform/handover.h"
#include "support/qt_environment.h"

namespace {

namespace fs = std::filesystem;

TEST(Resources, ReadmeAndWindowIconComeFromTheBuildTreesDataFolder) {
    const fs::path readme = kestrova::resource_path("README.md");
    ASSERT_TRUE(fs::is_regular_file(readme)) << readme;
    const fs::path share = readme.parent_path().parent_path();
    EXPECT_EQ(readme.parent_path().filename(), "kestrova-suite");
    EXPECT_EQ(share.filename(), "share");
    EXPECT_TRUE(fs::is_regular_file(share.parent_path() / "CMakeCache.txt")) << "the build tree's own copy";
    // The program sits inside that build tree.
    const fs::path program = kestrova::platform::executable_path();
    EXPECT_TRUE(program.string().starts_with(share.parent_path().string() + "/")) << program;

    const QIcon icon = kestrova::suite_window_icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
}

}  // namespace
