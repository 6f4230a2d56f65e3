/*
 * Holds the looks of tags and turns sets of tags into Qt formats. A TagSet is a string of UTF-16
 * pairs, each pair the high and low half of a TagId, kept sorted and without repeats, so equal
 * sets are equal strings that can key hashes and sit as a property on a format. TagTable gives out
 * ids densely in the order names are first seen, with the constructor's built-ins first. resolve
 * merges looks in id order, so a later id overrides an earlier one. char_format and overlay_format
 * cache their results, and configure empties both caches whenever a look actually changes.
 */
#include "writer/model/tag_table.h"

#include <QFontDatabase>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace kestrova::writer {

namespace tagset {

namespace {
TagId at(const TagSet& set, qsizetype i) {
    // The pair at code unit i, high half first, so id 0x00010002 is stored as U+0001 U+0002.
    return (TagId(set[i].unicode()) << 16) | set[i + 1].unicode();
}
void append(TagSet& set, TagId id) {
    set.append(QChar(char16_t(id >> 16)));
    set.append(QChar(char16_t(id & 0xffff)));
}
// Index of the first pair whose id is not below `id`.
qsizetype lower_bound(const TagSet& set, TagId id) {
    // Binary search over pairs that returns a code-unit index: for ids {2, 7}, stored as four
    // units, searching for 5 returns 2, the place of 7.
    qsizetype lo = 0, hi = set.size() / 2;
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (at(set, mid * 2) < id) lo = mid + 1; else hi = mid;
    }
    return lo * 2;
}
}  // namespace

bool contains(const TagSet& set, TagId id) {
    const qsizetype i = lower_bound(set, id);
    return i < set.size() && at(set, i) == id;
}

TagSet with(const TagSet& set, TagId id) {
    const qsizetype i = lower_bound(set, id);
    // An id already present returns the set unchanged; otherwise its pair goes in at the search
    // point, which keeps the order.
    if (i < set.size() && at(set, i) == id) return set;
    TagSet pair;
    append(pair, id);
    TagSet result = set;
    result.insert(i, pair);
    return result;
}

TagSet without(const TagSet& set, TagId id) {
    const qsizetype i = lower_bound(set, id);
    if (i >= set.size() || at(set, i) != id) return set;
    TagSet result = set;
    result.remove(i, 2);
    return result;
}

std::vector<TagId> ids(const TagSet& set) {
    std::vector<TagId> result;
    result.reserve(std::size_t(set.size() / 2));
    for (qsizetype i = 0; i + 1 < set.size(); i += 2) result.push_back(at(set, i));
    return result;
}

TagSet from_ids(std::vector<TagId> ids) {
    // Sorting and dropping repeats gives the canonical form, so from_ids({7, 2, 7}) equals the set
    // built by adding 2 and then 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    TagSet set;
    set.reserve(qsizetype(ids.size() * 2));
    for (TagId id : ids) append(set, id);
    return set;
}

}  // namespace tagset

void TagLook::merge(const TagLook& other) {
    auto take = [](auto& mine, const auto& theirs) {
        // Each field set in the other look replaces this one's; an unset field never clears a
        // value, and a font is replaced whole, not field by field.
        if (theirs) mine = theirs;
    };
    take(font, other.font);
    take(underline, other.underline);
    take(overstrike, other.overstrike);
    take(offset, other.offset);
    take(justify, other.justify);
    take(spacing1, other.spacing1);
    take(spacing2, other.spacing2);
    take(spacing3, other.spacing3);
    take(lmargin1, other.lmargin1);
    take(lmargin2, other.lmargin2);
    take(rmargin, other.rmargin);
    take(foreground, other.foreground);
    take(background, other.background);
}

namespace {

TagFont base_font(int size, bool bold = false, bool italic = false) {
    return {QString::fromUtf8(BASE_FAMILY.data(), qsizetype(BASE_FAMILY.size())), size, bold, italic};
}

TagLook font_look(TagFont font) {
    TagLook look;
    look.font = std::move(font);
    return look;
}

}  // namespace

