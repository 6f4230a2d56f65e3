// The shell's commands that hand a folder or a file to the desktop: the data
// folder and the README, with a recorder in place of the desktop's handler.

#include <QPushButton>

#include "app/shell_hooks.h"
#include "shell_fixture.h"
#include "support/recording_opener.h"

namespace kestrova_test {
namespace {

// The data-root override changes after the window is built, and the command still creates and
// hands over the new nested folder. The recorder prefixes each folder it is given with "folder:".
TEST_F(ShellTest, OpenDataFolderCreatesTheProfileFolderAndHandsItToTheDesktop) {
    start();
    kestrova::test::RecordingOpener opener;
    const fs::path profile = root_ / "profile" / "nested";
    kestrova::set_data_root_override(profile);
    menu_action(QStringLiteral("File"), QStringLiteral("Open Data Folder"))->trigger();
    EXPECT_TRUE(fs::is_directory(profile));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"folder:" + profile.string()});
    EXPECT_TRUE(shown.empty());
}

// The Help menu entry and the sidebar Help button each hand the README to the desktop, so it is
// recorded twice. A missing file and a folder are each reported as not found. The opener's count
// staying at 2 shows neither reached the desktop.
TEST_F(ShellTest, OpenReadmeHandsTheFileToTheDesktopOrSaysItIsMissing) {
    KestrovaApp& shell = start();
    kestrova::test::RecordingOpener opener;
    const fs::path readme = kestrova::resource_path("README.md");
    ASSERT_TRUE(fs::is_regular_file(readme));
    menu_action(QStringLiteral("Help"), QStringLiteral("Open README"))->trigger();
    for (QPushButton* button : shell.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("?   Help")) button->click();
    }
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"file:" + readme.string(), "file:" + readme.string()}));
    EXPECT_TRUE(shown.empty());

    for (const fs::path& missing : {docs() / "README.md", fs::path(docs())}) {
        shown.clear();
        kestrova::open_readme(shell, missing);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Suite"));
        EXPECT_EQ(shown[0].text, QStringLiteral("README.md was not found."));
    }
    EXPECT_EQ(opener.opened.size(), 2u);
}

}  // namespace
}  // namespace kestrova_test
