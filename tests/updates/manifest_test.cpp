// Versions and the update manifest: grammar, ordering, URL rules, every message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_boundary/errors.h"
#include "updates/update_manifest.h"
#include "updates/version_compare.h"
#include "support/error_of.h"

namespace kestrova {
namespace {

using test::error_of;

TEST(Versions, EqualForms) {
    // Each text equals 1.0. Missing components count as zero, a leading v is dropped, build
    // metadata after + is ignored, and surrounding spaces, including a no-break space, are
    // trimmed.
    for (const char* text : {"1.0.0", "1.0.0.0", "v1.0", "1.0+build.7", " 1.0 ", "1.0\u00a0"}) {
        EXPECT_EQ(compare_versions("1.0", text), 0) << text;
    }
    // A fourth component is allowed and counts. Components longer than any integer type still
    // compare exactly.
    EXPECT_EQ(compare_versions("1.0.0.1", "1.0"), 1);
    EXPECT_EQ(compare_versions("99999999999999999999999.0", "99999999999999999999998.9"), 1)
        << "numbers of any length compare exactly";
}

TEST(Versions, OrderingIsTotalOverTheChain) {
    // The chain is in ascending order and every pair is checked both ways. Numeric identifiers
    // sort before text (1 < a), a shorter identifier list sorts first (alpha < alpha.1), and
    // numeric identifiers compare as numbers (2 < 11). rc10 and rc2 compare as text. Any
    // prerelease is below its release.
    const std::vector<std::string> chain = {"1.0.0-1",       "1.0.0-a",     "1.0.0-alpha",  "1.0.0-alpha.1",
                                            "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
                                            "1.0.0-rc.1",    "1.0.0-rc10",  "1.0.0-rc2",    "1.0.0",
                                            "1.0.0.1",       "1.1",         "10.0"};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        for (std::size_t j = 0; j < chain.size(); ++j) {
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(compare_versions(chain[i], chain[j]), expected) << chain[i] << " vs " << chain[j];
        }
    }
    // Uppercase letters have lower character codes than lowercase ones, so RC sorts below alpha.
    EXPECT_EQ(compare_versions("1.0.0-RC", "1.0.0-alpha"), -1) << "text order by character code";
    EXPECT_TRUE(is_newer("0.9.0", "0.8.0"));
    EXPECT_FALSE(is_newer("0.8.0", "0.8.0"));
    // is_newer is strict, and a prerelease of the same version is not newer.
    EXPECT_FALSE(is_newer("0.8.0-rc.1", "0.8.0"));
}

TEST(Versions, MalformedTexts) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The refused forms are leading zeros in the core, an uppercase V, five components, an empty
    // prerelease, build or identifier, an empty text, a non-ASCII digit and an inner space. A
    // numeric prerelease identifier with a leading zero gets its own message, and the length check
    // has its own message at 97 characters.
    const std::vector<Case> cases = {
        {"01.0", "Malformed version: '01.0'"},     {"1.02", "Malformed version: '1.02'"},
        {"V1.0", "Malformed version: 'V1.0'"},     {"1.0.0.0.0", "Malformed version: '1.0.0.0.0'"},
        {"1.0-", "Malformed version: '1.0-'"},     {"1.0+", "Malformed version: '1.0+'"},
        {"1.0-a..b", "Malformed version: '1.0-a..b'"}, {"", "Malformed version: ''"},
        {"1.٣", "Malformed version: '1.٣'"},       {"0.8 beta", "Malformed version: '0.8 beta'"},
        {"1.0.0-01", "Malformed version: numeric prerelease identifier has a leading zero: '01'"},
        {std::string(97, '1'), "Version must be a short string."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of<VersionError>([&] { Version::parse(c.text); }), c.message) << c.text;
    // 96 characters is the longest accepted text. 00x has a letter, so it is alphanumeric and the
    // leading-zero rule does not apply.
    EXPECT_NO_THROW(Version::parse(std::string(96, '1')));
    EXPECT_NO_THROW(Version::parse("1.0.0-0.a-b.00x"));
}

// product and latest_version are valid, and members is pasted before the closing brace, so it must
// begin with a comma.
std::string manifest(const std::string& members) {
    return R"({"product": "kestrova-suite", "latest_version": "0.9.0")" + members + "}";
}

// Appending this valid release_url makes the field under test the only one that can fail.
const std::string RELEASE = R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/0.9")";

// The UTF-8 byte order mark is stripped. The scheme and host are lowercased, port 443 is dropped
// and the query is kept. release_name defaults to a name built from the product and the version,
// sha256 is uppercased, an empty message stays empty, and the unknown extra key is ignored.
TEST(Manifest, AValidManifestIsNormalised) {
    const UpdateManifest m = parse_manifest(
        "\xEF\xBB\xBF" + manifest(R"(, "release_url": "HTTPS://Updates.Kestrova.EXAMPLE:443/apps/kestrova?x=1",)"
                                   R"( "published_at": "2026-01-05T10:00:00Z", "sha256": ")" +
                                   std::string(64, 'a') + R"(", "message": "", "extra": [1])"));
    EXPECT_EQ(m.product, "kestrova-suite");
    EXPECT_EQ(m.latest_version, "0.9.0");
    EXPECT_EQ(m.release_name, "Kestrova Suite 0.9.0");
    EXPECT_EQ(m.release_url, "https://updates.kestrova.example/apps/kestrova?x=1");
    EXPECT_FALSE(m.download_url);
    EXPECT_EQ(m.published_at, "2026-01-05T10:00:00Z");
    EXPECT_EQ(m.sha256, std::string(64, 'A'));
    EXPECT_EQ(m.message, "");
    // Every character a URL may hold as written passes.
    const std::string marks = "/apps/kestrova/a-._~!$&'()*+,;=:@%41%7e?q=[1]/?";
    EXPECT_EQ(parse_manifest(manifest(R"(, "release_url": "https://updates.kestrova.example)" + marks + "\"")).release_url,
              "https://updates.kestrova.example" + marks);
}

TEST(Manifest, RefusalsCarryTheirMessages) {
    const std::string long_name(201, 'n');
    struct Case {
        std::string data;
        std::string message;
    };
    // Userinfo, a non-default port, a fragment, plain http and a foreign host all get this one
    // message.
    const std::string official = "release_url must be a credential-free official Quorvin Works HTTPS URL.";
    // Messages are matched by prefix, so JSON and port errors may carry more text. A non-object
    // reads as a product mismatch. published_at needs a zone, a time and a real date such as not
    // February 30. A path must sit under /apps/kestrova with that exact case, and any dot segment
    // is refused, percent-encoded ones included. Percent escapes need two hex digits.
    const std::vector<Case> cases = {
        {std::string(65537, ' '), "Update manifest exceeds the size limit."},
        {"{", "Invalid JSON data: "},
        {R"({"product": "other-suite", "latest_version": "1.0"})", "Update manifest product mismatch."},
        {"[]", "Update manifest product mismatch."},
        {R"({"product": "kestrova-suite", "latest_version": 1})", "Invalid latest_version."},
        {R"({"product": "kestrova-suite", "latest_version": "1.x"})", "Invalid latest_version."},
        {manifest(R"(, "release_name": "   ")" + RELEASE), "Invalid release_name."},
        {manifest(R"(, "release_name": ")" + long_name + "\"" + RELEASE), "Invalid release_name."},
        {manifest(R"(, "published_at": 5)" + RELEASE), "Invalid published_at."},
        {manifest(R"(, "published_at": "2026-01-05T10:00:00")" + RELEASE), "Invalid published_at timestamp."},
        {manifest(R"(, "published_at": "2026-01-05")" + RELEASE), "Invalid published_at timestamp."},
        {manifest(R"(, "published_at": "2026-02-30T10:00:00Z")" + RELEASE), "Invalid published_at timestamp."},
        {manifest(""), "The update manifest must provide an official release_url or download_url."},
        {manifest(R"(, "release_url": "")"), "The update manifest must provide an official release_url or download_url."},
        {manifest(R"(, "release_url": 7)"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://user@updates.kestrova.example/apps/kestrova")"), official},
        {manifest(R"(, "release_url": "https://updates.kestrova.example:8443/apps/kestrova")"), official},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova#top")"), official},
        {manifest(R"(, "release_url": "http://updates.kestrova.example/apps/kestrova")"), official},
        {manifest(R"(, "release_url": "https://elsewhere.example/apps/kestrova")"), official},
        {manifest(R"(, "release_url": "https://updates.kestrova.example:99999/apps/kestrova")"), "Port out of range 0-65535"},
        {manifest(R"(, "release_url": "https://updates.kestrova.example:x/apps/kestrova")"),
         "Port could not be cast to integer value as 'x'"},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova-beta")"), "Unexpected release_url path."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/Apps/kestrova")"), "Unexpected release_url path."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/../../admin")"),
         "Unexpected release_url path."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/%2e%2E/x")"),
         "Unexpected release_url path."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/.")"), "Unexpected release_url path."},
        // Characters a URL may not hold are refused before any other rule:
        // a parser that drops tabs, line breaks or spaces would make "." and
        // ".." segments of what the path rules saw.
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova\\x")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/.\t./.\t./evil")"),
         "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/.\n./.\r./evil")"),
         "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/. ./evil")"), "Invalid release_url."},
        {manifest(R"(, "release_url": " https://updates.kestrova.example/apps/kestrova")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/\u0000")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/\u007f")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/caf\u00e9")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/<x>")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/a\"b")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/{x}|^`")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/%2")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://updates.kestrova.example/apps/kestrova/%g0")"), "Invalid release_url."},
        {manifest(R"(, "release_url": "https://evil.example/%zz")"), "Invalid release_url."},
        {manifest(R"(, "download_url": "https://updates.kestrova.example/downloads/.\t./x")"), "Invalid download_url."},
        {manifest(R"(, "download_url": "https://updates.kestrova.example/downloadsX/a")"), "Unexpected download_url path."},
        {manifest(R"(, "sha256": ")" + std::string(63, 'a') + "\"" + RELEASE), "Invalid sha256 field."},
        {manifest(R"(, "sha256": ")" + std::string(63, 'a') + "g\"" + RELEASE), "Invalid sha256 field."},
        {manifest(R"(, "sha256": true)" + RELEASE), "Invalid sha256 field."},
        {manifest(R"(, "message": ")" + std::string(1001, 'm') + "\"" + RELEASE), "Invalid update message."},
        {manifest(R"(, "message": 3)" + RELEASE), "Invalid update message."},
    };
    for (const Case& c : cases) {
        const std::string got = error_of<ManifestError>([&] { parse_manifest(c.data); });
        EXPECT_TRUE(got.starts_with(c.message)) << c.data.substr(0, 120) << "\n  got: " << got;
    }
    // A repeated key raises DuplicateKeyError, not ManifestError.
    EXPECT_THROW(parse_manifest(R"({"product": "kestrova-suite", "product": "kestrova-suite"})"), DuplicateKeyError);
}

TEST(Manifest, OptionalMembersThatMeanAbsent) {
    // false, 0, null, an empty string, an empty array and an empty object all leave sha256 absent
    // instead of raising an error.
    for (const char* sha : {"false", "0", "null", "\"\"", "[]", "{}"}) {
        const UpdateManifest m = parse_manifest(manifest(std::string(R"(, "sha256": )") + sha + RELEASE));
        EXPECT_FALSE(m.sha256) << sha;
    }
    const UpdateManifest m = parse_manifest(manifest(R"(, "published_at": null, "message": null, "release_name": "  Big  ",)"
                                                     R"( "download_url": "https://updates.kestrova.example/downloads")"));
    EXPECT_FALSE(m.published_at);
    EXPECT_FALSE(m.message);
    EXPECT_EQ(m.release_name, "Big");
    EXPECT_EQ(m.download_url, "https://updates.kestrova.example/downloads");
    // published_at is kept as written, with its space separator, fraction and offset, and is not
    // converted to UTC.
    EXPECT_EQ(parse_manifest(manifest(R"(, "published_at": "2026-01-05 10:00:00.5+05:30")" + RELEASE)).published_at,
              "2026-01-05 10:00:00.5+05:30");
}

TEST(Manifest, TheFinalUrlMustBeTheFixedEndpoint) {
    EXPECT_NO_THROW(validate_final_manifest_url(MANIFEST_URL));
    // Host case and an explicit :443 are tolerated in the final URL.
    EXPECT_NO_THROW(validate_final_manifest_url("https://UPDATES.kestrova.example:443/updates/kestrova.json"));
    const std::string fixed = "The update manifest response did not come from the approved fixed endpoint.";
    struct Case {
        std::optional<std::string> url;
        std::string message;
    };
    // An absent or empty URL, a query, or another file under /updates gets the fixed-endpoint
    // message. Another directory gets the path message, another host gets the host message, and a
    // tab gets the invalid-URL message.
    const std::vector<Case> cases = {
        {std::nullopt, fixed},
        {std::string(), fixed},
        {MANIFEST_URL + "?x=1", fixed},
        {"https://updates.kestrova.example/updates/other.json", fixed},
        {"https://updates.kestrova.example/elsewhere/kestrova.json", "Unexpected final manifest URL path."},
        {"https://other.example/updates/kestrova.json",
         "final manifest URL must be a credential-free official Quorvin Works HTTPS URL."},
        {"https://updates.kestrova.example/updates/.\t./updates/kestrova.json", "Invalid final manifest URL."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of<ManifestError>([&] { validate_final_manifest_url(c.url); }), c.message) << c.url.value_or("(absent)");
    }
}

TEST(IsoTime, ReadsOffsetsAndWritesUtc) {
    const auto t = parse_iso_time("2026-01-05T10:00:00+02:00", true);
    ASSERT_TRUE(t);
    // A +02:00 offset is subtracted, so 10:00 becomes 08:00Z.
    EXPECT_EQ(format_utc(*t), "2026-01-05T08:00:00Z");
    // A fraction of .25 is written with six digits, and 29 February is accepted in a leap year.
    EXPECT_EQ(format_utc(*parse_iso_time("2024-02-29T23:59:59.25Z", true)), "2024-02-29T23:59:59.250000Z");
    // With false, a time with no zone is read as UTC.
    EXPECT_EQ(format_utc(*parse_iso_time("2026-01-05T10:00:00", false)), "2026-01-05T10:00:00Z");
    // These are refused: month 13, hour 24, a one-digit offset hour, trailing text and a
    // seven-digit fraction.
    for (const char* bad : {"2026-13-01T00:00:00Z", "2026-01-05T24:00:00Z", "2026-01-05T10:00:00+2:00", "yesterday",
                            "2026-01-05T10:00:00Zjunk", "2026-01-05T10:00:00.1234567Z"}) {
        EXPECT_FALSE(parse_iso_time(bad, true)) << bad;
    }
    EXPECT_FALSE(parse_iso_time("2026-01-05T10:00:00", true));
}

}  // namespace
}  // namespace kestrova