TagTable::TagTable() {
    // Ids follow definition order, so fmt_bold is 0 and spell_error is the last built-in; every
    // name added later ranks above all of them.
    auto define = [this](const char* name, TagLook look) { configure(QString::fromLatin1(name), look); };
    define("fmt_bold", font_look(base_font(11, true)));
    define("fmt_italic", font_look(base_font(11, false, true)));
    TagLook underline;
    underline.underline = true;
    define("fmt_underline", underline);
    TagLook strike;
    strike.overstrike = true;
    define("fmt_strike", strike);
    // Subscript and superscript use 8-point base fonts with a baseline offset; apply_char_options
    // turns -4 at 8 points into -37.5 per cent of the height.
    TagLook sub = font_look(base_font(8));
    sub.offset = -4;
    define("fmt_subscript", sub);
    TagLook super = font_look(base_font(8));
    super.offset = 5;
    define("fmt_superscript", super);
    TagLook left;
    left.justify = Justify::Left;
    define("align_left", left);
    TagLook center;
    center.justify = Justify::Center;
    define("align_center", center);
    TagLook right;
    right.justify = Justify::Right;
    define("align_right", right);
    define("align_justify", left);
    // A heading is a bold base font with space above (spacing1) and below (spacing3); heading_1 is
    // 24 points, with 10 above and 8 below.
    auto heading = [](int size, int above, int below) {
        TagLook look = font_look(base_font(size, true));
        look.spacing1 = above;
        look.spacing3 = below;
        return look;
    };
    define("heading_1", heading(24, 10, 8));
    define("heading_2", heading(18, 8, 6));
    define("heading_3", heading(14, 6, 4));
    TagLook spell;
    spell.underline = true;
    spell.foreground = QColor(0xc9, 0x23, 0x3f);
    define("spell_error", spell);
}

TagId TagTable::ensure(const QString& name) {
    const auto it = ids_.constFind(name);
    if (it != ids_.constEnd()) return *it;
    // Ids are dense indexes into names_ and looks_, and a new name starts with an empty look.
    const auto id = TagId(names_.size());
    names_.push_back(name);
    looks_.emplace_back();
    ids_.insert(name, id);
    return id;
}

std::optional<TagId> TagTable::find(const QString& name) const {
    const auto it = ids_.constFind(name);
    if (it == ids_.constEnd()) return std::nullopt;
    return *it;
}

// The given look is merged into the current one. When nothing changes, the result is false and the
// caches stay; otherwise both caches are emptied, because their formats were built from the old
// looks.
bool TagTable::configure(const QString& name, const TagLook& look) {
    const TagId id = ensure(name);
    TagLook merged = looks_[id];
    merged.merge(look);
    if (merged == looks_[id]) return false;
    looks_[id] = std::move(merged);
    char_cache_.clear();
    overlay_cache_.clear();
    return true;
}

TagSet TagTable::tags_of(const QTextFormat& format) {
    // A format without the property reads as the empty set.
    return format.property(TAGS_PROPERTY).toString();
}

TagLook TagTable::resolve(const TagSet& tags) const {
    // Lowest priority first, so that each later tag overrides; a font is
    // taken whole from the highest font-setting tag by the same rule.
    TagLook look;
    for (TagId id : tagset::ids(tags)) {
        // Ids beyond the table, such as those read from a format of another table, add nothing.
        if (id < looks_.size()) look.merge(looks_[id]);
    }
    return look;
}

bool font_family_known(const QString& family) {
    // The set is built once, on the first call, so families installed after that are not seen.
    static const QSet<QString> families = [] {
        const QStringList list = QFontDatabase::families();
        return QSet<QString>(list.begin(), list.end());
    }();
    return families.contains(family);
}

