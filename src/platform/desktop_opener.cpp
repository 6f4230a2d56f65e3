/*
 * Hands folders, files and web addresses to xdg-open, started through a double fork so it outlives
 * the suite. Files and folders go as percent-encoded file URIs; addresses must first pass
 * is_web_address. desktop_opener() returns the function-local system opener unless current_opener
 * points elsewhere. ScopedDesktopOpener sets that pointer and restores it, so nested scopes unwind
 * in reverse order.
 */
#include "platform/desktop_opener.h"

#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

// The URI unreserved set plus '/', which stays literal as the path separator.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// Starts program with one argument, detached: a first child leads a new
// session and forks the handler, then ends at once, so the handler is
// never a zombie of the suite and no signal to the suite's group reaches it.
void launch_detached(const fs::path& program, const std::string& argument) {
    // Everything the children need is made before fork: after it, only
    // async-signal-safe calls.
    const std::string path = program.string();
    // execv takes char* but does not write through them, so the const_cast only meets its
    // signature; both strings outlive the fork.
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    const pid_t first = ::fork();
    if (first < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (first == 0) {
        ::setsid();
        const pid_t handler = ::fork();
        if (handler == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            // The handler inherits nothing of the suite's open files.
            ::close_range(3, ~0U, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(handler < 0 ? 1 : 0);
    }
    // Only the first child is awaited; it ends right after forking, so this wait is short, and the
    // handler's own exec result is never seen here.
    int status = 0;
    // Retries the wait when a signal interrupts it.
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit status 1 from the first child means its fork of the handler failed; a signal death also
    // counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "The desktop handler could not be started");
    }
}

class SystemDesktopOpener : public DesktopOpener {
public:
    void open_folder(const fs::path& folder) override { launch(file_uri(folder)); }
    void open_file(const fs::path& file) override { launch(file_uri(file)); }
    void open_address(const std::string& address) override {
        // Checked before any process is started, so a refused address launches nothing.
        if (!is_web_address(address)) throw std::invalid_argument("Only web addresses are opened in the browser.");
        launch(address);
    }

private:
    static void launch(const std::string& target) {
        const auto program = find_program("xdg-open");
        if (!program) throw std::runtime_error("No desktop handler (xdg-open) is installed.");
        launch_detached(*program, target);
    }
};

// Null means the system opener is in use.
DesktopOpener* current_opener = nullptr;

}  // namespace

DesktopOpener& system_desktop_opener() {
    static SystemDesktopOpener opener;
    return opener;
}

DesktopOpener& desktop_opener() { return current_opener ? *current_opener : system_desktop_opener(); }

// Keeps the opener that was current so the destructor can put it back.
ScopedDesktopOpener::ScopedDesktopOpener(DesktopOpener& opener) : previous_(current_opener) {
    current_opener = &opener;
}

ScopedDesktopOpener::~ScopedDesktopOpener() { current_opener = previous_; }

std::string file_uri(const fs::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : fs::absolute(path).lexically_normal().string()) {
        if (unreserved(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

bool is_web_address(std::string_view address) {
    for (const unsigned char c : address) {
        // Blanks, control bytes and DEL are refused; bytes of 0x80 and above pass.
        if (c <= 0x20 || c == 0x7f) return false;
    }
    auto starts = [&](std::string_view scheme) {
        if (address.size() < scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i]) return false;
        }
        return true;
    };
    std::size_t host = 0;
    if (starts("https://")) {
        host = 8;
    } else if (starts("http://")) {
        host = 7;
    } else {
        return false;
    }
    return host < address.size() && address[host] != '/' && address[host] != '?' && address[host] != '#';
}

}  // namespace kestrova::platform
