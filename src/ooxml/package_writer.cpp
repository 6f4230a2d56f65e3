/*
 * Builds a ZIP archive in memory for an office package. Each part is checked against limits_,
 * given a CRC-32, deflated or stored, and appended at once to out_ as a local header followed by
 * its data, while a Member keeps what the central directory needs. finish then writes the central
 * directory and end records after the last part and returns the bytes, so every add call must come
 * before it.
 */
#include <cstring>
#include <sstream>

#include <fmt/format.h>
#include <zlib.h>

#include "data_boundary/zip_records.h"
#include "ooxml/package.h"

namespace kestrova::ooxml {

namespace msg = ooxml_messages;

namespace {

// Raw deflate (no zlib header), as ZIP stores it.
std::string raw_deflate(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    // deflateBound is the most output this input can need, so one Z_FINISH call into a buffer of
    // that size should end the stream; a failed init or any other status is reported as bad_alloc.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // total_out is the real compressed length; the stream is freed before the status is checked.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::bad_alloc();
    return out;
}

// Fixed DOS time (1980-01-01 00:00): the same document gives the same bytes;
// names are always marked UTF-8.
zip::MemberRecord record_of(const std::string& name, std::uint16_t method, std::uint32_t crc,
                            std::uint64_t stored_size, std::uint64_t size, std::uint64_t offset) {
    zip::MemberRecord record;
    record.name = name;
    record.flags = zip::FLAG_UTF8_NAME;
    record.method = method;
    record.dos_time = 0;
    record.dos_date = zip::EARLIEST_DOS_DATE;
    record.crc32 = crc;
    record.compressed_size = stored_size;
    record.size = size;
    record.header_offset = offset;
    return record;
}

}  // namespace

// Counts start tags by scanning each '<'. End tags and processing instructions (the declaration
// included) are passed over, and '<!' forms other than a comment or CDATA are passed over without
// counting. Example: "<a><!--<b>--><c/></a>" gives 2, because the '<b>' inside the comment is
// jumped. An unterminated comment or CDATA, or a '<' as the last character, stops the count there.
std::uint64_t count_elements(std::string_view xml) noexcept {
    std::uint64_t count = 0;
    for (std::size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
        if (i + 1 >= xml.size()) break;
        const char next = xml[i + 1];
        if (next == '/' || next == '?') continue;
        if (next == '!') {
            // Comments and CDATA may hold '<': skip to their end.
            const std::string_view rest = xml.substr(i);
            const std::size_t end = rest.starts_with("<!--")       ? xml.find("-->", i + 4)
                                    : rest.starts_with("<![CDATA[") ? xml.find("]]>", i + 9)
                                                                    : i;
            if (end == std::string_view::npos) break;
            // The next search starts after end, which sits on the closing marker; for other '<!'
            // forms end is i, so only that '<' is passed.
            i = end;
            continue;
        }
        ++count;
    }
    return count;
}

void PackageWriter::add_xml(std::string name, std::string xml) {
    if (xml.size() > limits_.max_xml_bytes) {
        throw OOXMLWriteError(fmt::format(fmt::runtime(msg::PART_TOO_LARGE), name, limits_.max_xml_bytes));
    }
    if (count_elements(xml) > limits_.max_xml_nodes) {
        throw OOXMLWriteError(fmt::format(fmt::runtime(msg::PART_TOO_MANY_ELEMENTS), name, limits_.max_xml_nodes));
    }
    add_member(std::move(name), std::move(xml));
}

void PackageWriter::add_xml(std::string name, const pugi::xml_document& document) {
    std::ostringstream stream;
    document.save(stream, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // Saved without a declaration, then given this one by hand, so every serialised part starts
    // the same way; its '<?' is not counted as an element.
    add_xml(std::move(name), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + stream.str());
}

void PackageWriter::add_binary(std::string name, std::string bytes) {
    if (bytes.size() > limits_.max_media_bytes) {
        throw OOXMLWriteError(fmt::format(fmt::runtime(msg::PART_TOO_LARGE), name, limits_.max_media_bytes));
    }
    add_member(std::move(name), std::move(bytes));
}

void PackageWriter::add_member(std::string name, std::string bytes) {
    if (!seen_.emplace(name, true).second) throw OOXMLWriteError(fmt::format(fmt::runtime(msg::DUPLICATE_PART), name));
    Member member;
    member.name = std::move(name);
    member.size = bytes.size();
    // The CRC and size always describe the uncompressed bytes, whichever method is chosen.
    member.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    std::string deflated = bytes.empty() ? std::string() : raw_deflate(bytes);
    // Stored when deflating would pass the reader's ratio limit (long runs of
    // empty paragraphs compress far beyond it) or would not save anything.
    const double ratio = limits_.max_compression_ratio;
    // deflated * ratio < size means reading would expand the part more than ratio times: with
    // ratio 100, 10000 bytes deflating to 50 give 5000 < 10000, so they are stored.
    const bool store = bytes.empty() || static_cast<double>(deflated.size()) * ratio < static_cast<double>(bytes.size()) ||
                       deflated.size() >= bytes.size();
    const std::string& data = store ? bytes : deflated;
    member.method = store ? 0 : 8;
    member.stored_size = data.size();
    // The offset is where this part's local header begins, taken before anything is appended.
    member.offset = out_.size();
    // 30 is the fixed length of a ZIP local header; the check runs before appending, so a refused
    // part leaves out_ as it was.
    if (out_.size() + data.size() + 30 + member.name.size() > limits_.max_archive_bytes) {
        throw OOXMLWriteError(fmt::format(fmt::runtime(msg::PACKAGE_TOO_LARGE), limits_.max_archive_bytes));
    }
    zip::append_local_header(
        out_, record_of(member.name, member.method, member.crc, member.stored_size, member.size, member.offset));
    out_ += data;
    members_.push_back(std::move(member));
}

std::string PackageWriter::finish() {
    // The central directory starts where the last part's data ends, with one record per member in
    // the order added, repeating its local header's values.
    const std::uint64_t directory_offset = out_.size();
    for (const Member& member : members_) {
        zip::append_central_record(
            out_, record_of(member.name, member.method, member.crc, member.stored_size, member.size, member.offset));
    }
    const std::uint64_t directory_size = out_.size() - directory_offset;
    zip::append_end_records(out_, members_.size(), directory_offset, directory_size, zip::MADE_BY_DOS);
    // Limits are checked on the finished archive, directory and end records included.
    if (out_.size() > limits_.max_archive_bytes || members_.size() > limits_.max_entries) {
        throw OOXMLWriteError(fmt::format(fmt::runtime(msg::PACKAGE_TOO_LARGE), limits_.max_archive_bytes));
    }
    members_.clear();
    seen_.clear();
    return std::move(out_);
}

}  // namespace kestrova::ooxml
