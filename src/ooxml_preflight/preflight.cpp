/*
 * Checks an office package of kind docx, xlsx or pptx before any reader sees it, working on bytes
 * taken from a shared buffer, a file or a stream. check_package opens the archive and walks each
 * entry, checking its name, duplicates, file type, encryption, method and sizes. It then checks
 * the required parts and reads the content types. MemberPass reads every other member, on two
 * threads when worth it, verifying sizes and checksums and parsing XML, and the relationship parts
 * are checked last. One Budget, holding the cancel check and the deadline, is polled throughout.
 * XML parts survive in the kept map that PreparedOOXML returns with the bytes and the report.
 */
#include "ooxml_preflight/preflight.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <memory>
#include <vector>

#include "data_boundary/json_codec.h"
#include "data_boundary/text.h"
#include "ooxml_preflight/archive_names.h"
#include "ooxml_preflight/helper_thread.h"
#include "ooxml_preflight/names.h"
#include "ooxml_preflight/relationships.h"
#include "ooxml_preflight/xml_check.h"
#include "platform/platform.h"

namespace kestrova {

namespace fs = std::filesystem;
namespace msg = ooxml_preflight_messages;
using namespace ooxml_detail;

// Products of a 64-bit size and a per-mille ratio need more than 64 bits, so the ratio test
// multiplies in 128 bits.
__extension__ typedef unsigned __int128 Wide;

namespace {

constexpr std::string_view CONTENT_TYPES_PART = "[Content_Types].xml";
constexpr std::string_view ROOT_RELS_PART = "_rels/.rels";
constexpr std::string_view CONTENT_TYPES_NAMESPACE = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view RELATIONSHIP_CONTENT_TYPE = "application/vnd.openxmlformats-package.relationships+xml";
// These prefixes are compared with folded names, so they are written in lower case with a trailing
// slash.
constexpr std::array<std::string_view, 3> MEDIA_FOLDERS = {"word/media/", "xl/media/", "ppt/media/"};

struct KindParts {
    std::string_view kind;
    std::string_view main_part;
    std::string_view main_rel_part;  // empty: none required
};

// The kind is matched exactly, so "XLSX" is refused. Only docx has no main relationship part to
// require.
constexpr std::array<KindParts, 3> KINDS = {{
    {"docx", "word/document.xml", ""},
    {"xlsx", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"},
    {"pptx", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"},
}};

// The messages are runtime string_views, so fmt::runtime is needed; the arguments fill their "{}"
// in order.
template <typename... Args>
[[noreturn]] void refuse(std::string_view message, Args&&... args) {
    throw OOXMLPreflightError(fmt::format(fmt::runtime(message), std::forward<Args>(args)...));
}

const KindParts& kind_parts(std::string_view kind) {
    for (const KindParts& parts : KINDS) {
        if (parts.kind == kind) return parts;
    }
    // This is raised as a plain InvalidValueError, not a preflight refusal, and before the budget
    // or the source is touched.
    throw InvalidValueError(fmt::format(fmt::runtime(msg::UNSUPPORTED_KIND), quoted_literal(kind)));
}

double monotonic_seconds() {
    // The steady clock is used because it cannot jump backwards, which the deadline arithmetic
    // depends on.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Cancellation and the deadline, checked at every point of the run.
class Budget {
public:
    Budget(const OOXMLLimits& limits, const CancelCheck& cancel, const PreflightClock& clock)
        : cancel_(cancel), clock_(clock ? clock : PreflightClock(monotonic_seconds)) {
        // The deadline is never less than 50 ms ahead: a timeout of 0 or -5 gives now + 0.05 s.
        deadline_ = clock_() + std::max(limits.timeout_seconds, 0.05);
    }

    void check() const {
        if (cancel_) {
            bool stop = true;
            try {
                // A cancel check that throws is treated as a cancel, and nothing it throws
                // escapes.
                stop = cancel_();
            } catch (...) {
                stop = true;
            }
            if (stop) throw OOXMLPreflightCancelled(std::string(msg::CANCELLED));
        }
        if (clock_() > deadline_) throw OOXMLPreflightTimeout(std::string(msg::TIMED_OUT));
    }

private:
    // Only a reference to the caller's function is kept, so a Budget must not outlive the cancel
    // check it was built with.
    const CancelCheck& cancel_;
    PreflightClock clock_;
    double deadline_ = 0;
};

std::size_t chunk_size(const OOXMLLimits& limits) {
    // A chunk size of 0 is read as 1 byte, so the read loops always make progress.
    return static_cast<std::size_t>(std::max<std::uint64_t>(limits.read_chunk_bytes, 1));
}

// A read buffer that is not cleared first: its pages are touched only as far
// as reads fill them (a cleared 1 MiB block costs 256 page faults each time).
class Block {
public:
    // new char[size] leaves the memory uninitialised, which is what avoids the page faults.
    explicit Block(std::size_t size) : data_(new char[size]), size_(size) {}
    char* data() { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

// --- reading the source -------------------------------------------------------

std::string read_file_source(const fs::path& given, const OOXMLLimits& limits, const Budget& budget) {
    fs::path path = given;
    const std::string text = given.string();
    // Only "~" and "~/..." are expanded: "~/a.xlsx" becomes home/"a.xlsx", while "~user/a.xlsx"
    // stays as written.
    if (!text.empty() && text[0] == '~' && (text.size() == 1 || text[1] == '/')) {
        path = platform::home_dir() / text.substr(std::min<std::size_t>(2, text.size()));
    }
    // The unresolved path is examined without following it, so a link at the path itself is
    // refused before canonical() resolves it away.
    const platform::FileStatus own = platform::link_status(path);
    if (!own.exists()) {
        throw FileSystemError(std::make_error_code(std::errc::no_such_file_or_directory),
                              fmt::format("Office package source does not exist: {}", path.string()));
    }
    if (own.is_link || own.kind == platform::FileKind::Symlink ||
        (own.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refuse(msg::SOURCE_LINK);
    }
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (error) throw FileSystemError(error, fmt::format("Office package source cannot be resolved: {}", path.string()));
    const platform::FileStatus before = platform::followed_status(resolved);
    if (!before.is_regular()) refuse(msg::SOURCE_NOT_REGULAR);
    // The size is refused up front, so the buffer below is never larger than max_archive_bytes +
    // 1.
    if (before.size == 0 || before.size > limits.max_archive_bytes) refuse(msg::SOURCE_SIZE);

    platform::File file = platform::File::open_read(resolved, true);
    const platform::FileStatus opened = file.status();
    // Read straight into the buffer the readers share, in chunks so that
    // the deadline and the cancel check are seen; one byte more than the
    // size found at the start tells a file that has grown since.
    std::string bytes(static_cast<std::size_t>(before.size) + 1, '\0');
    const std::size_t chunk = chunk_size(limits);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        budget.check();
        const std::size_t got = file.read_some(bytes.data() + filled, std::min(chunk, bytes.size() - filled));
        // A read of 0 bytes ends the loop, so a file that has shrunk leaves filled below the first
        // size.
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
    if (bytes.size() > limits.max_archive_bytes) refuse(msg::SOURCE_TOO_BIG);
    const platform::FileStatus after = platform::followed_status(resolved);
    const auto same = [](const platform::FileStatus& a, const platform::FileStatus& b) {
        return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime_ns == b.mtime_ns;
    };
    // Comparing with the opened handle's status ties the bytes read to the file that was examined.
    // A size mismatch covers a file that grew, which fills the extra byte, and one that shrank.
    if (!same(before, after) || !same(before, opened) || bytes.size() != before.size) refuse(msg::SOURCE_CHANGED);
    if (bytes.empty()) refuse(msg::SOURCE_EMPTY);
    return bytes;
}

std::string read_stream_source(std::istream& stream, const OOXMLLimits& limits, const Budget& budget) {
    // tellg gives -1 when the position cannot be told, and Restore then skips seeking back.
    const std::istream::pos_type remembered = stream.tellg();
    stream.clear();
    // The package is always read from the stream's start, not from where the caller left it.
    stream.seekg(0, std::ios::beg);
    if (!stream) {
        stream.clear();
        refuse(msg::STREAM_NOT_SEEKABLE);
    }
    // Back where the caller left it, whatever happens; failures of that are ignored.
    struct Restore {
        std::istream& stream;
        std::istream::pos_type position;
        ~Restore() {
            stream.clear();
            if (position != std::istream::pos_type(-1)) stream.seekg(position);
            stream.clear();
        }
    } restore{stream, remembered};
    std::string bytes;
    const std::size_t chunk = chunk_size(limits);
    Block block(chunk);
    while (true) {
        budget.check();
        stream.read(block.data(), static_cast<std::streamsize>(chunk));
        const auto got = static_cast<std::size_t>(stream.gcount());
        if (got == 0) break;
        // The limit is checked before appending. With a limit of 100, 90 bytes held and a chunk of
        // 20, the read is refused without growing the buffer.
        if (bytes.size() + got > limits.max_archive_bytes) refuse(msg::SOURCE_TOO_BIG);
        bytes.append(block.data(), got);
        // A short final read sets failbit, so the loop stops after keeping that last partial
        // chunk.
        if (!stream) break;
    }
    if (bytes.empty()) refuse(msg::SOURCE_EMPTY);
    return bytes;
}

// --- the archive ----------------------------------------------------------------

// The failure class of an archive-reader error, for the container message.
std::string_view zip_failure_class(int code) {
    // Several libzip codes map to one class, so the message names the kind of damage and not the
    // raw code.
    switch (code) {
        case ZIP_ER_NOZIP: return "NotAZipArchive";
        case ZIP_ER_INCONS: return "InconsistentArchive";
        case ZIP_ER_CRC: return "ChecksumMismatch";
        case ZIP_ER_COMPRESSED_DATA:
        case ZIP_ER_EOF: return "UnexpectedEnd";
        case ZIP_ER_READ:
        case ZIP_ER_SEEK: return "ReadError";
        case ZIP_ER_MEMORY: return "OutOfMemory";
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_OPNOTSUPP: return "UnsupportedFeature";
        case ZIP_ER_ZLIB: return "CorruptCompressedData";
        default: return "ArchiveError";
    }
}

[[noreturn]] void refuse_zip(int code) { refuse(msg::BAD_ZIP, zip_failure_class(code)); }

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using MemberFile = std::unique_ptr<zip_file_t, FileCloser>;

Archive open_archive(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0 the source does not own the bytes, so they must outlive the archive;
    // check_package's caller keeps them alive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        refuse_zip(code);
    }
    // Without ZIP_CHECKCONS: duplicate names must reach the member checks.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // A source that failed to open is still owned here and has to be freed, unlike one that
        // zip_open_from_source took over.
        zip_source_free(source);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        refuse_zip(code);
    }
    zip_error_fini(&error);
    return Archive(archive);
}

// size, compressed_size and crc are the declared values from zip_stat. folded is the fold_key of
// the canonical name.
struct Member {
    std::string name;
    zip_uint64_t index = 0;
    std::uint64_t size = 0;
    bool media = false;
    std::string folded;
    std::uint64_t compressed_size = 0;
    bool deflated = false;
    std::uint32_t crc = 0;
};

bool is_media(std::string_view folded) {
    return std::any_of(MEDIA_FOLDERS.begin(), MEDIA_FOLDERS.end(),
                       [&](std::string_view folder) { return folded.starts_with(folder); });
}

// Reads one member through to its end (which makes the archive reader check
// the checksum), counting the bytes itself: the reader does not enforce the
// declared size. Keeps the bytes only when `keep` is given.
using BudgetCheck = std::function<void()>;

void read_member(zip_t* archive, const Member& member, const OOXMLLimits& limits, const BudgetCheck& budget,
                 Block& block, std::string* keep) {
    // Flags 0 asks for decompressed data, so libzip inflates the member and checks the CRC at its
    // end.
    MemberFile file(zip_fopen_index(archive, member.index, 0));
    if (!file) refuse_zip(zip_error_code_zip(zip_get_error(archive)));
    // Reserving the declared size, already bounded by max_member_expanded_bytes, lets appends
    // avoid reallocation.
    if (keep != nullptr) keep->reserve(static_cast<std::size_t>(member.size));
    std::uint64_t count = 0;
    while (true) {
        budget();
        const zip_int64_t got = zip_fread(file.get(), block.data(), block.size());
        if (got < 0) {
            const int code = zip_error_code_zip(zip_file_get_error(file.get()));
            // The reader notices a short member only as an inconsistency at its end.
            if (code == ZIP_ER_INCONS && count < member.size) refuse(msg::SIZE_INCONSISTENT, member.name);
            refuse_zip(code);
        }
        if (got == 0) break;
        count += static_cast<std::uint64_t>(got);
        // Counting as bytes arrive stops a member that expands beyond its declared size after one
        // block, before it can be inflated in full.
        if (count > member.size || count > limits.max_member_expanded_bytes) refuse(msg::EXPANDED_BEYOND, member.name);
        if (keep != nullptr) keep->append(block.data(), static_cast<std::size_t>(got));
    }
    // This catches a member that ends cleanly but short of its declared size.
    if (count != member.size) refuse(msg::SIZE_INCONSISTENT, member.name);
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, DecompressorDeleter>;

// XML parts are kept whole for the readers, so a deflated one is inflated in
// one call from its raw bytes, several times faster than the archive
// reader's streaming inflate, with the size and checksum checked here. Only
// success is decided here: on any failure the member is read again the
// streaming way, which names the failure exactly as before.
void read_xml_member(zip_t* archive, const Member& member, const OOXMLLimits& limits, const BudgetCheck& budget,
                     Block& block, libdeflate_decompressor* decompressor, std::string& keep) {
    // Stored members, and runs where libdeflate could not allocate a decompressor, take the
    // streaming path.
    if (!member.deflated || decompressor == nullptr) return read_member(archive, member, limits, budget, block, &keep);
    std::string raw;
    {
        // ZIP_FL_COMPRESSED yields the raw deflate stream, without inflating it or checking its
        // checksum.
        MemberFile file(zip_fopen_index(archive, member.index, ZIP_FL_COMPRESSED));
        if (!file) refuse_zip(zip_error_code_zip(zip_get_error(archive)));
        raw.resize(static_cast<std::size_t>(member.compressed_size));
        std::size_t filled = 0;
        while (filled < raw.size()) {
            const zip_int64_t got = zip_fread(file.get(), raw.data() + filled, raw.size() - filled);
            // A short or failed raw read just stops here; the size comparison below then rejects
            // the fast path.
            if (got <= 0) break;
            filled += static_cast<std::size_t>(got);
        }
        raw.resize(filled);
    }
    budget();
    // The output is sized to the declared size, so libdeflate cannot write past it, and used must
    // fill it exactly.
    keep.resize(static_cast<std::size_t>(member.size));
    std::size_t used = 0;
    const libdeflate_result result = libdeflate_deflate_decompress_ex(decompressor, raw.data(), raw.size(),
                                                                      keep.data(), keep.size(), nullptr, &used);
    // Success needs all four: a clean inflate, the whole raw stream, exactly the declared size and
    // a matching CRC.
    const bool whole = result == LIBDEFLATE_SUCCESS && raw.size() == member.compressed_size && used == keep.size() &&
                       libdeflate_crc32(0, keep.data(), keep.size()) == member.crc;
    budget();
    if (whole) return;
    keep.clear();
    // A streaming read that does refuse raises its own precise message. If it finds nothing wrong,
    // the package is still refused, since the two paths disagreed.
    read_member(archive, member, limits, budget, block, &keep);
    // The streaming reader found nothing wrong with what failed here.
    refuse(msg::BAD_ZIP, zip_failure_class(ZIP_ER_INCONS));
}

// --- content types -----------------------------------------------------------------

bool valid_content_type(std::string_view type) {
    // A content type is one token, a slash and one token, with no parameters. "application/xml"
    // passes; "text/", "a/b/c" and "text/xml;charset=utf-8" fail.
    if (type.empty() || type.size() > 255) return false;
    const auto token_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    };
    const std::size_t slash = type.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        if (i != slash && !token_char(type[i])) return false;
    }
    return true;
}

bool is_xml_type(std::string_view type) {
    const std::string folded = text::ascii_lower(type);
    // Matches text/xml, application/xml and any type ending in "+xml", in any ASCII letter case.
    return folded == "text/xml" || folded == "application/xml" || ends_with_folded(folded, "+xml");
}

bool is_relationship_type(std::string_view type) { return text::ascii_lower(type) == RELATIONSHIP_CONTENT_TYPE; }

class ContentTypes {
public:
    std::map<std::string, std::string, std::less<>> overrides;
    std::map<std::string, std::string, std::less<>> defaults;

    // An override matches the exact canonical part name. Otherwise the default for the folded
    // extension applies.
    std::optional<std::string> for_part(std::string_view name) const {
        if (const auto found = overrides.find(name); found != overrides.end()) return found->second;
        std::string_view component = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
        std::string_view extension;
        // A component that is one dot and a name, like ".rels", takes that name as its extension.
        // Otherwise leading dots are skipped and the text after the last dot is used.
        if (!component.empty() && component.front() == '.' && component.find('.', 1) == std::string_view::npos) {
            extension = component.substr(1);
        } else {
            const std::size_t first = component.find_first_not_of('.');
            // Names with no usable extension have no default: "a/file", "a/file." and "a/..." all
            // give nullopt.
            if (first == std::string_view::npos) return std::nullopt;
            component.remove_prefix(first);
            const std::size_t dot = component.rfind('.');
            if (dot == std::string_view::npos) return std::nullopt;
            extension = component.substr(dot + 1);
        }
        if (extension.empty()) return std::nullopt;
        if (const auto found = defaults.find(fold_key(extension)); found != defaults.end()) return found->second;
        return std::nullopt;
    }
};

ContentTypes read_content_types(const XmlRecord& record, const std::set<std::string, std::less<>>& members) {
    // The root name comes in "{namespace}local" form, so both the namespace and the local name
    // must match.
    if (record.root.name != fmt::format("{{{}}}Types", CONTENT_TYPES_NAMESPACE)) refuse(msg::CT_ROOT);
    ContentTypes table;
    std::set<std::string, std::less<>> override_keys;
    for (const XmlElement& child : record.children) {
        const std::string_view local = local_name(child.name);
        if (local == "Override") {
            const std::string* part = child.attribute("PartName");
            const std::string* type = child.attribute("ContentType");
            // A PartName must begin with "/"; a relative one is malformed.
            if (part == nullptr || type == nullptr || part->empty() || part->front() != '/' || !valid_content_type(*type)) {
                refuse(msg::CT_OVERRIDE);
            }
            // Leading slashes are stripped before canonicalising, so "/xl/workbook.xml" is looked
            // up as "xl/workbook.xml". A name that is only slashes fails inside as invalid.
            const std::string canonical = canonical_member_name(std::string_view(*part).substr(part->find_first_not_of('/') == std::string::npos ? part->size() : part->find_first_not_of('/')), false);
            // Overrides are keyed by fold_key so that two that differ only in case collide. The
            // table itself keeps the exact canonical name.
            if (!override_keys.insert(fold_key(canonical)).second) refuse(msg::CT_OVERRIDE_DUPLICATE);
            if (members.find(canonical) == members.end()) refuse(msg::CT_OVERRIDE_MISSING, canonical);
            table.overrides.emplace(canonical, *type);
        } else if (local == "Default") {
            const std::string* extension = child.attribute("Extension");
            const std::string* type = child.attribute("ContentType");
            bool valid = extension != nullptr && type != nullptr && !extension->empty() && extension->front() != '.' &&
                         valid_content_type(*type);
            if (valid) {
                for (unsigned char c : *extension) {
                    // Extensions must be printable ASCII without spaces, "/", "\" or ":", so "x
                    // ml" and "a/b" are refused.
                    if (c < 0x21 || c > 0x7E || c == '/' || c == '\\' || c == ':') valid = false;
                }
            }
            if (!valid) refuse(msg::CT_DEFAULT);
            // The default table is keyed by the folded extension, which for_part relies on when it
            // looks up fold_key(extension).
            if (!table.defaults.emplace(fold_key(*extension), *type).second) refuse(msg::CT_DEFAULT_DUPLICATE);
        } else {
            refuse(msg::CT_UNEXPECTED);
        }
    }
    return table;
}

// --- the run ---------------------------------------------------------------------------

std::uint64_t max_ratio_per_mille(double ratio) {
    // NaN and negative ratios give 0, which refuses every member that expands. Huge ratios are
    // capped, and 2.5 gives 2500.
    if (!(ratio >= 0)) return 0;
    if (ratio > 1e15) return UINT64_MAX / 2;
    return static_cast<std::uint64_t>(ratio * 1000.0 + 0.5);
}

// --- the member pass -------------------------------------------------------------

// What checking one member found.
struct MemberOutcome {
    // failure holds a member's own refusal. xml holds the part's text when the member is XML.
    std::exception_ptr failure;
    bool is_xml = false;
    std::string xml;
    std::optional<XmlRecord> record;  // relationship parts only
};

// Raised in the second thread when the first has stopped the pass.
struct PassStopped {};

// Reads and checks every member but the content types, on two threads when
// there is enough to read: the outcome is the sequential one, since the
// first failure in member order is the one raised and members after it are
// not needed. The cancel check and the clock are the caller's and are only
// ever called on the calling thread; the second thread checks a flag the
// first sets when they stop the pass.
class MemberPass {
public:
    // Every field is a reference, so the pass must not outlive the archive, bytes, members, types,
    // limits or bounds it is given.
    MemberPass(zip_t* archive_, const std::string& bytes_, const std::vector<Member>& members_,
               const ContentTypes& types_, const OOXMLLimits& limits_, const XmlBounds& bounds_)
        : archive(archive_), bytes(bytes_), members(members_), types(types_), limits(limits_), bounds(bounds_) {}

    zip_t* archive;
    const std::string& bytes;
    const std::vector<Member>& members;
    const ContentTypes& types;
    const OOXMLLimits& limits;
    const XmlBounds& bounds;
    std::uint64_t xml_total_before = 0;

    // Below this much to read, a second thread costs more than it saves.
    static constexpr std::uint64_t PARALLEL_BYTES = 256 * 1024;

    std::vector<MemberOutcome> run(const Budget& budget) {
        const std::size_t count = members.size();
        outcomes_.assign(count, MemberOutcome{});
        // A first_failure_ equal to count means no member has failed.
        first_failure_ = count;
        // The running XML total after each member (as the sequential pass
        // would add it), from the declared sizes.
        xml_total_after_.assign(count, 0);
        // The totals start after the content-types part. With 1000 bytes before it and members of
        // 200 (XML), 50 (binary) and 300 (XML), they run 1200, 1200, 1500.
        std::uint64_t total = xml_total_before;
        std::uint64_t to_read = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The content-types part is skipped because xml_total_before already counts it.
            if (members[i].name != CONTENT_TYPES_PART && is_xml_member(members[i])) total += members[i].size;
            xml_total_after_[i] = total;
            to_read += members[i].size;
        }

        const BudgetCheck own_check = [&budget] { budget.check(); };
        // Without a second thread, this one reads every member.
        HelperThread helper(to_read >= PARALLEL_BYTES && count > 2,
                            [this](const std::atomic<bool>& stop) { run_helper(stop); });
        // The calling thread reads too, sharing next_ with the helper, so each member is taken
        // exactly once.
        work(archive, own_check);
        // The second thread's last member, still seeing the deadline and
        // the cancel check.
        helper.wait([&budget] { budget.check(); });
        // A cancel or timeout outranks any member failure found before it.
        if (budget_failure_) std::rethrow_exception(budget_failure_);
        // first_failure_ is the lowest failing index, so the refusal matches what a one-thread
        // pass in member order would give.
        if (first_failure_ < count) std::rethrow_exception(outcomes_[first_failure_].failure);
        return std::move(outcomes_);
    }

private:
    std::vector<MemberOutcome> outcomes_;
    std::vector<std::uint64_t> xml_total_after_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> first_failure_{0};
    std::atomic<bool> stop_{false};      // set by the calling thread's budget failure
    std::exception_ptr budget_failure_;  // the calling thread's only

    static bool xml_named(const Member& member) {
        return ends_with_folded(member.folded, ".xml") || ends_with_folded(member.folded, ".rels");
    }

    bool is_xml_member(const Member& member) const {
        const std::optional<std::string> type = types.for_part(member.name);
        return xml_named(member) || (type && is_xml_type(*type));
    }

    // If opening the second archive fails, HelperThread swallows the exception, and the members it
    // never took stay in next_ for the calling thread.
    void run_helper(const std::atomic<bool>& stop) {
        // Archive readers keep a position of their own: one per thread.
        // Should this fail, the calling thread reads what this one did not take.
        const Archive own = open_archive(bytes);
        // The helper never calls the caller's budget; it ends as soon as the caller's failure flag
        // or the HelperThread stop flag is set.
        const BudgetCheck check = [this, &stop] {
            if (stop_.load(std::memory_order_relaxed) || stop.load(std::memory_order_relaxed)) throw PassStopped{};
        };
        work(own.get(), check);
    }

    // Takes members in order until none is left or an earlier one failed.
    void work(zip_t* reader, const BudgetCheck& check) {
        Block block(chunk_size(limits));
        const Decompressor decompressor(libdeflate_alloc_decompressor());
        while (true) {
            const std::size_t i = next_.fetch_add(1);
            // A member after an earlier failure is skipped, since its outcome can no longer
            // matter.
            if (i >= members.size() || i > first_failure_.load() || stop_.load()) return;
            // The content-types part was read and checked before the pass.
            if (members[i].name == CONTENT_TYPES_PART) continue;
            try {
                check_member(reader, check, block, decompressor.get(), i);
            } catch (const PassStopped&) {
                return;
            } catch (const OOXMLPreflightCancelled&) {
                budget_failure_ = std::current_exception();
                stop_ = true;
                return;
            } catch (const OOXMLPreflightTimeout&) {
                budget_failure_ = std::current_exception();
                stop_ = true;
                return;
            } catch (...) {
                outcomes_[i].failure = std::current_exception();
                // The loop only lowers first_failure_: failures at 7 and then 4 leave 4, whichever
                // thread finishes first.
                std::size_t seen = first_failure_.load();
                while (i < seen && !first_failure_.compare_exchange_weak(seen, i)) {
                }
            }
        }
    }

    void check_member(zip_t* reader, const BudgetCheck& check, Block& block, libdeflate_decompressor* decompressor,
                      std::size_t index) {
        const Member& member = members[index];
        check();
        // Dereferencing is safe here because check_package refuses any untyped member before the
        // pass starts.
        const std::string type = *types.for_part(member.name);
        const bool xml_type = is_xml_type(type);
        const bool relationship = is_relationship_type(type);
        if (xml_named(member) && !xml_type) refuse(msg::XML_NAMED_NON_XML, member.name);
        if (ends_with_folded(member.folded, ".rels") && !relationship) refuse(msg::RELS_WRONG_TYPE, member.name);
        const bool is_xml = xml_named(member) || xml_type;
        // The declared size is tested before reading, and reading then refuses any other size.
        if (is_xml && member.size > limits.max_xml_bytes) refuse(msg::XML_TOO_BIG, member.name);
        if (member.media && member.size > limits.max_media_bytes) refuse(msg::MEDIA_SIZE, member.name);
        if (!is_xml) return read_member(reader, member, limits, check, block, nullptr);
        MemberOutcome& outcome = outcomes_[index];
        read_xml_member(reader, member, limits, check, block, decompressor, outcome.xml);
        // Using the precomputed total keeps this check independent of which thread finishes which
        // member first.
        if (xml_total_after_[index] > limits.max_total_xml_bytes) refuse(msg::XML_BUDGET);
        // Only relationship parts get a parsed record back, for check_relationships.
        outcome.record = check_xml(outcome.xml, member.name, bounds, check, relationship);
        outcome.is_xml = true;
    }
};

OOXMLPreflightReport check_package(const std::string& bytes, const KindParts& kind, const OOXMLLimits& limits,
                                   const Budget& budget, std::map<std::string, std::string, std::less<>>& kept_xml) {
    Archive archive = open_archive(bytes);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // A negative count signals a libzip failure and is refused like an empty archive.
    if (count <= 0 || static_cast<std::uint64_t>(count) > limits.max_entries) refuse(msg::ENTRY_COUNT);
    // Names are taken from the directory's own bytes, where a NUL is still a NUL.
    const std::optional<ZipDirectory> directory = checked_directory(bytes, archive.get());
    // Directory entries are matched by index with libzip's, and that agreement is checked here.
    if (!directory) refuse_zip(ZIP_ER_INCONS);

    OOXMLPreflightReport report;
    report.kind = std::string(kind.kind);
    report.archive_bytes = bytes.size();
    report.entries = static_cast<std::uint64_t>(count);

    std::vector<Member> members;
    std::set<std::string, std::less<>> names;
    std::set<std::string, std::less<>> folded_names;
    std::map<std::string, std::size_t, std::less<>> by_name;
    const std::uint64_t ratio = max_ratio_per_mille(limits.max_compression_ratio);
    for (zip_int64_t i = 0; i < count; ++i) {
        budget.check();
        const auto index = static_cast<zip_uint64_t>(i);
        const std::string stored = decoded_name((*directory)[static_cast<std::size_t>(i)]);
        // A trailing slash marks a folder entry, which canonical_member_name strips before
        // checking.
        const bool folder = !stored.empty() && stored.back() == '/';
        std::string name = canonical_member_name(stored, folder);
        if (!names.insert(name).second) refuse(msg::EXACT_DUPLICATE, name);
        std::string folded = fold_key(name);
        // Both folded forms are kept, so "xl/Foo.xml" and "XL/foo.xml" collide, as would "Straße"
        // and "STRASSE".
        if (!folded_names.insert(folded).second) refuse(msg::FOLDED_DUPLICATE, name);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0) {
            refuse_zip(zip_error_code_zip(zip_get_error(archive.get())));
        }
        // The high 16 bits hold a Unix mode when the creator wrote one. Only an empty file type, a
        // regular file or a directory passes.
        const std::uint32_t type_bits = (attributes >> 16) & 0170000;
        if (type_bits != 0 && type_bits != 0100000 && type_bits != 0040000) refuse(msg::LINKED_MEMBER, name);

        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) != 0) refuse_zip(zip_error_code_zip(zip_get_error(archive.get())));
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
            refuse(msg::ENCRYPTED_MEMBER, name);
        }
        if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) refuse(msg::BAD_METHOD, name);
        const std::uint64_t compressed = stat.comp_size;
        const std::uint64_t expanded = stat.size;
        if (compressed > limits.max_member_compressed_bytes) refuse(msg::MEMBER_COMPRESSED, name);
        if (expanded > limits.max_member_expanded_bytes) refuse(msg::MEMBER_EXPANSION, name);
        // A member that claims expansion from nothing would slip past the ratio test, which
        // divides by the compressed size.
        if (expanded > 0 && compressed == 0) refuse(msg::BAD_COMPRESSION_METADATA, name);
        // expanded / compressed > ratio, in integers: the sizes are bounded above,
        // so the products fit in 128 bits.
        if (compressed > 0 && static_cast<Wide>(expanded) * 1000 >
                                  static_cast<Wide>(compressed) * ratio) {
            refuse(msg::RATIO, name);
        }
        // Folder entries pass every entry check but become no member, and add nothing to the
        // totals.
        if (folder) continue;
        Member member{name,     index, expanded, is_media(folded), std::move(folded), compressed,
                      stat.comp_method == ZIP_CM_DEFLATE, stat.crc};
        if (member.media && expanded > limits.max_media_bytes) refuse(msg::MEDIA_SIZE, name);
        report.expanded_bytes += expanded;
        // The total is the sum of declared sizes, and reading later refuses any member that
        // differs from its size.
        if (report.expanded_bytes > limits.max_total_expanded_bytes) refuse(msg::TOTAL_EXPANSION);
        by_name.emplace(name, members.size());
        members.push_back(std::move(member));
    }

    std::set<std::string, std::less<>> member_names;
    for (const Member& member : members) member_names.insert(member.name);
    std::vector<std::string> missing;
    // Required parts are looked up by canonical name, and must be files, not folders.
    for (std::string_view required : {CONTENT_TYPES_PART, ROOT_RELS_PART, kind.main_part}) {
        if (member_names.find(required) == member_names.end()) missing.emplace_back(required);
    }
    if (!missing.empty()) {
        std::sort(missing.begin(), missing.end());
        refuse(msg::MISSING_PARTS, fmt::join(missing, ", "));
    }
    if (!kind.main_rel_part.empty() && member_names.find(kind.main_rel_part) == member_names.end()) {
        refuse(msg::MISSING_MAIN_RELS, kind.main_rel_part);
    }

    const XmlBounds bounds{limits.max_xml_nodes, limits.max_xml_depth};
    const std::function<void()> budget_check = [&budget] { budget.check(); };
    Block block(chunk_size(limits));
    const Decompressor decompressor(libdeflate_alloc_decompressor());

    // The lookup always finds the part, since its absence was refused just above.
    const Member& types_member = members[by_name.find(CONTENT_TYPES_PART)->second];
    if (types_member.size > limits.max_xml_bytes) refuse(msg::CT_TOO_BIG);
    std::string xml;
    read_xml_member(archive.get(), types_member, limits, budget_check, block, decompressor.get(), xml);
    report.xml_bytes = xml.size();
    // The content-types part starts the XML budget that the member pass continues.
    if (report.xml_bytes > limits.max_total_xml_bytes) refuse(msg::XML_BUDGET);
    const ContentTypes types =
        read_content_types(*check_xml(xml, types_member.name, bounds, budget_check, true), member_names);
    // The main part needs an explicit override; a default by extension is not enough.
    if (types.overrides.find(kind.main_part) == types.overrides.end()) refuse(msg::CT_MAIN);
    std::vector<std::string> untyped;
    for (const Member& member : members) {
        if (member.name != CONTENT_TYPES_PART && !types.for_part(member.name)) untyped.push_back(member.name);
    }
    if (!untyped.empty()) {
        std::sort(untyped.begin(), untyped.end());
        // Only the first eight sorted names are reported, however many are untyped.
        untyped.resize(std::min<std::size_t>(untyped.size(), 8));
        refuse(msg::CT_MISSING, fmt::join(untyped, ", "));
    }

    // Every other member, in order; a member that is XML is kept for the
    // readers, and its size is known before it is read (reading refuses any
    // other size), so the running XML total is too.
    MemberPass pass(archive.get(), bytes, members, types, limits, bounds);
    pass.xml_total_before = report.xml_bytes;
    std::vector<MemberOutcome> outcomes = pass.run(budget);
    // The content-types text is released before the kept parts move out.
    std::string().swap(xml);
    std::map<std::string, XmlRecord> relationship_parts;
    for (std::size_t i = 0; i < members.size(); ++i) {
        MemberOutcome& outcome = outcomes[i];
        if (!outcome.is_xml) continue;
        report.xml_bytes += outcome.xml.size();
        if (outcome.record) {
            relationship_parts.emplace(members[i].name, std::move(*outcome.record));
            ++report.relationship_files;
        }
        // Readers read these parts next: keep them rather than inflate twice
        // (bounded by the total XML budget).
        kept_xml.emplace(members[i].name, std::move(outcome.xml));
    }

    // Relationships are checked only after every member has been read, against the full set of
    // member names and the main part.
    check_relationships(relationship_parts, member_names, std::string(kind.main_part));
    budget.check();
    return report;
}

}  // namespace

