#pragma once
// The package check every DOCX, XLSX and PPTX passes before a reader sees it:
// one bounded in-memory copy, every entry and XML part checked, and the
// checked bytes handed back so the reader never touches the file again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ooxml_preflight/errors.h"
#include "ooxml_preflight/memory_stream.h"

namespace kestrova {

// Bounds of one preflight run.
struct OOXMLLimits {
    std::uint64_t max_archive_bytes = 134217728;
    std::uint64_t max_entries = 4096;
    std::uint64_t max_member_compressed_bytes = 67108864;
    std::uint64_t max_member_expanded_bytes = 67108864;
    std::uint64_t max_xml_bytes = 16777216;
    std::uint64_t max_media_bytes = 67108864;
    std::uint64_t max_total_expanded_bytes = 268435456;
    std::uint64_t max_total_xml_bytes = 67108864;
    double max_compression_ratio = 200.0;
    std::uint64_t max_xml_nodes = 500000;
    std::uint64_t max_xml_depth = 256;
    double timeout_seconds = 8.0;
    std::uint64_t read_chunk_bytes = 1048576;
};

inline constexpr OOXMLLimits DEFAULT_LIMITS{};

// What a successful run saw.
struct OOXMLPreflightReport {
    std::string kind;
    std::uint64_t archive_bytes = 0;
    std::uint64_t entries = 0;
    std::uint64_t expanded_bytes = 0;
    std::uint64_t xml_bytes = 0;
    std::uint64_t relationship_files = 0;
};

// XML parts as the check inflated them, by member name.
using CheckedXmlParts = std::shared_ptr<const std::map<std::string, std::string, std::less<>>>;

// The checked package: its bytes exactly as read, and the report.
class PreparedOOXML {
public:
    PreparedOOXML(SharedBytes payload, OOXMLPreflightReport report, CheckedXmlParts xml_parts = {})
        : payload_(std::move(payload)), report_(std::move(report)), xml_parts_(std::move(xml_parts)) {}

    const std::string& payload() const { return *payload_; }
    // The same buffer, for readers that keep it beyond this record.
    const SharedBytes& shared_payload() const { return payload_; }
    const OOXMLPreflightReport& report() const { return report_; }
    // A new readable, seekable stream over the payload on every call.
    std::unique_ptr<std::istream> open() const { return open_memory_stream(payload_); }
    // The inflated bytes of an XML part the check parsed, so that readers
    // need not inflate it again; nullptr when not kept.
    const std::string* checked_xml(std::string_view name) const {
        if (!xml_parts_) return nullptr;
        const auto found = xml_parts_->find(name);
        return found == xml_parts_->end() ? nullptr : &found->second;
    }
    const CheckedXmlParts& checked_xml_parts() const { return xml_parts_; }

private:
    SharedBytes payload_;
    OOXMLPreflightReport report_;
    CheckedXmlParts xml_parts_;
};

// Returns true when the user wants to stop; may also throw to stop.
using CancelCheck = std::function<bool()>;
// Seconds on a monotonic scale.
using PreflightClock = std::function<double()>;

// From a file path ("~" expands to the home folder).
PreparedOOXML prepare_ooxml(const std::filesystem::path& source, std::string_view kind,
                            const OOXMLLimits& limits = DEFAULT_LIMITS, const CancelCheck& cancel_check = {},
                            const PreflightClock& clock = {});
// From a seekable stream; its position is restored afterwards.
PreparedOOXML prepare_ooxml(std::istream& source, std::string_view kind, const OOXMLLimits& limits = DEFAULT_LIMITS,
                            const CancelCheck& cancel_check = {}, const PreflightClock& clock = {});
// From bytes already in memory (a conversion's result): checked in place and
// handed back as the payload without a copy.
PreparedOOXML prepare_ooxml(SharedBytes source, std::string_view kind, const OOXMLLimits& limits = DEFAULT_LIMITS,
                            const CancelCheck& cancel_check = {}, const PreflightClock& clock = {});

// One line for tools and logs: "docx: 12 entries, 4567 bytes, ...".
std::string report_summary(const OOXMLPreflightReport& report);

}  // namespace kestrova
