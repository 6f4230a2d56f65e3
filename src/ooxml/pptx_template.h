#pragma once
// The fixed parts of the presentations we write.

#include <string_view>

namespace kestrova::ooxml::pptx_template {

inline constexpr std::string_view REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view CONTENT_TYPE = "application/vnd.openxmlformats-officedocument.";

// Parts written as they are.
extern const std::string_view ROOT_RELS;
extern const std::string_view SLIDE_MASTER;
extern const std::string_view SLIDE_MASTER_RELS;
extern const std::string_view SLIDE_LAYOUT;
extern const std::string_view SLIDE_LAYOUT_RELS;
extern const std::string_view THEME;
extern const std::string_view NOTES_MASTER;
extern const std::string_view NOTES_MASTER_RELS;
extern const std::string_view PRES_PROPS;
extern const std::string_view VIEW_PROPS;
extern const std::string_view TABLE_STYLES;

// The XML declaration every part starts with.
inline constexpr std::string_view DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The namespaces of presentation parts, as attributes of their root.
inline constexpr std::string_view PART_NAMESPACES =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// The start of every shape tree.
inline constexpr std::string_view GROUP_PROPERTIES =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";

}  // namespace kestrova::ooxml::pptx_template