// A null buffer becomes empty and is refused as empty. The kind is checked first, so an unknown
// kind wins over a bad source.
PreparedOOXML prepare_ooxml(SharedBytes source, std::string_view kind, const OOXMLLimits& limits,
                            const CancelCheck& cancel_check, const PreflightClock& clock) {
    const KindParts& parts = kind_parts(kind);
    // The deadline starts here, so reading the source and checking the package share one time
    // limit.
    const Budget budget(limits, cancel_check, clock);
    if (!source) source = std::make_shared<const std::string>();
    budget.check();
    if (source->size() > limits.max_archive_bytes) refuse(msg::SOURCE_TOO_BIG);
    if (source->empty()) refuse(msg::SOURCE_EMPTY);
    auto kept = std::make_shared<std::map<std::string, std::string, std::less<>>>();
    OOXMLPreflightReport report = check_package(*source, parts, limits, budget, *kept);
    return PreparedOOXML(std::move(source), std::move(report), std::move(kept));
}

PreparedOOXML prepare_ooxml(const fs::path& source, std::string_view kind, const OOXMLLimits& limits,
                            const CancelCheck& cancel_check, const PreflightClock& clock) {
    const KindParts& parts = kind_parts(kind);
    const Budget budget(limits, cancel_check, clock);
    // The file is read into one buffer that is then shared, uncopied, with the check and with the
    // readers.
    auto bytes = std::make_shared<const std::string>(read_file_source(source, limits, budget));
    auto kept = std::make_shared<std::map<std::string, std::string, std::less<>>>();
    OOXMLPreflightReport report = check_package(*bytes, parts, limits, budget, *kept);
    return PreparedOOXML(std::move(bytes), std::move(report), std::move(kept));
}

PreparedOOXML prepare_ooxml(std::istream& source, std::string_view kind, const OOXMLLimits& limits,
                            const CancelCheck& cancel_check, const PreflightClock& clock) {
    const KindParts& parts = kind_parts(kind);
    const Budget budget(limits, cancel_check, clock);
    // The stream is copied whole into a new shared buffer; the caller's stream position is
    // restored afterwards.
    auto bytes = std::make_shared<const std::string>(read_stream_source(source, limits, budget));
    auto kept = std::make_shared<std::map<std::string, std::string, std::less<>>>();
    OOXMLPreflightReport report = check_package(*bytes, parts, limits, budget, *kept);
    return PreparedOOXML(std::move(bytes), std::move(report), std::move(kept));
}

std::string report_summary(const OOXMLPreflightReport& report) {
    // For example: "xlsx: 5120 bytes, 9 entries, 20480 bytes expanded, 18000 XML bytes, 3
    // relationship files".
    return fmt::format("{}: {} bytes, {} entries, {} bytes expanded, {} XML bytes, {} relationship files", report.kind,
                       report.archive_bytes, report.entries, report.expanded_bytes, report.xml_bytes,
                       report.relationship_files);
}

}  // namespace kestrova
