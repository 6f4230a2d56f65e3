#pragma once
// Handing a folder, a file or a web address to the desktop's own handler (the
// file manager, the program registered for the file's type, the browser).
// The suite reaches it only through desktop_opener(), so tests put a recorder
// in its place and nothing is launched.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::platform {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual void open_folder(const std::filesystem::path& folder) = 0;
    virtual void open_file(const std::filesystem::path& file) = 0;
    // Only http and https addresses (is_web_address); others are refused
    // with std::invalid_argument.
    virtual void open_address(const std::string& address) = 0;
};

// The desktop's handler. Here a file or folder goes as its file URI, and
// every target to "xdg-open", started detached in a session of its own, so
// that the handler lives on after the suite and never waits on it. Throws
// std::runtime_error when no handler program is installed, std::system_error
// when it cannot be started.
DesktopOpener& system_desktop_opener();

// The opener in use: the system's unless a ScopedDesktopOpener replaced it.
DesktopOpener& desktop_opener();

// Puts opener in use for its lifetime and then restores the previous one.
class ScopedDesktopOpener {
public:
    explicit ScopedDesktopOpener(DesktopOpener& opener);
    ~ScopedDesktopOpener();
    ScopedDesktopOpener(const ScopedDesktopOpener&) = delete;
    ScopedDesktopOpener& operator=(const ScopedDesktopOpener&) = delete;

private:
    DesktopOpener* previous_;
};

// "file://" and the absolute form of path, each byte outside the unreserved
// characters and "/" percent-encoded (so blanks, "#", "?" and "%" in a name
// survive the trip).
std::string file_uri(const std::filesystem::path& path);

// True for an address with the scheme http or https (either case) and a
// host, without blanks or control characters.
bool is_web_address(std::string_view address);

}  // namespace kestrova::platform
