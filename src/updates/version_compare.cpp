/*
 * Parses release version text into Version and orders versions. Version::parse runs a Scanner over
 * the trimmed text: an optional "v", one to four numbers, optional "-" pre-release identifiers and
 * "+" build identifiers, and then the text must end. operator<=> compares the four numbers, then
 * the pre-release lists. compare_versions and is_newer parse both sides, so bad input to either
 * throws VersionError.
 */
#include "updates/version_compare.h"

#include <fmt/format.h>

#include "data_boundary/json_codec.h"
#include "updates/text.h"

namespace kestrova {

namespace {

constexpr std::size_t MAX_VERSION_CHARS = 96;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Digit strings without leading zeros: the longer is larger, else by text.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
    // Valid only because number() admits no leading zeros: "10" beats "9" by length, and "12"
    // loses to "19" by text.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

// A scanner over the trimmed text; every step either consumes or reports false.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    bool done() const { return pos_ == text_.size(); }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // "0" or [1-9][0-9]*
    bool number(std::string& out) {
        const std::size_t start = pos_;
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return false;
        // A leading "0" is taken alone, so in "01" the leftover "1" is not consumed and parse
        // fails.
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }
    // identifier ("." identifier)*
    bool identifiers(std::vector<std::string>& out) {
        do {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && is_ident_char(text_[pos_])) ++pos_;
            // An empty identifier fails, so "1.0-" and "1.0-a..b" are malformed.
            if (pos_ == start) return false;
            out.emplace_back(text_.substr(start, pos_ - start));
        } while (take('.'));
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Version Version::parse(std::string_view value) {
    // The length cap counts the code points of the untrimmed value.
    if (text::code_points(value) > MAX_VERSION_CHARS) throw VersionError(std::string(updates_messages::VERSION_NOT_SHORT));
    const auto malformed = [&] {
        return VersionError(fmt::format(fmt::runtime(updates_messages::VERSION_MALFORMED), quoted_literal(value)));
    };
    Scanner scan(text::trim_unicode(value));
    Version version;
    scan.take('v');
    if (!scan.number(version.core_[0])) throw malformed();
    for (std::size_t i = 1; i < 4 && scan.take('.'); ++i) {
        if (!scan.number(version.core_[i])) throw malformed();
    }
    if (scan.take('-') && !scan.identifiers(version.prerelease_)) throw malformed();
    std::vector<std::string> build;
    if (scan.take('+') && !scan.identifiers(build)) throw malformed();
    if (!scan.done()) throw malformed();
    // A pre-release identifier made only of digits may not start with 0, so "1.0-rc.01" throws
    // while "rc01" passes.
    for (const std::string& id : version.prerelease_) {
        if (id.size() > 1 && id[0] == '0' && text::is_ascii_digits(id)) {
            throw VersionError(fmt::format(fmt::runtime(updates_messages::VERSION_LEADING_ZERO), quoted_literal(id)));
        }
    }
    return version;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
    for (std::size_t i = 0; i < 4; ++i) {
        if (const auto c = compare_numbers(core_[i], other.core_[i]); c != 0) return c;
    }
    const auto& a = prerelease_;
    const auto& b = other.prerelease_;
    // When either list is empty, two empty lists are equal; otherwise the version without a
    // pre-release is newer, so 1.0.0-rc.1 < 1.0.0.
    if (a.empty() || b.empty()) return b.size() <=> a.size();  // a release is newer than its pre-releases
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        const bool na = text::is_ascii_digits(a[i]);
        const bool nb = text::is_ascii_digits(b[i]);
        // Numeric identifiers compare by value and rank below alphanumeric ones, which compare as
        // ASCII text; when one list is a prefix of the other, the longer is newer: alpha < alpha.1
        // < alpha.beta.
        if (na && nb) return compare_numbers(a[i], b[i]);
        if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
        return a[i].compare(b[i]) <=> 0;
    }
    return a.size() <=> b.size();
}

int compare_versions(std::string_view left, std::string_view right) {
    const auto c = Version::parse(left) <=> Version::parse(right);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool is_newer(std::string_view candidate, std::string_view current) {
    return compare_versions(candidate, current) == 1;
}

}  // namespace kestrova
