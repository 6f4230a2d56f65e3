// Version parsing and ordering: three versions from the input; the ordering
// must be antisymmetric and transitive, and agree with compare_versions.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "updates/version_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Version> versions;
    std::vector<std::string> texts;
    std::size_t start = 0;
    // Up to three lines are read; for "1.0\n2.0" (7 bytes) the second find gives npos, clamped to
    // 7, then start becomes 8 and the loop stops.
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string part(text.substr(start, end - start));
        start = end + 1;
        try {
            versions.push_back(Version::parse(part));
            // The text is kept only after a successful parse, so texts[i] always pairs with
            // versions[i]; refused lines leave fewer than three.
            texts.push_back(part);
        } catch (const VersionError&) {
        }
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Each version must compare equal to itself.
        if ((versions[i] <=> versions[i]) != 0) std::abort();
        for (std::size_t j = 0; j < versions.size(); ++j) {
            const auto ij = versions[i] <=> versions[j];
            const auto ji = versions[j] <=> versions[i];
            // Antisymmetry: i below j exactly when j is above i, and equality holds both ways.
            if ((ij < 0) != (ji > 0) || (ij == 0) != (ji == 0)) std::abort();
            const int c = compare_versions(texts[i], texts[j]);
            // compare_versions on the raw texts must give -1, 0 or 1 with the sign of the
            // ordering.
            if (c != (ij < 0 ? -1 : ij > 0 ? 1 : 0)) std::abort();
            for (std::size_t k = 0; k < versions.size(); ++k) {
                // Transitivity over every triple, repeats included: i not above j and j not above
                // k forbid i above k.
                if (ij <= 0 && (versions[j] <=> versions[k]) <= 0 && (versions[i] <=> versions[k]) > 0) std::abort();
            }
        }
    }
    return 0;
}
