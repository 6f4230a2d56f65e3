#pragma once
// The Writer's tag layer over Qt's rich text: named tags with their looks,
// priorities by order of first definition, and the resolver that turns the
// tags on a character into the format Qt draws.
//
// Each character's QTextCharFormat carries the set of its tags (TAGS_PROPERTY)
// beside the visible look resolved from them, so Qt's own undo, copy and
// typing keep the names and the look together.

#include <QColor>
#include <QHash>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova::writer {

// A tag's number: its place in the order of first definition, which is its
// priority (higher wins).
using TagId = std::uint32_t;

// A set of tags as a string of two UTF-16 units per id in ascending order:
// cheap to compare and hash, and stored as one format property.
using TagSet = QString;

namespace tagset {
bool contains(const TagSet& set, TagId id);
TagSet with(const TagSet& set, TagId id);
TagSet without(const TagSet& set, TagId id);
std::vector<TagId> ids(const TagSet& set);
TagSet from_ids(std::vector<TagId> ids);  // any order, duplicates allowed
}  // namespace tagset

struct TagFont {
    QString family;
    int size = 11;  // points
    bool bold = false;
    bool italic = false;
    bool operator==(const TagFont&) const = default;
};

enum class Justify { Left, Center, Right };

// The appearance options of a tag; an absent option leaves it to tags of
// lower priority and then the base look. Sizes are pixels.
struct TagLook {
    std::optional<TagFont> font;  // always whole: fonts are never merged
    std::optional<bool> underline;
    std::optional<bool> overstrike;
    std::optional<int> offset;  // baseline offset, up positive
    std::optional<Justify> justify;
    std::optional<int> spacing1;  // above a line
    std::optional<int> spacing2;  // between wrapped lines
    std::optional<int> spacing3;  // below a line
    std::optional<int> lmargin1;  // first line's left margin
    std::optional<int> lmargin2;  // other lines' left margin
    std::optional<int> rmargin;
    std::optional<QColor> foreground;
    std::optional<QColor> background;

    // Options given in `other` replace those here.
    void merge(const TagLook& other);
    bool operator==(const TagLook&) const = default;
};

// The base look of the text area, used where no tag says otherwise.
inline constexpr std::string_view BASE_FAMILY = "Segoe UI";
inline constexpr int BASE_SIZE = 11;
inline constexpr int BASE_SPACING1 = 2;
inline constexpr int BASE_SPACING2 = 2;
inline constexpr int BASE_SPACING3 = 4;

class TagTable {
public:
    // The format property holding a character's TagSet.
    static constexpr int TAGS_PROPERTY = QTextFormat::UserProperty + 0x4b44;

    // Defines the start tags in their priority order.
    TagTable();

    // The tag's id, defining the name without a look when it is new.
    TagId ensure(const QString& name);
    std::optional<TagId> find(const QString& name) const;
    const QString& name(TagId id) const { return names_[id]; }
    const TagLook& look(TagId id) const { return looks_[id]; }
    std::size_t size() const { return names_.size(); }

    // Gives the name these options (merged over the ones it has), defining
    // it when new. True when its look changed, so stretches must be redrawn.
    bool configure(const QString& name, const TagLook& look);

    // Visible character format of a set of tags, with the set itself in
    // TAGS_PROPERTY. A font family the system lacks is drawn in the base
    // family, and its name is kept.
    const QTextCharFormat& char_format(const TagSet& tags) const;
    // Paragraph format of a line whose first character has these tags.
    QTextBlockFormat block_format(const TagSet& tags) const;
    // What an unsaved mark (spelling, search) adds over a character with
    // `under`: its options minus those a higher-priority tag there sets.
    const QTextCharFormat& overlay_format(TagId mark, const TagSet& under) const;

    static TagSet tags_of(const QTextFormat& format);

private:
    TagLook resolve(const TagSet& tags) const;

    std::vector<QString> names_;
    std::vector<TagLook> looks_;
    QHash<QString, TagId> ids_;
    mutable QHash<TagSet, QTextCharFormat> char_cache_;
    mutable QHash<TagSet, QTextCharFormat> overlay_cache_;
};

// Whether the system has this font family; the list is read once.
bool font_family_known(const QString& family);

}  // namespace kestrova::writer
