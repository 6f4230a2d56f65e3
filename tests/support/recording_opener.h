#pragma once
// A desktop opener that only records what it was asked to open; while a
// test holds one, nothing is launched.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop_opener.h"

namespace kestrova::test {

class RecordingOpener : public kestrova::platform::DesktopOpener {
public:
    // Each call as "folder:PATH", "file:PATH" or "address:ADDRESS".
    std::vector<std::string> opened;

    void open_folder(const std::filesystem::path& folder) override { opened.push_back("folder:" + folder.string()); }
    void open_file(const std::filesystem::path& file) override { opened.push_back("file:" + file.string()); }
    void open_address(const std::string& address) override { opened.push_back("address:" + address); }

private:
    kestrova::platform::ScopedDesktopOpener in_use_{*this};
};

}  // namespace kestrova::test
