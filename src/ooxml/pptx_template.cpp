// Our presentation template: one master with one blank layout, a theme in
// the suite's colours, and a notes master, as small as the formats allow.
#include "ooxml/pptx_template.h"

namespace kestrova::ooxml::pptx_template {

// The declaration each part begins with, the same one add_xml prepends to saved documents.
#define KESTROVA_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
// Pasted inside a root start tag, so the a:, r: and p: prefixes resolve in every presentation part
// that uses it.
#define KESTROVA_NS                                                    \
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"" \
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"" \
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
// Opening tag of a relationships part; each string using it writes its own closing tag.
#define KESTROVA_RELS "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
// Relationship type prefix: each type is this plus a suffix such as officeDocument, slideLayout,
// slideMaster or theme.
#define KESTROVA_REL "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
// Properties of the shape tree itself, placed first in every spTree here: id 1, an empty name, and
// zero offsets and extents for both the group and its children.
#define KESTROVA_GROUP                                                                                   \
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"                   \
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>" \
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>"
// Sends the background and text slots to the theme's light and dark colours and each accent to
// itself; shared by the slide master and the notes master.
#define KESTROVA_CLRMAP                                                                                          \
    "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "          \
    "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "           \
    "folHlink=\"folHlink\"/>"

// Package root relationships: rId1 marks ppt/presentation.xml as the main document.
const std::string_view ROOT_RELS = KESTROVA_DECL KESTROVA_RELS
    "<Relationship Id=\"rId1\" Type=\"" KESTROVA_REL "officeDocument\" Target=\"ppt/presentation.xml\"/>"
    "</Relationships>";

// The background is the bg1 scheme colour, which the colour map sends to lt1, and the single
// layout entry's r:id rId1 resolves through SLIDE_MASTER_RELS. Text sizes are in hundredths of a
// point, so titles are 44 pt, body 20 pt and other text 18 pt; +mj-lt and +mn-lt take the theme's
// major and minor Latin fonts.
const std::string_view SLIDE_MASTER = KESTROVA_DECL "<p:sldMaster" KESTROVA_NS ">"
    "<p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" KESTROVA_GROUP
    "</p:spTree></p:cSld>" KESTROVA_CLRMAP
    "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
    "<p:txStyles>"
    "<p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\" kern=\"1200\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>"
    "<a:latin typeface=\"+mj-lt\"/></a:defRPr></a:lvl1pPr></p:titleStyle>"
    "<p:bodyStyle><a:lvl1pPr><a:defRPr sz=\"2000\" kern=\"1200\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>"
    "<a:latin typeface=\"+mn-lt\"/></a:defRPr></a:lvl1pPr></p:bodyStyle>"
    "<p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1800\" kern=\"1200\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>"
    "<a:latin typeface=\"+mn-lt\"/></a:defRPr></a:lvl1pPr></p:otherStyle>"
    "</p:txStyles></p:sldMaster>";

// Targets are relative to the master's own folder; rId1 is the id SLIDE_MASTER's layout list
// refers to, rId2 gives the master its theme.
const std::string_view SLIDE_MASTER_RELS = KESTROVA_DECL KESTROVA_RELS
    "<Relationship Id=\"rId1\" Type=\"" KESTROVA_REL "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"" KESTROVA_REL "theme\" Target=\"../theme/theme1.xml\"/>"
    "</Relationships>";

// A blank layout with an empty shape tree; masterClrMapping keeps the master's colour map instead
// of overriding it.
const std::string_view SLIDE_LAYOUT = KESTROVA_DECL "<p:sldLayout" KESTROVA_NS " type=\"blank\" preserve=\"1\">"
    "<p:cSld name=\"Blank\"><p:spTree>" KESTROVA_GROUP "</p:spTree></p:cSld>"
    "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";

// The layout points back to the one master.
const std::string_view SLIDE_LAYOUT_RELS = KESTROVA_DECL KESTROVA_RELS
    "<Relationship Id=\"rId1\" Type=\"" KESTROVA_REL "slideMaster\" Target=\"../slideMasters/slideMaster1.xml\"/>"
    "</Relationships>";

// Pastes one colour slot: KESTROVA_COLOUR("dk1", "111827") gives <a:dk1><a:srgbClr
// val="111827"/></a:dk1>.
#define KESTROVA_COLOUR(name, value) "<a:" name "><a:srgbClr val=\"" value "\"/></a:" name ">"
// A solid fill in phClr, the placeholder colour taken from whatever element uses the style.
#define KESTROVA_FILL "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
// A line whose width is in EMU, 12700 to the point, so the three line styles below are 0.5, 1 and
// 1.5 pt.
#define KESTROVA_LINE(width) "<a:ln w=\"" width "\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
// An effect style with an empty effect list.
#define KESTROVA_EFFECT "<a:effectStyle><a:effectLst/></a:effectStyle>"
// Sets the Latin typeface and leaves the East Asian and complex-script faces empty.
#define KESTROVA_FONT(face) "<a:latin typeface=\"" face "\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"

// Colour, font and format schemes; each of the four format lists holds three identical entries,
// one per style level.
const std::string_view THEME = KESTROVA_DECL
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Kestrova\"><a:themeElements>"
    "<a:clrScheme name=\"Kestrova\">" KESTROVA_COLOUR("dk1", "111827") KESTROVA_COLOUR("lt1", "FFFFFF")
    KESTROVA_COLOUR("dk2", "25222A") KESTROVA_COLOUR("lt2", "F7F2E8") KESTROVA_COLOUR("accent1", "5F8DFF")
    KESTROVA_COLOUR("accent2", "D77D42") KESTROVA_COLOUR("accent3", "4ECDC4") KESTROVA_COLOUR("accent4", "C78AF0")
    KESTROVA_COLOUR("accent5", "F08A5D") KESTROVA_COLOUR("accent6", "556070") KESTROVA_COLOUR("hlink", "5F8DFF")
    KESTROVA_COLOUR("folHlink", "C78AF0") "</a:clrScheme>"
    "<a:fontScheme name=\"Kestrova\"><a:majorFont>" KESTROVA_FONT("Segoe UI Semibold") "</a:majorFont>"
    "<a:minorFont>" KESTROVA_FONT("Segoe UI") "</a:minorFont></a:fontScheme>"
    "<a:fmtScheme name=\"Kestrova\">"
    "<a:fillStyleLst>" KESTROVA_FILL KESTROVA_FILL KESTROVA_FILL "</a:fillStyleLst>"
    "<a:lnStyleLst>" KESTROVA_LINE("6350") KESTROVA_LINE("12700") KESTROVA_LINE("19050") "</a:lnStyleLst>"
    "<a:effectStyleLst>" KESTROVA_EFFECT KESTROVA_EFFECT KESTROVA_EFFECT "</a:effectStyleLst>"
    "<a:bgFillStyleLst>" KESTROVA_FILL KESTROVA_FILL KESTROVA_FILL "</a:bgFillStyleLst>"
    "</a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";

// Two placeholders, a slide image and a body placeholder for the notes text; body is also the type
// read_notes looks for on notes slides. Offsets and extents are in EMU.
const std::string_view NOTES_MASTER = KESTROVA_DECL "<p:notesMaster" KESTROVA_NS ">"
    "<p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>" KESTROVA_GROUP
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr><a:spLocks noGrp=\"1\" "
    "noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldImg\" idx=\"2\"/></p:nvPr></p:nvSpPr>"
    "<p:spPr><a:xfrm><a:off x=\"381000\" y=\"685800\"/><a:ext cx=\"6096000\" cy=\"3429000\"/></a:xfrm>"
    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr></p:sp>"
    "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
    "</p:cNvSpPr><p:nvPr><p:ph type=\"body\" sz=\"quarter\" idx=\"3\"/></p:nvPr></p:nvSpPr>"
    "<p:spPr><a:xfrm><a:off x=\"685800\" y=\"4343400\"/><a:ext cx=\"5486400\" cy=\"4114800\"/></a:xfrm>"
    "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
    "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp>"
    "</p:spTree></p:cSld>" KESTROVA_CLRMAP
    "<p:notesStyle><a:lvl1pPr><a:defRPr sz=\"1200\" kern=\"1200\"><a:solidFill><a:schemeClr val=\"tx1\"/>"
    "</a:solidFill><a:latin typeface=\"+mn-lt\"/></a:defRPr></a:lvl1pPr></p:notesStyle></p:notesMaster>";

// The notes master takes theme2.xml, not the theme1.xml the slide master uses.
const std::string_view NOTES_MASTER_RELS = KESTROVA_DECL KESTROVA_RELS
    "<Relationship Id=\"rId1\" Type=\"" KESTROVA_REL "theme\" Target=\"../theme/theme2.xml\"/>"
    "</Relationships>";

// Presentation properties with no settings at all.
const std::string_view PRES_PROPS = KESTROVA_DECL "<p:presentationPr" KESTROVA_NS "/>";

// Normal-view splitter sizes and a grid spacing given in EMU.
const std::string_view VIEW_PROPS = KESTROVA_DECL "<p:viewPr" KESTROVA_NS
    "><p:normalViewPr><p:restoredLeft sz=\"15620\"/><p:restoredTop sz=\"94660\"/></p:normalViewPr>"
    "<p:gridSpacing cx=\"76200\" cy=\"76200\"/></p:viewPr>";

// An empty table style list; only its def attribute is set.
const std::string_view TABLE_STYLES = KESTROVA_DECL
    "<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>";

}  // namespace kestrova::ooxml::pptx_template
