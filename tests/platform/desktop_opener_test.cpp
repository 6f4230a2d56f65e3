// The desktop opener: the recorder in its place, file addresses, web
// addresses, and the system opener starting a stand-in handler.

#include "platform/desktop_opener.h"
#include "platform/platform.h"
#include "support/recording_opener.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace platform = kestrova::platform;

// Sets PATH for one test and puts the old one back.
class PathOverride {
public:
    // platform::env returns nullopt for an unset PATH, unlike an empty one. The destructor uses
    // that to unset PATH again rather than leave it empty.
    explicit PathOverride(const std::string& value) : old_(platform::env("PATH")) { ::setenv("PATH", value.c_str(), 1); }
    ~PathOverride() {
        if (old_) {
            ::setenv("PATH", old_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    std::optional<std::string> old_;
};

TEST(DesktopOpener, RecorderTakesThePlaceOfTheSystemOpenerWhileItLives) {
    // With no recorder alive, desktop_opener is the system opener.
    platform::DesktopOpener* system = &platform::system_desktop_opener();
    EXPECT_EQ(&platform::desktop_opener(), system);
    {
        // The recorder installs itself for as long as it lives. It records each call as
        // "kind:target" in call order, and the system opener comes back once it is destroyed.
        kestrova::test::RecordingOpener recorder;
        EXPECT_EQ(&platform::desktop_opener(), &recorder);
        platform::desktop_opener().open_folder("/profile");
        platform::desktop_opener().open_file("/profile/README.md");
        platform::desktop_opener().open_address("https://kestrova.example/release");
        EXPECT_EQ(recorder.opened, (std::vector<std::string>{"folder:/profile", "file:/profile/README.md",
                                                             "address:https://kestrova.example/release"}));
    }
    EXPECT_EQ(&platform::desktop_opener(), system);
}

TEST(DesktopOpener, FileAddressesEncodeEverythingButPlainCharacters) {
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/home/ada/Kestrova", "file:///home/ada/Kestrova"},
        {"/home/ada/My Notes/a#b?c%d.md", "file:///home/ada/My%20Notes/a%23b%3Fc%25d.md"},
        {"/tmp/\xC3\xA9t\xC3\xA9.kdoc", "file:///tmp/%C3%A9t%C3%A9.kdoc"},
        {"/tmp/./x/../<b>y</b>.kdoc", "file:///tmp/%3Cb%3Ey%3C/b%3E.kdoc"},
        {"/tmp/a-b_c~d.e", "file:///tmp/a-b_c~d.e"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::file_uri(c.path), c.uri) << c.path;
    // A relative path is made absolute against the current directory first.
    EXPECT_EQ(platform::file_uri("relative.txt"), platform::file_uri(fs::current_path() / "relative.txt"));
}

TEST(DesktopOpener, OnlyHttpAndHttpsAddressesCountAsWebAddresses) {
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"https://kestrova.example/release/0.9.0", true},
        {"HTTP://kestrova.example", true},
        {"http://127.0.0.1:8080/x?y=1#z", true},
        {"https://", false},
        {"https:///path", false},
        {"ftp://kestrova.example", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-https://kestrova.example", false},
        {"https://kestrova.example/a b", false},
        {"https://kestrova.example/\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::is_web_address(c.address), c.web) << c.address;
}

TEST(DesktopOpener, SystemOpenerRefusesOtherAddressesAndAMissingHandler) {
    kestrova::test::TempDir empty;
    // PATH names an empty folder, so no desktop handler can be found.
    PathOverride path(empty.path().string());
    // A non-web address is refused with invalid_argument. A file with no handler on PATH fails
    // with runtime_error.
    EXPECT_THROW(platform::system_desktop_opener().open_address("file:///etc/passwd"), std::invalid_argument);
    EXPECT_THROW(platform::system_desktop_opener().open_file(empty / "a.txt"), std::runtime_error);
}

TEST(DesktopOpener, SystemOpenerHandsTheTargetToTheDesktopHandler) {
    kestrova::test::TempDir dir;
    const fs::path fifo = dir / "said";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A stand-in handler that tells the test what it was given.
    const fs::path handler = dir / "xdg-open";
    kestrova::test::put_file(handler, "#!/bin/sh\nprintf '%s' \"$1\" > '" + fifo.string() + "'\n");
    ASSERT_EQ(::chmod(handler.c_str(), 0700), 0);
    PathOverride path(dir.path().string());

    // The read end is opened non-blocking before the handler starts, because a blocking open would
    // wait for a writer.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    platform::system_desktop_opener().open_folder(dir / "My Folder");
    std::string said;
    // Waits for the handler's words or its end, not for a time.
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 30000), 1) << "the handler never wrote";
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read of 0 bytes means the handler closed its end, so everything it wrote has arrived.
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The folder reaches the handler as a file address, with its space encoded.
    EXPECT_EQ(said, platform::file_uri(dir / "My Folder"));
}

}  // namespace
