#include <cstring>
#include <sstream>

#include <fmt/format.h>
#include <zlib.h>

#include "ooxml/package.h"

namespace kestrova::ooxml {

namespace msg = ooxml_package_messages;

namespace {

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Raw deflate (no zlib header), as ZIP stores it.
std::string raw_deflate(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::bad_alloc();
    return out;
}

// Fixed DOS time (1980-01-01 00:00): the same document gives the same bytes.
constexpr std::uint32_t DOS_TIME = 0;
constexpr std::uint32_t DOS_DATE = (1 << 5) | 1;

}  // namespace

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
    member.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    std::string deflated = bytes.empty() ? std::string() : raw_deflate(bytes);
    // Stored when deflating would pass the reader's ratio limit (long runs of
    // empty paragraphs compress far beyond it) or would not save anything.
    const double ratio = limits_.max_compression_ratio;
    const bool store = bytes.empty() || static_cast<double>(deflated.size()) * ratio < static_cast<double>(bytes.size()) ||
                       deflated.size() >= bytes.size();
    const std::string& data = store ? bytes : deflated;
    member.method = store ? 0 : 8;
    member.stored_size = data.size();
    member.offset = out_.size();
    if (out_.size() + data.size() + 30 + member.name.size() > limits_.max_archive_bytes) {
        throw OOXMLWriteError(fmt::format(fmt::runtime(msg::PACKAGE_TOO_LARGE), limits_.max_archive_bytes));
    }
    put32(out_, 0x04034b50);
    put16(out_, 20);
    put16(out_, 1 << 11);  // names are UTF-8
    put16(out_, member.method);
    put16(out_, DOS_TIME);
    put16(out_, DOS_DATE);
    put32(out_, member.crc);
    put32(out_, static_cast<std::uint32_t>(member.stored_size));
    put32(out_, static_cast<std::uint32_t>(member.size));
    put16(out_, static_cast<std::uint32_t>(member.name.size()));
    put16(out_, 0);
    out_ += member.name;
    out_ += data;
    members_.push_back(std::move(member));
}

std::string PackageWriter::finish() {
    const std::uint64_t directory_offset = out_.size();
    for (const Member& member : members_) {
        put32(out_, 0x02014b50);
        put16(out_, 20);
        put16(out_, 20);
        put16(out_, 1 << 11);
        put16(out_, member.method);
        put16(out_, DOS_TIME);
        put16(out_, DOS_DATE);
        put32(out_, member.crc);
        put32(out_, static_cast<std::uint32_t>(member.stored_size));
        put32(out_, static_cast<std::uint32_t>(member.size));
        put16(out_, static_cast<std::uint32_t>(member.name.size()));
        put16(out_, 0);
        put16(out_, 0);
        put16(out_, 0);
        put16(out_, 0);
        put32(out_, 0);
        put32(out_, static_cast<std::uint32_t>(member.offset));
        out_ += member.name;
    }
    const std::uint64_t directory_size = out_.size() - directory_offset;
    put32(out_, 0x06054b50);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, static_cast<std::uint32_t>(members_.size()));
    put16(out_, static_cast<std::uint32_t>(members_.size()));
    put32(out_, static_cast<std::uint32_t>(directory_size));
    put32(out_, static_cast<std::uint32_t>(directory_offset));
    put16(out_, 0);
    if (out_.size() > limits_.max_archive_bytes || members_.size() > limits_.max_entries) {
        throw OOXMLWriteError(fmt::format(fmt::runtime(msg::PACKAGE_TOO_LARGE), limits_.max_archive_bytes));
    }
    members_.clear();
    seen_.clear();
    return std::move(out_);
}

}  // namespace kestrova::ooxml
