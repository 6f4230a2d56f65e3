// parse_manifest on arbitrary bytes: only its own error kinds may come out,
// and an accepted manifest keeps every rule it was checked against.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data_boundary/errors.h"
#include "updates/update_manifest.h"
#include "updates/version_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    try {
        const UpdateManifest m = parse_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
        Version::parse(m.latest_version);
        if (!m.release_url && !m.download_url) std::abort();
        for (const auto& url : {m.release_url, m.download_url}) {
            if (url && !url->starts_with("https://" + OFFICIAL_HOST + "/")) std::abort();
            if (url && official_https(url, "url") != url) std::abort();  // normalising is idempotent
        }
        if (m.sha256 && m.sha256->size() != 64) std::abort();
    } catch (const ManifestError&) {
    } catch (const DuplicateKeyError&) {
    }
    return 0;
}
