/*
 * Validates the update manifest as untrusted input and provides the URL and time helpers it relies
 * on. parse_manifest caps the byte count, runs the strict JSON loader, then checks each member in
 * turn, throwing ManifestError at the first bad one. URL members go through official_https, which
 * splits the text with split_url and accepts only HTTPS URLs on OFFICIAL_HOST with port 443 or
 * none, no userinfo, no fragment and no dot segments. parse_iso_time and format_utc convert
 * between text and UtcTime through the civil-day arithmetic in the anonymous namespace.
 */
#include "updates/update_manifest.h"

#include <fmt/format.h>

#include <charconv>

#include "data_boundary/boundary.h"
#include "updates/text.h"
#include "updates/version_compare.h"

#ifndef KESTROVA_UPDATE_HOST
#define KESTROVA_UPDATE_HOST "updates.kestrova.example"
#endif

namespace kestrova {

const std::string OFFICIAL_HOST = KESTROVA_UPDATE_HOST;
// Written in exactly the form official_https rebuilds, so validate_final_manifest_url can compare
// the two as plain strings.
const std::string MANIFEST_URL = "https://" + std::string(KESTROVA_UPDATE_HOST) + "/updates/kestrova.json";

namespace {

using namespace updates_messages;

// Puts value into the placeholder of a message pattern; fmt::runtime is needed because the pattern
// arrives as a run-time string_view, not a compile-time format string.
std::string message_for(std::string_view pattern, std::string_view value) {
    return fmt::format(fmt::runtime(pattern), value);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only the characters a URL may hold as written: unreserved, reserved and
// "%" with two hexadecimal digits. A parser that drops tabs, line breaks or
// spaces (as browsers do) would otherwise rebuild "." and ".." segments that
// the path rules never saw.
bool has_only_url_characters(std::string_view url) {
    static constexpr std::string_view ALLOWED_MARKS = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            ALLOWED_MARKS.find(c) != std::string_view::npos) {
            continue;
        }
        // A "%" passes only when two hexadecimal digits follow, and the index then steps past them
        // so they are not checked again as plain characters.
        if (c == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

struct UrlParts {
    std::string scheme, netloc, path, query;
    bool has_query = false, has_fragment = false;
};

// The generic URL syntax: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
UrlParts split_url(std::string_view url) {
    UrlParts parts;
    // A scheme is taken only when the text before the first ":" is non-empty, starts with a letter
    // and holds only scheme characters; otherwise the text is left whole, so "/x:y" keeps its
    // colon in the path.
    const std::size_t colon = url.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char) &&
        ((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z'))) {
        parts.scheme = text::ascii_lower(url.substr(0, colon));
        url.remove_prefix(colon + 1);
    }
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos) {
        parts.has_fragment = true;
        url = url.substr(0, hash);
    }
    if (const std::size_t question = url.find('?'); question != std::string_view::npos) {
        parts.has_query = true;
        parts.query = std::string(url.substr(question + 1));
        url = url.substr(0, question);
    }
    if (url.substr(0, 2) == "//") {
        url.remove_prefix(2);
        const std::size_t slash = url.find('/');
        parts.netloc = std::string(url.substr(0, slash));
        url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    }
    parts.path = std::string(url);
    return parts;
}

// "." and ".." segments, raw or percent-encoded, and backslashes could lead a
// browser elsewhere on the host than the prefix suggests.
bool has_unsafe_segments(const std::string& path) {
    // Only %2E in either case is decoded, into "."; every other escape stays as written, and "%5C"
    // is caught by the lower-cased search below.
    const std::string decoded_dots = [&] {
        std::string out;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path[i] == '%' && i + 2 < path.size() && path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E')) {
                out += '.';
                i += 2;
            } else {
                out += path[i];
            }
        }
        return out;
    }();
    const bool backslash = decoded_dots.find('\\') != std::string::npos;
    if (backslash || text::ascii_lower(decoded_dots).find("%5c") != std::string::npos) return true;
    // Walks each "/"-separated segment, empty ones included; "/downloads/%2e%2E/x" decodes to
    // "/downloads/../x", and its ".." segment makes the result true.
    std::size_t start = 0;
    while (start <= decoded_dots.size()) {
        const std::size_t slash = decoded_dots.find('/', start);
        const std::string_view segment = std::string_view(decoded_dots).substr(
            start, (slash == std::string::npos ? decoded_dots.size() : slash) - start);
        if (segment == "." || segment == "..") return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return false;
}

// True when the value counts as empty: null, false, 0, "", [] or {}.
bool is_empty_value(const json::Value& v) {
    // BigInt values never count as empty; a float of -0.0 compares equal to 0.0 and counts as
    // empty.
    switch (v.type()) {
        case json::Type::Null: return true;
        case json::Type::Bool: return !v.as_bool();
        case json::Type::Int: return v.as_int() == 0;
        case json::Type::BigInt: return false;
        case json::Type::Float: return v.as_float() == 0.0;
        case json::Type::String: return v.as_string().empty();
        case json::Type::Array: return v.as_array().empty();
        case json::Type::Object: return v.as_object().empty();
    }
    return false;
}

// A member that must be text when present: absent for missing/null.
std::optional<std::string> optional_text(const json::Object& root, std::string_view key, std::string_view error) {
    const json::Value* v = root.find(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw ManifestError(std::string(error));
    return v->as_string();
}

// Succeeds only when exactly count ASCII digits sit at pos inside text; from_chars still refuses a
// value too large for int.
bool read_int(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    const std::string_view digits = text.substr(pos, count);
    if (!text::is_ascii_digits(digits)) return false;
    return std::from_chars(digits.data(), digits.data() + digits.size(), out).ec == std::errc{};
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, with years counted from March so 29
// February is the last day of its year. Example: 1970-01-01 shifts to year 1969, era 4, year of
// era 369, day of year 306, day of era 135080, and 4*146097+135080-719468 is 0.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of days_from_civil: 0 gives 1970-01-01, and -1 gives era 4, day of era 135079, and
// so 1969-12-31.
void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// Gregorian leap rule: February has 29 days in 2024 and 2000 but 28 in 1900. m must be 1 to 12,
// which parse_iso_time checks before it calls this.
int days_in_month(int y, int m) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : DAYS[m - 1];
}

}  // namespace

std::optional<UtcTime> parse_iso_time(std::string_view raw, bool require_offset) {
    std::string text;
    // Every "Z" becomes "+00:00" before parsing, so "10:00Z" and "10:00+00:00" read alike.
    for (const char c : raw) {
        if (c == 'Z') {
            text += "+00:00";
        } else {
            text += c;
        }
    }
    // YYYY-MM-DD[T ]HH:MM[:SS[.f{1,6}]][(+|-)HH:MM[:SS]]
    int year, month, day, hour, minute, second = 0, micros = 0;
    // Needs at least the 16 characters "YYYY-MM-DDTHH:MM", with each field exactly its count of
    // digits, so "2026-1-05" fails.
    if (!read_int(text, 0, 4, year) || text.size() < 16 || text[4] != '-' || !read_int(text, 5, 2, month) ||
        text[7] != '-' || !read_int(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
        !read_int(text, 11, 2, hour) || text[13] != ':' || !read_int(text, 14, 2, minute)) {
        return std::nullopt;
    }
    std::size_t pos = 16;
    if (pos < text.size() && text[pos] == ':') {
        if (!read_int(text, pos + 1, 2, second)) return std::nullopt;
        pos += 3;
        // Takes one to six fraction digits and scales them to microseconds: ".25" gives 250000,
        // and a seventh digit makes the whole text fail.
        if (pos < text.size() && text[pos] == '.') {
            std::size_t digits = 0;
            ++pos;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 6) {
                micros = micros * 10 + (text[pos] - '0');
                ++pos;
                ++digits;
            }
            if (digits == 0 || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')) return std::nullopt;
            while (digits++ < 6) micros *= 10;
        }
    }
    // Range checks run after all fields are read; a second of 60, a day such as 30 February and
    // year 0 all fail.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    long long offset = 0;
    // An offset must be "+HH:MM" or "-HH:MM", optionally followed by ":SS", and must end the text.
    if (pos < text.size()) {
        const char sign = text[pos];
        int oh, om, os = 0;
        if ((sign != '+' && sign != '-') || !read_int(text, pos + 1, 2, oh) || pos + 3 >= text.size() ||
            text[pos + 3] != ':' || !read_int(text, pos + 4, 2, om)) {
            return std::nullopt;
        }
        pos += 6;
        if (pos < text.size()) {
            if (text[pos] != ':' || !read_int(text, pos + 1, 2, os)) return std::nullopt;
            pos += 3;
        }
        if (pos != text.size() || oh > 23 || om > 59 || os > 59) return std::nullopt;
        // For "2026-01-05T10:00:00+02:00" the offset is 7200, and subtracting it below yields
        // 08:00 UTC.
        offset = (oh * 3600LL + om * 60LL + os) * (sign == '-' ? -1 : 1);
    } else if (require_offset) {
        return std::nullopt;
    }
    const long long local = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL +
                            hour * 3600LL + minute * 60LL + second;
    return UtcTime{local - offset, micros};
}

std::string format_utc(const UtcTime& time) {
    // Division truncates toward zero, so a negative remainder borrows a day: seconds -1 gives day
    // -1 and 86399, printed as 1969-12-31T23:59:59Z.
    long long days = time.seconds / 86400;
    long long rest = time.seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int y, m, d;
    civil_from_days(days, y, m, d);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
    if (time.micros != 0) text += fmt::format(".{:06}", time.micros);
    return text + "Z";
}

std::optional<std::string> official_https(const std::optional<std::string>& value, std::string_view field,
                                          std::optional<std::string_view> required_path_prefix) {
    // An absent or empty value is not an error here; each caller decides whether absence is
    // allowed.
    if (!value || value->empty()) return std::nullopt;
    if (text::code_points(*value) > 2048 || !has_only_url_characters(*value)) {
        throw ManifestError(message_for(BAD_URL, field));
    }
    const UrlParts parts = split_url(*value);
    // Userinfo ends at the last "@", and its mere presence makes the URL fail the official check
    // below.
    const std::size_t at = parts.netloc.rfind('@');
    const bool has_userinfo = at != std::string::npos;
    std::string hostport = has_userinfo ? parts.netloc.substr(at + 1) : parts.netloc;
    std::string host = hostport;
    std::optional<std::string> port;
    // The port follows the last ":" unless a "]" comes after it, so a bracketed IPv6 literal with
    // no port keeps its colons in host.
    if (const std::size_t colon = hostport.rfind(':');
        colon != std::string::npos && hostport.find(']', colon) == std::string::npos) {
        host = hostport.substr(0, colon);
        port = hostport.substr(colon + 1);
    }
    std::optional<int> port_number;
    // An empty port, as in "host:", counts as no port; a digit string must fit in int and be at
    // most 65535, and only 443 then passes.
    if (port && !port->empty()) {
        if (!text::is_ascii_digits(*port)) throw ManifestError(message_for(PORT_NOT_NUMBER, quoted_literal(*port)));
        int number = 0;
        const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), number);
        if (ec != std::errc{} || end != port->data() + port->size() || number > 65535) {
            throw ManifestError(std::string(PORT_OUT_OF_RANGE));
        }
        port_number = number;
    }
    const bool port_ok = !port_number || *port_number == 443;
    if (parts.scheme != "https" || text::ascii_lower(host) != OFFICIAL_HOST || has_userinfo || parts.has_fragment ||
        !port_ok) {
        throw ManifestError(message_for(NOT_OFFICIAL_URL, field));
    }
    if (required_path_prefix) {
        // Trailing slashes are stripped from the prefix, so "/updates/" acts as "/updates", and
        // "/downloads" accepts "/downloads" and "/downloads/a" but not "/downloadsX".
        std::string prefix(*required_path_prefix);
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        if (prefix.empty()) prefix = "/";
        const bool under = parts.path == prefix || parts.path.starts_with(prefix + "/");
        if (!under || has_unsafe_segments(parts.path)) throw ManifestError(message_for(UNEXPECTED_PATH, field));
    } else if (has_unsafe_segments(parts.path)) {
        throw ManifestError(message_for(UNEXPECTED_PATH, field));
    }
    std::string normalised = "https://" + OFFICIAL_HOST + (parts.path.empty() ? std::string("/") : parts.path);
    if (!parts.query.empty()) normalised += "?" + parts.query;
    return normalised;
}

void validate_final_manifest_url(const std::optional<std::string>& value) {
    // An absent or empty final URL yields no value, which never equals MANIFEST_URL, so it throws.
    const std::optional<std::string> normalised = official_https(value, "final manifest URL", "/updates/");
    if (normalised != MANIFEST_URL) throw ManifestError(std::string(NOT_FIXED_ENDPOINT));
}

UpdateManifest parse_manifest(std::string_view data) {
    if (data.size() > MAX_RESPONSE_BYTES) throw ManifestError(std::string(MANIFEST_TOO_LARGE));
    json::Value root;
    try {
        root = strict_json_load_bytes(data);
    } catch (const DataCorruptionError& e) {
        throw ManifestError(e.what());
    }
    // A root that is not an object has no product and fails here, which makes the as_object call
    // below valid.
    const json::Value* product = root.is_object() ? root.as_object().find("product") : nullptr;
    if (product == nullptr || !product->is_string() || product->as_string() != PRODUCT) {
        throw ManifestError(std::string(PRODUCT_MISMATCH));
    }
    const json::Object& object = root.as_object();
    UpdateManifest manifest;
    manifest.product = std::string(PRODUCT);

    const json::Value* latest = object.find("latest_version");
    if (latest == nullptr || !latest->is_string()) throw ManifestError(std::string(BAD_LATEST_VERSION));
    // The version must parse, but the stored text is the one received, untrimmed.
    try {
        Version::parse(latest->as_string());
    } catch (const VersionError&) {
        throw ManifestError(std::string(BAD_LATEST_VERSION));
    }
    manifest.latest_version = latest->as_string();

    // The default name applies only when the member is missing; a present null is not a string and
    // throws.
    std::string name = "Kestrova Suite " + manifest.latest_version;
    if (const json::Value* v = object.find("release_name")) {
        if (!v->is_string()) throw ManifestError(std::string(BAD_RELEASE_NAME));
        name = v->as_string();
    }
    // The 200-code-point cap counts the untrimmed name, and a name that trims to nothing fails.
    if (text::code_points(name) > 200 || text::trim_unicode(name).empty()) {
        throw ManifestError(std::string(BAD_RELEASE_NAME));
    }
    manifest.release_name = std::string(text::trim_unicode(name));

    // A missing member, null or "" leaves published_at absent; otherwise it must be at most 64
    // code points and a time with an offset, and the raw text is kept.
    if (const json::Value* v = object.find("published_at"); v != nullptr && !v->is_null() &&
                                                            !(v->is_string() && v->as_string().empty())) {
        if (!v->is_string() || text::code_points(v->as_string()) > 64) throw ManifestError(std::string(BAD_PUBLISHED_AT));
        if (!parse_iso_time(v->as_string(), /*require_offset=*/true)) {
            throw ManifestError(std::string(BAD_PUBLISHED_AT_TIME));
        }
        manifest.published_at = v->as_string();
    }

    const auto url_member = [&](std::string_view key) -> std::optional<std::string> {
        const json::Value* v = object.find(key);
        if (v == nullptr || v->is_null()) return std::nullopt;
        if (!v->is_string()) throw ManifestError(message_for(BAD_URL, key));
        return v->as_string();
    };
    // An empty URL string comes back absent from official_https, so it counts as missing for the
    // check that at least one URL is present.
    manifest.release_url = official_https(url_member("release_url"), "release_url", "/apps/kestrova");
    manifest.download_url = official_https(url_member("download_url"), "download_url", "/downloads");
    if (!manifest.release_url && !manifest.download_url) throw ManifestError(std::string(NO_URL));

    // Any empty-looking value (null, false, 0, "", [] or {}) leaves sha256 absent; anything else
    // must be 64 hexadecimal characters and is stored in upper case.
    if (const json::Value* v = object.find("sha256"); v != nullptr && !is_empty_value(*v)) {
        if (!v->is_string() || v->as_string().size() != 64 ||
            !std::all_of(v->as_string().begin(), v->as_string().end(), is_hex)) {
            throw ManifestError(std::string(BAD_SHA256));
        }
        std::string upper = v->as_string();
        for (char& c : upper) {
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        }
        manifest.sha256 = upper;
    }

    // A missing or null message is absent, a non-string throws, and text over 1000 code points
    // throws.
    manifest.message = optional_text(object, "message", BAD_MESSAGE);
    if (manifest.message && text::code_points(*manifest.message) > 1000) throw ManifestError(std::string(BAD_MESSAGE));
    return manifest;
}

}  // namespace kestrova
