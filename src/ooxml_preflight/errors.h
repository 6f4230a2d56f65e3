/*
 * Every preflight refusal is an OOXMLPreflightError carrying one of the messages below, except an
 * unknown kind, which is raised as a plain InvalidValueError. Cancellation and timeout are
 * subclasses, so a handler that catches the base class also catches them. To tell them apart, a
 * handler must catch them before the base, as MemberPass::work does. Messages containing "{}" are
 * formatted at run time through fmt::runtime, with the member, part or relationship file as the
 * argument.
 */
#pragma once
// Error kinds of the OOXML package preflight and every message it gives.

#include <string>
#include <string_view>

#include "data_boundary/errors.h"

namespace kestrova {

// Every refusal of a package: an invalid value, never a crash of the reader.
class OOXMLPreflightError : public InvalidValueError {
public:
    using InvalidValueError::InvalidValueError;
    // The kind names the error class by its own name, for callers that report or sort errors by
    // kind.
    std::string_view kind() const noexcept override { return "OOXMLPreflightError"; }
};

// Raised by Budget::check when the caller's cancel check returns true, and also when that check
// throws.
class OOXMLPreflightCancelled : public OOXMLPreflightError {
public:
    using OOXMLPreflightError::OOXMLPreflightError;
    std::string_view kind() const noexcept override { return "OOXMLPreflightCancelled"; }
};

// Raised by Budget::check once the clock passes the deadline fixed when the budget was made.
class OOXMLPreflightTimeout : public OOXMLPreflightError {
public:
    using OOXMLPreflightError::OOXMLPreflightError;
    std::string_view kind() const noexcept override { return "OOXMLPreflightTimeout"; }
};

// The messages; "{}" stands for the member, part or relationship file named.
namespace ooxml_preflight_messages {
// Formatted with the kind passed through quoted_literal. kind_parts raises it before any source is
// read.
inline constexpr std::string_view UNSUPPORTED_KIND = "Unsupported OOXML kind: {}";
// Checked before the deadline at every budget check, so a run that is both cancelled and late
// reports a cancel.
inline constexpr std::string_view CANCELLED = "Office package validation was cancelled.";
inline constexpr std::string_view TIMED_OUT = "Office package validation exceeded its time limit.";

// Raised when the path itself is a link or a reparse point. It is checked before the path is
// resolved, so the link is seen and never followed.
inline constexpr std::string_view SOURCE_LINK = "Office package source must not be a link or reparse point.";
inline constexpr std::string_view SOURCE_NOT_REGULAR = "Office package source must be a regular local file.";
// Covers a file size of zero and one above max_archive_bytes, both found before any byte is read.
inline constexpr std::string_view SOURCE_SIZE = "Office package is empty or exceeds the compressed-size limit.";
// Raised when the file's device, inode, size or modification time differs between the first stat,
// the opened handle and the stat after reading. It is also raised when the byte count read differs
// from the first size.
inline constexpr std::string_view SOURCE_CHANGED = "Office package changed while it was being validated.";
// Raised when a stream cannot be put back to its start.
inline constexpr std::string_view STREAM_NOT_SEEKABLE = "Office package stream must be seekable.";
inline constexpr std::string_view SOURCE_NOT_BYTES = "Office package source did not return bytes.";
// Raised for an in-memory buffer, a file or a stream that reads past max_archive_bytes.
inline constexpr std::string_view SOURCE_TOO_BIG = "Office package exceeds the compressed-size limit.";
// Raised for a null or empty shared buffer, and for a stream that yields no bytes.
inline constexpr std::string_view SOURCE_EMPTY = "Office package is empty.";

// The "{}" receives a failure class name from zip_failure_class, such as "ChecksumMismatch", and
// never the raw libzip code.
inline constexpr std::string_view BAD_ZIP = "Office package is not a valid bounded ZIP container: {}";
// Raised when libzip counts zero entries, or more than max_entries.
inline constexpr std::string_view ENTRY_COUNT = "Office package has no members or too many members.";
// Compares canonical names, so "./xl/a.xml" and "xl/a.xml" count as the same name.
inline constexpr std::string_view EXACT_DUPLICATE = "Office package contains an exact duplicate member: {}";
// Compares fold_key forms, so names that differ only by letter case or by Unicode composition
// collide.
inline constexpr std::string_view FOLDED_DUPLICATE = "Office package contains a case/Unicode-colliding member: {}";
// Raised for entries whose Unix file-type bits mark something other than a regular file or a
// directory.
inline constexpr std::string_view LINKED_MEMBER = "Office package contains a linked or special member: {}";
inline constexpr std::string_view ENCRYPTED_MEMBER = "Office package contains an encrypted member: {}";
// Only stored and deflated members pass.
inline constexpr std::string_view BAD_METHOD = "Office package uses an unsupported compression method: {}";
inline constexpr std::string_view MEMBER_COMPRESSED = "Office package member exceeds the compressed-size limit: {}";
inline constexpr std::string_view MEMBER_EXPANSION = "Office package member exceeds the expansion limit: {}";
// Raised when a member expands to a nonzero size from zero compressed bytes, a case the ratio test
// cannot measure.
inline constexpr std::string_view BAD_COMPRESSION_METADATA = "Office package member has invalid compression metadata: {}";
// Raised when the declared expanded size divided by the compressed size exceeds
// max_compression_ratio.
inline constexpr std::string_view RATIO = "Office package member exceeds the compression-ratio limit: {}";
// Applies to members under word/media/, xl/media/ or ppt/media/, whatever the letter case.
inline constexpr std::string_view MEDIA_SIZE = "Office media part exceeds the media size limit: {}";
// The sum of the declared expanded sizes of all non-folder members is measured against
// max_total_expanded_bytes.
inline constexpr std::string_view TOTAL_EXPANSION = "Office package exceeds the total expansion limit.";

// Raised for an empty name, a name of more than 1024 code points, or a name containing NUL.
inline constexpr std::string_view NAME_INVALID = "Office package contains an invalid member name.";
// Raised for a backslash anywhere in the name and for any "//".
inline constexpr std::string_view NAME_SEPARATOR = "Office package contains an ambiguous member separator.";
// Raised for a leading "/" and for a leading drive letter followed by ":".
inline constexpr std::string_view NAME_ABSOLUTE = "Office package contains an absolute or device-qualified member.";
inline constexpr std::string_view NAME_DIRECTORY = "Office package contains an invalid directory member.";
// Raised for ".." in any component, even one the path would not climb out of.
inline constexpr std::string_view NAME_TRAVERSAL = "Office package contains a traversal member.";
inline constexpr std::string_view NAME_WINDOWS_AMBIGUOUS = "Office package contains a Windows-ambiguous path component.";
inline constexpr std::string_view NAME_CONTROL = "Office package path contains control characters.";
inline constexpr std::string_view NAME_STREAM = "Office package path contains a drive or stream separator.";
inline constexpr std::string_view NAME_DEVICE = "Office package path contains a reserved Windows device name.";
// Raised for a name made only of "." components, and for any empty component left after "."
// components are dropped.
inline constexpr std::string_view NAME_EMPTY_COMPONENT = "Office package contains a relative or empty path component.";

// The missing names are sorted and joined with ", " into one message.
inline constexpr std::string_view MISSING_PARTS = "Office package is missing required parts: {}";
// Required for xlsx and pptx packages, never for docx.
inline constexpr std::string_view MISSING_MAIN_RELS = "Office package is missing its main relationship part: {}";

// Raised for a content-types part whose declared size exceeds max_xml_bytes. It is checked before
// the part is read.
inline constexpr std::string_view CT_TOO_BIG = "[Content_Types].xml exceeds the XML size limit.";
// Measured against the running XML total, counted in member order and starting with the
// content-types part.
inline constexpr std::string_view XML_BUDGET = "Office package exceeds the total XML budget.";
inline constexpr std::string_view CT_ROOT = "[Content_Types].xml has the wrong root or namespace.";
inline constexpr std::string_view CT_OVERRIDE = "Content type override is malformed.";
// Two overrides collide when their canonical part names have the same fold_key.
inline constexpr std::string_view CT_OVERRIDE_DUPLICATE = "Content type overrides contain a duplicate/case collision.";
inline constexpr std::string_view CT_OVERRIDE_MISSING = "Content type override points to a missing part: {}";
inline constexpr std::string_view CT_DEFAULT = "Content type default is malformed.";
// Two defaults collide when their extensions have the same fold_key, as with "XML" and "xml".
inline constexpr std::string_view CT_DEFAULT_DUPLICATE = "Content type defaults contain a duplicate/case collision.";
inline constexpr std::string_view CT_UNEXPECTED = "[Content_Types].xml contains an unexpected element.";
inline constexpr std::string_view CT_MAIN = "The main Office document part has no content type override.";
// Lists at most eight member names, sorted, that neither an override nor a default extension
// types.
inline constexpr std::string_view CT_MISSING = "Office package parts are missing semantic content types: {}";

// Raised for a member whose name ends in ".xml" or ".rels", in any letter case, when its content
// type is not an XML type.
inline constexpr std::string_view XML_NAMED_NON_XML = "Office XML-named part is declared as non-XML: {}";
// A ".rels" member must have exactly the relationships content type, compared in ASCII lower case.
inline constexpr std::string_view RELS_WRONG_TYPE = "Office relationship-named part has the wrong content type: {}";
inline constexpr std::string_view XML_TOO_BIG = "Office XML part exceeds the XML size limit: {}";
// Raised as soon as a member yields more bytes than its declared size or than
// max_member_expanded_bytes.
inline constexpr std::string_view EXPANDED_BEYOND = "Office member expanded beyond its declared/safe size: {}";
// Raised when a member ends with fewer bytes than its declared size.
inline constexpr std::string_view SIZE_INCONSISTENT = "Office package member size is inconsistent: {}";

inline constexpr std::string_view XML_FORBIDDEN = "Office XML contains a forbidden DTD/entity declaration: {}";
inline constexpr std::string_view XML_NODES = "Office XML contains too many nodes: {}";
inline constexpr std::string_view XML_DEPTH = "Office XML nesting exceeds the safety limit: {}";
inline constexpr std::string_view XML_ROOTS = "Office XML contains multiple document roots: {}";
inline constexpr std::string_view XML_BOUNDARY = "Office XML has an invalid element boundary: {}";
inline constexpr std::string_view XML_MALFORMED = "Office XML is malformed: {}";
inline constexpr std::string_view XML_DECODE = "Office XML could not be decoded safely: {}";

inline constexpr std::string_view REL_ROOT = "Relationship XML has the wrong root/namespace: {}";
inline constexpr std::string_view REL_ELEMENT = "Unexpected element in relationship file: {}";
inline constexpr std::string_view REL_FIELDS = "Relationship entry is missing fields or duplicates an Id: {}";
// The only message here with two "{}"; it takes two arguments.
inline constexpr std::string_view REL_TARGET_MISSING = "Relationship target is missing from the Office package: {} -> {}";
inline constexpr std::string_view REL_MODE = "Relationship TargetMode is invalid in {}";
inline constexpr std::string_view REL_LOCATION = "Malformed relationship-part location: {}";
inline constexpr std::string_view REL_NAME = "Malformed relationship-part name: {}";
inline constexpr std::string_view REL_TARGET_INVALID = "Relationship target is invalid in {}";
inline constexpr std::string_view REL_TARGET_UNSAFE = "Relationship target is unsafe in {}";
inline constexpr std::string_view REL_NOT_PATH = "Internal relationship target is not a package path in {}";
inline constexpr std::string_view REL_FRAGMENT = "Unexpected relationship fragment in {}";
inline constexpr std::string_view REL_ESCAPES = "Relationship target escapes the Office package in {}";
inline constexpr std::string_view REL_EXTERNAL = "Unsupported external relationship in {}";
inline constexpr std::string_view EXT_INVALID = "External hyperlink target is invalid in {}";
inline constexpr std::string_view EXT_SCHEME = "External hyperlink uses an unsafe scheme in {}";
inline constexpr std::string_view EXT_HOST = "External hyperlink host is invalid in {}";
inline constexpr std::string_view REL_NOT_PARSED = "Relationship part was not securely parsed: {}";
// Refers to the root relationships part, "_rels/.rels", which is also one of the required parts.
inline constexpr std::string_view ROOT_RELS = "Office package root relationships are missing or malformed.";
inline constexpr std::string_view MAIN_PART = "Office package root relationship does not identify exactly one expected main part.";
}  // namespace ooxml_preflight_messages

}  // namespace kestrova
