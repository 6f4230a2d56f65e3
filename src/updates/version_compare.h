#pragma once
// Release versions: the grammar and its total ordering.

#include <array>
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "updates/errors.h"

namespace kestrova {

// An immutable version: four numbers and the pre-release identifiers. The
// numbers are kept as their digits (no leading zeros), so any length compares
// correctly. Build metadata is accepted and dropped.
class Version {
public:
    // Throws VersionError.
    static Version parse(std::string_view value);

    const std::array<std::string, 4>& core() const { return core_; }
    const std::vector<std::string>& prerelease() const { return prerelease_; }

    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }

private:
    std::array<std::string, 4> core_{"0", "0", "0", "0"};
    std::vector<std::string> prerelease_;
};

// -1, 0 or 1: left older than, equal to or newer than right. Throws VersionError.
int compare_versions(std::string_view left, std::string_view right);
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace kestrova