namespace {

void apply_char_options(QTextCharFormat& format, const TagLook& look) {
    int size = BASE_SIZE;
    if (look.font) {
        const TagFont& font = *look.font;
        // The size is clamped to 1..144 whatever the look holds, and an unknown family is replaced
        // by the base family.
        size = std::clamp(font.size, 1, 144);
        format.setFontFamilies(QStringList{font_family_known(font.family)
                                               ? font.family
                                               : QString::fromUtf8(BASE_FAMILY.data(), qsizetype(BASE_FAMILY.size()))});
        format.setFontPointSize(size);
        format.setFontWeight(font.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(font.italic);
    }
    if (look.underline) format.setFontUnderline(*look.underline);
    if (look.overstrike) format.setFontStrikeOut(*look.overstrike);
    if (look.offset && *look.offset != 0) {
        // Qt takes the offset as a share of the font's height, in per cent.
        const double pixels = size * 96.0 / 72.0;
        format.setBaselineOffset(std::clamp(*look.offset * 100.0 / pixels, -100.0, 100.0));
    }
    if (look.foreground) format.setForeground(*look.foreground);
    if (look.background) format.setBackground(*look.background);
}

}  // namespace

const QTextCharFormat& TagTable::char_format(const TagSet& tags) const {
    // Formats are cached per tag set; the returned reference points into the cache and lasts only
    // until configure empties it.
    auto it = char_cache_.find(tags);
    if (it != char_cache_.end()) return *it;
    QTextCharFormat format;
    apply_char_options(format, resolve(tags));
    // The property is stored only for a non-empty set, so tags_of reads the empty set from this
    // format and from untagged text alike.
    if (!tags.isEmpty()) format.setProperty(TAGS_PROPERTY, tags);
    return *char_cache_.insert(tags, format);
}

QTextBlockFormat TagTable::block_format(const TagSet& tags) const {
    const TagLook look = resolve(tags);
    QTextBlockFormat format;
    // Spacings the look leaves unset fall back to the base values; spacing2 is applied as the
    // distance between lines.
    format.setTopMargin(look.spacing1.value_or(BASE_SPACING1));
    format.setBottomMargin(look.spacing3.value_or(BASE_SPACING3));
    format.setLineHeight(look.spacing2.value_or(BASE_SPACING2), QTextBlockFormat::LineDistanceHeight);
    const Justify justify = look.justify.value_or(Justify::Left);
    format.setAlignment(justify == Justify::Center  ? Qt::AlignHCenter
                        : justify == Justify::Right ? Qt::AlignRight
                                                    : Qt::AlignLeft);
    const int first = look.lmargin1.value_or(0);
    const int other = look.lmargin2.value_or(0);
    // Qt has one left margin for all lines plus an indent for the first line, so lmargin2 becomes
    // the margin and the difference becomes the indent: lmargin1 60 with lmargin2 40 gives margin
    // 40 and indent 20.
    format.setLeftMargin(other);
    format.setTextIndent(first - other);
    format.setRightMargin(look.rmargin.value_or(0));
    return format;
}

const QTextCharFormat& TagTable::overlay_format(TagId mark, const TagSet& under) const {
    // The key is the mark's pair followed by the set beneath it, so each pairing of mark and
    // underlying set is cached separately.
    TagSet key;
    key.append(QChar(char16_t(mark >> 16)));
    key.append(QChar(char16_t(mark & 0xffff)));
    key += under;
    auto it = overlay_cache_.find(key);
    if (it != overlay_cache_.end()) return *it;
    TagLook look = mark < looks_.size() ? looks_[mark] : TagLook{};
    for (TagId id : tagset::ids(under)) {
        // Only tags ranking above the mark count. Each character property such a tag sets is
        // dropped from the mark's look, letting the text's own value show through. For example,
        // spell_error over a loaded color_ tag keeps its underline but loses its red.
        if (id <= mark || id >= looks_.size()) continue;
        const TagLook& higher = looks_[id];
        if (higher.font) look.font.reset();
        if (higher.underline) look.underline.reset();
        if (higher.overstrike) look.overstrike.reset();
        if (higher.offset) look.offset.reset();
        if (higher.foreground) look.foreground.reset();
        if (higher.background) look.background.reset();
    }
    QTextCharFormat format;
    // Unlike char_format, no tags property is stored, so the overlay format carries no tags of its
    // own.
    apply_char_options(format, look);
    return *overlay_cache_.insert(key, format);
}

}  // namespace kestrova::writer
