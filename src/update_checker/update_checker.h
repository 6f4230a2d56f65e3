#pragma once
// What the shell uses of update checking, in one include: the result codes,
// the check and its worker, the switch, the manifest and version types.

#include "updates/update_checker.h"   // IWYU pragma: export
#include "updates/update_manifest.h"  // IWYU pragma: export
#include "updates/version_compare.h"  // IWYU pragma: export

namespace kestrova::update_checker {

using kestrova::CHECK_FAILED;
using kestrova::check_async;
using kestrova::check_for_updates;
using kestrova::compare_versions;
using kestrova::INTERVAL;
using kestrova::is_enabled;
using kestrova::is_newer;
using kestrova::MANIFEST_URL;
using kestrova::ManifestError;
using kestrova::parse_manifest;
using kestrova::set_enabled;
using kestrova::UP_TO_DATE;
using kestrova::UPDATE_AVAILABLE;
using kestrova::UpdateManifest;
using kestrova::UpdateResult;
using kestrova::Version;
using kestrova::VersionError;

}  // namespace kestrova::update_checker
