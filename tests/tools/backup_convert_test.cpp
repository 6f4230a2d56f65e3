// kestrova-convert --check on profile backups.

#include <gtest/gtest.h>

#include "support/zip_builder.h"
#include "data_boundary/sha256.h"
#include "support/tool_fixture.h"

namespace {

using kestrova_tools_test::ToolRun;
using kestrova::test::build_zip;

class BackupConvert : public kestrova_tools_test::ToolTest {};

// Wraps the rows in the manifest object that the good and changed archives carry, with the keys in
// sorted order: files, product, schema.
std::string manifest(const std::string& rows) {
    return R"({"files":[)" + rows + R"(],"product":"kestrova-suite","schema":1})";
}

// Each manifest row binds a path to the SHA-256 hex digest and the byte count of its data, so
// member bytes that differ from the row count as changed.
std::string row(const std::string& path, const std::string& data) {
    return R"({"path":")" + path + R"(","sha256":")" + kestrova::sha256_hex(data) + R"(","size":)" +
           std::to_string(data.size()) + "}";
}

TEST_F(BackupConvert, CheckPrintsCountsOrTheRefusal) {
    const std::string settings = R"({"theme":"dark"})";
    const std::string notes = "[]";
    const std::string list = manifest(row("profile/notes.json", notes) + "," + row("profile/settings.json", settings));
    // good.kbackup holds three members yet reports two files, because the manifest is not counted
    // as a file, though its bytes are in the total. In changed.zip, settings.json holds {} instead
    // of the digested theme, so only that path is changed. The legacy archive counts its one
    // member, the 2 bytes of [].
    expect_checks({
        {"good.kbackup",
         build_zip({{"profile/settings.json", settings}, {"profile/notes.json", notes}, {"KESTROVA_BACKUP_MANIFEST.json", list}}),
         0, "2 files, " + std::to_string(settings.size() + notes.size() + list.size()) + " bytes\n", ""},
        {"Legacy.ZIP", build_zip({{"profile/notes.json", notes}}), 0,
         "1 file, 2 bytes (legacy archive without a manifest)\n", ""},
        {"changed.zip",
         build_zip({{"profile/settings.json", "{}"}, {"profile/notes.json", notes}, {"KESTROVA_BACKUP_MANIFEST.json", list}}),
         1, "",
         "BackupIntegrityError: backup manifest identity mismatch; missing=[], extra=[], "
         "changed=['profile/settings.json']\n"},
        {"evil.kbackup", build_zip({{"profile/../settings.json", "{}"}}), 1, "",
         "BackupIntegrityError: unsafe backup member path: 'profile/../settings.json'\n"},
        {"text.zip", "no archive here", 1, "", "BackupIntegrityError: backup artifact is not a regular ZIP archive\n"},
    });
}

}  // namespace
