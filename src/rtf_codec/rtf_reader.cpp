// rtf_to_plain: one pass over the bytes with an explicit group stack.

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rtf_codec/code_pages.h"
#include "rtf_codec/rtf_codec.h"

namespace kestrova {

namespace {

using detail::ByteDecoder;

// How control_word() treats a recognized word; a word missing from the table is ignored together
// with its parameter.
enum class Word : std::uint8_t {
    SkipDestination,
    Bin,
    Uc,
    U,
    AnsiCpg,
    Ansi,
    Mac,
    Pc,
    Pca,
    Text,
};

struct WordInfo {
    Word word;
    std::string_view text;  // for Word::Text
};

// Built on first call and never freed, so the literal keys and the returned reference stay valid
// for the process. Lookups use names already lowercased by control_word().
const std::unordered_map<std::string_view, WordInfo>& control_words() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<std::string_view, WordInfo>();
        for (std::string_view name :
             {"annotation", "atnauthor", "atndate", "atnid", "atnparent", "author", "buptim", "category",
              "colorschememapping", "colortbl", "comment", "company", "creatim", "datafield", "datastore", "doccomm",
              "docvar", "factoidname", "falt", "file", "filetbl", "fldinst", "fontemb", "fontfile", "fonttbl",
              "footer", "footerf", "footerl", "footerr", "footnote", "generator", "header", "headerf", "headerl",
              "headerr", "hlinkbase", "htmltag", "info", "keywords", "latentstyles", "list", "listlevel", "listname",
              "listoverride", "listoverridetable", "listpicture", "listtable", "manager", "mmathpr", "nonshppict",
              "objalias", "objclass", "objdata", "object", "objname", "objsect", "objtime", "operator", "pict", "pn",
              "pnseclvl", "pntext", "printim", "private", "revtim", "rsidtbl", "shp", "shpgrp", "shpinst", "shppict",
              "stylesheet", "subject", "template", "themedata", "title", "userprops", "xmlattrname", "xmlattrvalue",
              "xmlclose", "xmlname", "xmlnstbl", "xmlopen"}) {
            // Each of these hides its whole group: skip is set on the current group state, nested
            // groups inherit it, and the closing brace discards it.
            t->emplace(name, WordInfo{Word::SkipDestination, {}});
        }
        t->emplace("bin", WordInfo{Word::Bin, {}});
        t->emplace("uc", WordInfo{Word::Uc, {}});
        t->emplace("u", WordInfo{Word::U, {}});
        t->emplace("ansicpg", WordInfo{Word::AnsiCpg, {}});
        t->emplace("ansi", WordInfo{Word::Ansi, {}});
        t->emplace("mac", WordInfo{Word::Mac, {}});
        t->emplace("pc", WordInfo{Word::Pc, {}});
        t->emplace("pca", WordInfo{Word::Pca, {}});
        const std::pair<std::string_view, std::string_view> texts[] = {
            {"par", "\n"},
            {"line", "\n"},
            {"tab", "\t"},
            {"page", "\n\n"},
            {"sect", "\n\n"},
            // Table cells and rows, so that cells do not run together.
            {"cell", "\t"},
            {"nestcell", "\t"},
            {"row", "\n"},
            {"nestrow", "\n"},
            {"emdash", "\u2014"},
            {"endash", "\u2013"},
            {"bullet", "\u2022"},
            {"lquote", "\u2018"},
            {"rquote", "\u2019"},
            {"ldblquote", "\u201C"},
            {"rdblquote", "\u201D"},
            {"enspace", "\u2002"},
            {"emspace", "\u2003"},
            {"qmspace", "\u2005"},
            {"zwj", "\u200D"},
            {"zwnj", "\u200C"},
        };
        for (const auto& [name, text] : texts) t->emplace(name, WordInfo{Word::Text, text});
        return t;
    }();
    return *table;
}

struct GroupState {
    bool skip = false;
    std::uint8_t uc_skip = 1;
    int codec = 1252;
};

// Where the first byte of the decoder's pending sequence came from. Only Raw lets a following
// brace or backslash be tried as a trail byte, and Raw also stops hex_run from batching.
enum class Origin : std::uint8_t { None, Raw, Escape };

// Escaped bytes decoded in one call at most.
constexpr std::size_t HEX_BATCH = 65536;

// Parameters beyond this are out of range for every word that takes one.
constexpr std::uint64_t PARAMETER_CAP = std::uint64_t{1} << 40;

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a non-hex character; callers check both nibbles before combining, e.g. 'e' and
// '9' give 14 * 16 + 9 = 0xE9.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void fail(std::string_view message) { throw RTFFormatError(std::string(message)); }

class Reader {
public:
    // The base entry pushed here is never popped, because run() rejects a '}' when only it
    // remains, so top() always has an entry.
    explicit Reader(std::string_view data)
        : data_(reinterpret_cast<const unsigned char*>(data.data())), size_(data.size()) {
        stack_.reserve(MAX_GROUP_DEPTH);
        stack_.emplace_back();
        // Untouched reserved pages cost nothing; growing a large text by
        // copying it does.
        out_.reserve(size_);
    }

    // Each pass consumes at least one byte. The trail-byte test comes first: while raw text has a
    // sequence pending that the decoder would extend with this byte, a '\', '{' or '}' is data
    // rather than markup.
    std::string run() {
        while (pos_ < size_) {
            const unsigned char c = data_[pos_];
            if ((c == '\\' || c == '{' || c == '}') && pending_sequence_accepts(c)) {
                feed_encoded_byte(c, rtf_contexts::RAW_TRAIL, Origin::Raw);
                ++pos_;
            } else if (c == '{') {
                // The stack holds the base entry too, so at most MAX_GROUP_DEPTH - 1 groups can be
                // open.
                if (stack_.size() >= MAX_GROUP_DEPTH) fail(rtf_codec_messages::NESTING);
                stack_.push_back(stack_.back());
                ++pos_;
            } else if (c == '}') {
                if (stack_.size() == 1) fail(rtf_codec_messages::UNMATCHED_CLOSE);
                const int popped = stack_.back().codec;
                stack_.pop_back();
                // A pending sequence is finished at a close only when the outer group uses another
                // page; with the same page its bytes may continue past the brace.
                if (popped != stack_.back().codec) flush_encoded(rtf_contexts::GROUP_BOUNDARY);
                ++pos_;
            } else if (c != '\\') {
                // Control characters, raw line breaks included, are dropped without touching the
                // decoder, so a pending sequence carries on past them.
                if (c < 32) {
                    ++pos_;
                } else {
                    raw_text();
                }
            } else {
                backslash();
            }
        }
        // Finishing the active decoder reports a sequence cut off by the end of input; a high
        // surrogate still waiting for its low half becomes U+FFFD.
        if (stack_.size() > 1) fail(rtf_codec_messages::UNCLOSED);
        flush_encoded(rtf_contexts::DOCUMENT);
        if (high_surrogate_ != 0) {
            detail::append_utf8(out_, 0xFFFD);
            high_surrogate_ = 0;
        }
        return std::move(out_);
    }

private:
    GroupState& top() { return stack_.back(); }

    // A run of literal text bytes. The common case (visible group, no
    // fallback pending) goes to the decoder in one call; the result is the
    // same as feeding the bytes one by one.
    void raw_text() {
        const GroupState& group = top();
        if (group.skip) {
            // Hidden text (picture data, mostly) is dropped byte for byte anyway.
            while (pos_ < size_ && data_[pos_] != '\\' && data_[pos_] != '{' && data_[pos_] != '}') ++pos_;
            return;
        }
        // Bytes that \uN's fallback skips are counted one by one. A pending
        // sequence needs no such care: the run holds no brace or backslash.
        if (fallback_ > 0) {
            // One byte per call while fallback_ counts down; run() comes back here, and once it
            // reaches zero the rest of the run is decoded in bulk.
            feed_encoded_byte(data_[pos_], rtf_contexts::RAW_TEXT, Origin::Raw);
            ++pos_;
            return;
        }
        // May first finish the decoder of another page, which throws if that decoder held an
        // incomplete sequence.
        ByteDecoder& decoder = decoder_for(group.codec);
        std::size_t end = pos_;
        while (end < size_) {
            const unsigned char c = data_[end];
            // The run stops at control characters as well as markup, matching run(), which drops
            // those bytes.
            if (c < 32 || c == '\\' || c == '{' || c == '}') break;
            ++end;
        }
        // With no high surrogate waiting, decoded text goes straight into out_; otherwise it goes
        // through produced_ so that emit_text writes U+FFFD for the surrogate first.
        if (high_surrogate_ == 0) {
            if (!decoder.feed(data_ + pos_, end - pos_, out_)) bad_byte(rtf_contexts::RAW_TEXT, decoder);
        } else {
            produced_.clear();
            if (!decoder.feed(data_ + pos_, end - pos_, produced_)) bad_byte(rtf_contexts::RAW_TEXT, decoder);
            emit_text(produced_);
        }
        // A sequence left pending here is marked Raw, so the next brace or backslash is probed as
        // its possible trail byte.
        origin_ = decoder.pending() ? Origin::Raw : Origin::None;
        pos_ = end;
    }

    void backslash() {
        // A backslash as the very last byte fails rather than being ignored.
        if (pos_ + 1 >= size_) fail(rtf_codec_messages::INCOMPLETE_CONTROL);
        const unsigned char next = data_[pos_ + 1];
        // Escaped markup characters are bytes of the current page, so they can also complete or
        // continue a multibyte sequence.
        if (next == '\\' || next == '{' || next == '}') {
            feed_encoded_byte(next, rtf_contexts::ESCAPED_TEXT, Origin::Escape);
            pos_ += 2;
        } else if (next == '\'') {
            // The escape needs two bytes after "\'"; pos_ + 3 is the index of the second hex
            // digit.
            if (pos_ + 3 >= size_) fail(rtf_codec_messages::INCOMPLETE_HEX);
            const int high = hex_value(data_[pos_ + 2]);
            const int low = hex_value(data_[pos_ + 3]);
            if (high < 0 || low < 0) fail(rtf_codec_messages::INVALID_HEX);
            pos_ += 4;
            // The first escape goes through the per-byte path, which applies fallback and
            // hidden-group handling and sets origin_; hex_run then batches the escapes that
            // follow.
            feed_encoded_byte(static_cast<unsigned char>(high * 16 + low), rtf_contexts::HEX_ESCAPE, Origin::Escape);
            hex_run();
        } else if (next == '*') {
            // \* hides the rest of the current group whatever word follows, including words the
            // table does not know.
            top().skip = true;
            pos_ += 2;
        } else if (next == '\n' || next == '\r') {
            // Many writers end lines with a backslash before the line break:
            // that is a paragraph break, the same token as \par.
            pos_ += 2;
            if (next == '\r' && pos_ < size_ && data_[pos_] == '\n') ++pos_;
            consume_semantic("\n");
        } else if (is_letter(next)) {
            control_word();
        } else {
            // Other control symbols take two bytes. Only '~', '-' and '_' produce text (no-break
            // space, soft hyphen, non-breaking hyphen); the others, such as \|, are dropped.
            pos_ += 2;
            if (next == '~') {
                consume_semantic("\u00A0");
            } else if (next == '-') {
                consume_semantic("\u00AD");
            } else if (next == '_') {
                consume_semantic("\u2011");
            }
        }
    }

    // The well-formed \'hh escapes that follow one, given to the decoder in
    // one call: the same bytes as one at a time while nothing skips them and
    // no raw byte began the pending sequence (then a backslash could be its
    // trail byte). A malformed escape is left for the next step to refuse.
    void hex_run() {
        // Bytes are left to the per-byte path in these cases, since a hidden group or a pending
        // fallback must see each escape, and a sequence begun by a raw byte must still be able to
        // take a backslash as trail.
        if (top().skip || fallback_ > 0 || origin_ == Origin::Raw) return;
        hex_bytes_.clear();
        // In batches of bounded size, so that the decoded batch held before
        // it joins the text stays small beside the text itself.
        while (hex_bytes_.size() < HEX_BATCH && pos_ + 3 < size_ && data_[pos_] == '\\' && data_[pos_ + 1] == '\'') {
            const int high = hex_value(data_[pos_ + 2]);
            const int low = hex_value(data_[pos_ + 3]);
            // The malformed escape stays at pos_; backslash() then fails on it with INVALID_HEX.
            if (high < 0 || low < 0) break;
            hex_bytes_.push_back(static_cast<unsigned char>(high * 16 + low));
            pos_ += 4;
        }
        if (hex_bytes_.empty()) return;
        ByteDecoder& decoder = decoder_for(top().codec);
        produced_.clear();
        // The batch may complete a sequence that the first escape left pending, and may leave a
        // new one pending at its end.
        if (!decoder.feed(hex_bytes_.data(), hex_bytes_.size(), produced_)) bad_byte(rtf_contexts::HEX_ESCAPE, decoder);
        origin_ = decoder.pending() ? Origin::Escape : Origin::None;
        emit_text(produced_);
    }

    void control_word() {
        const std::size_t start = pos_ + 1;
        std::size_t end = start;
        char word[MAX_CONTROL_WORD];
        while (end < size_ && is_letter(data_[end])) {
            // Letters beyond MAX_CONTROL_WORD fail rather than being cut off, since word is a
            // fixed buffer of that size.
            if (end - start >= MAX_CONTROL_WORD) fail(rtf_codec_messages::WORD_TOO_LONG);
            // OR with 0x20 lowercases an ASCII letter, so \PAR and \Par both match "par".
            word[end - start] = static_cast<char>(data_[end] | 0x20);
            ++end;
        }
        const std::string_view name(word, end - start);

        bool negative = false;
        if (end < size_ && data_[end] == '-') {
            negative = true;
            ++end;
        }
        bool has_parameter = false;
        std::uint64_t magnitude = 0;
        while (end < size_ && is_digit(data_[end])) {
            has_parameter = true;
            // Saturate: any run of digits is read, too large counts as out of range.
            if (magnitude < PARAMETER_CAP) magnitude = magnitude * 10 + (data_[end] - '0');
            ++end;
        }
        // One space after the word is its delimiter and is consumed; any further space is text.
        if (end < size_ && data_[end] == ' ') ++end;
        pos_ = end;
        const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);

        const auto& words = control_words();
        const auto found = words.find(name);
        // Unknown words change nothing, not even the group's visibility.
        if (found == words.end()) return;
        const WordInfo& info = found->second;
        if (info.word == Word::SkipDestination) {
            top().skip = true;
            return;
        }
        if (info.word == Word::Bin) {
            // Compared with what remains, never added to the position.
            if (!has_parameter || value < 0 || magnitude > size_ - pos_) fail(rtf_codec_messages::BAD_BIN);
            // Binary bytes are skipped in hidden groups as well, since they could look like
            // markup; only a visible group finishes its pending sequence first.
            if (!top().skip) flush_encoded(rtf_contexts::BIN_BOUNDARY);
            pos_ += static_cast<std::size_t>(magnitude);
            return;
        }
        if (top().skip) return;
        switch (info.word) {
            case Word::Uc:
                if (!has_parameter || value < 0 || value > MAX_UC_SKIP) fail(rtf_codec_messages::BAD_UC);
                top().uc_skip = static_cast<std::uint8_t>(value);
                break;
            case Word::U:
                if (!has_parameter) fail(rtf_codec_messages::U_MISSING);
                flush_encoded(rtf_contexts::UNICODE_BOUNDARY);
                if (value < -32768 || value > 65535) fail(rtf_codec_messages::U_RANGE);
                emit_code_unit(static_cast<char32_t>(value < 0 ? value + 65536 : value));
                // The next uc_skip characters (raw or escaped bytes, control symbols or text
                // words) are the fallback and are swallowed one by one.
                fallback_ = top().uc_skip;
                break;
            case Word::AnsiCpg:
                if (!has_parameter) fail(rtf_codec_messages::CPG_MISSING);
                if (value < 1 || value > 65535) fail(rtf_codec_messages::CPG_INVALID);
                if (!rtf_code_page_supported(value)) {
                    fail(fmt::format(fmt::runtime(rtf_codec_messages::UNSUPPORTED_CODE_PAGE), value));
                }
                // Changes only the current group; the closing brace restores the outer page.
                select_codec(static_cast<int>(value));
                break;
            // The legacy character-set words select fixed pages: 1252, Mac Roman, 437 and 850.
            case Word::Ansi: select_codec(1252); break;
            case Word::Mac: select_codec(detail::MAC_ROMAN); break;
            case Word::Pc: select_codec(437); break;
            case Word::Pca: select_codec(850); break;
            case Word::Text: consume_semantic(info.text); break;
            case Word::SkipDestination:
            case Word::Bin: break;
        }
    }

    // Only one decoder is active at a time. Moving to another page finishes the old one first, so
    // a pending sequence never spans a page change.
    ByteDecoder& decoder_for(int codec) {
        if (active_ != nullptr && active_->code_page() != codec) flush_encoded(rtf_contexts::CODE_PAGE_CHANGE);
        if (active_ == nullptr) {
            // Decoders are kept per page for the run: a flushed decoder is
            // as good as a new one, and opening ICU converters is not cheap.
            std::unique_ptr<ByteDecoder>& slot = decoders_[codec];
            if (slot == nullptr) slot = ByteDecoder::create(codec);
            if (slot == nullptr) {
                fail(fmt::format(fmt::runtime(rtf_codec_messages::UNSUPPORTED_CODE_PAGE), detail::code_page_name(codec)));
            }
            active_ = slot.get();
        }
        return *active_;
    }

    // The message names the context and the page, but not the byte or its position.
    [[noreturn]] void bad_byte(std::string_view context, const ByteDecoder& decoder) {
        fail(fmt::format(fmt::runtime(rtf_codec_messages::BAD_BYTE), context, detail::code_page_name(decoder.code_page())));
    }

    void feed_encoded_byte(unsigned char byte, std::string_view context, Origin origin) {
        const GroupState& group = top();
        if (group.skip) return;
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        // Read before decoder_for, which may flush and clear the pending state; origin_ records
        // only where a sequence's first byte came from.
        const bool was_pending = active_ != nullptr && active_->pending();
        ByteDecoder& decoder = decoder_for(group.codec);
        // Straight into the text unless a lone high surrogate must be
        // replaced before what follows.
        std::string& target = high_surrogate_ == 0 ? out_ : produced_;
        // Cleared even when out_ is the target, so the emit_text below never repeats stale text.
        produced_.clear();
        if (!decoder.feed(&byte, 1, target)) bad_byte(context, decoder);
        if (decoder.pending()) {
            if (!was_pending) origin_ = origin;
        } else {
            origin_ = Origin::None;
        }
        if (high_surrogate_ != 0) emit_text(produced_);
    }

    // active_ is cleared before finish, so the next byte reopens a decoder through decoder_for.
    // finish leaves the decoder fresh whether or not it succeeds, which lets decoders_ reuse it.
    void flush_encoded(std::string_view context) {
        if (active_ == nullptr) {
            origin_ = Origin::None;
            return;
        }
        ByteDecoder* decoder = active_;
        active_ = nullptr;
        produced_.clear();
        if (!decoder->finish(produced_)) {
            fail(fmt::format(fmt::runtime(rtf_codec_messages::INCOMPLETE_SEQUENCE), context));
        }
        origin_ = Origin::None;
        emit_text(produced_);
    }

    bool pending_sequence_accepts(unsigned char byte) const {
        // Needs all of these: an active decoder, a sequence begun by a raw byte, bytes still
        // pending, and a probe that leaves the decoder unchanged.
        return active_ != nullptr && origin_ == Origin::Raw && active_->pending() && active_->accepts(byte);
    }

    // A semantic token counts as one fallback character and ends any pending sequence, which must
    // then be complete.
    void consume_semantic(std::string_view text) {
        if (top().skip) return;
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        flush_encoded(rtf_contexts::CONTROL_BOUNDARY);
        emit_text(text);
    }

    // Flushes only on a real change, so a repeated \ansi in a 1252 group leaves a pending sequence
    // alone.
    void select_codec(int codec) {
        if (top().codec != codec) {
            flush_encoded(rtf_contexts::CODE_PAGE_CHANGE);
            top().codec = codec;
        }
    }

    void emit_code_unit(char32_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (high_surrogate_ != 0) detail::append_utf8(out_, 0xFFFD);
            high_surrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high_surrogate_ == 0) {
                detail::append_utf8(out_, 0xFFFD);
            } else {
                detail::append_utf8(out_, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
                high_surrogate_ = 0;
            }
        } else {
            if (high_surrogate_ != 0) {
                detail::append_utf8(out_, 0xFFFD);
                high_surrogate_ = 0;
            }
            detail::append_utf8(out_, unit);
        }
    }

    // Any decoded text between a high and a low surrogate breaks the pair, but empty output does
    // not.
    void emit_text(std::string_view text) {
        if (text.empty()) return;
        if (high_surrogate_ != 0) {
            detail::append_utf8(out_, 0xFFFD);
            high_surrogate_ = 0;
        }
        out_.append(text);
    }

    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::vector<GroupState> stack_;
    std::string out_;
    std::string produced_;
    std::vector<unsigned char> hex_bytes_;
    std::int64_t fallback_ = 0;
    char32_t high_surrogate_ = 0;  // 0: none pending
    // Non-owning; it points into decoders_ and is null after each flush.
    ByteDecoder* active_ = nullptr;
    Origin origin_ = Origin::None;
    // Owns one decoder per page used in this run, keyed by the page number.
    std::unordered_map<int, std::unique_ptr<ByteDecoder>> decoders_;
};

}  // namespace

// Checks the same range that \ansicpg accepts, before the cast, so the conversion to int cannot
// wrap.
bool rtf_code_page_supported(std::int64_t number) {
    return number >= 1 && number <= 65535 && detail::icu_converter_name(static_cast<int>(number)) != nullptr;
}

std::string rtf_to_plain(std::string_view data) {
    // The size limit is checked first. Spaces and tab through carriage return may come before the
    // "{\rtf" signature.
    if (data.size() > MAX_RTF_BYTES) fail(rtf_codec_messages::TOO_LARGE);
    std::size_t start = 0;
    while (start < data.size() && (data[start] == ' ' || (data[start] >= '\t' && data[start] <= '\r'))) ++start;
    // substr clamps at the end of the data, so fewer than five remaining bytes compare unequal and
    // fail.
    if (data.substr(start, 5) != "{\\rtf") fail(rtf_codec_messages::NOT_RTF);
    return Reader(data).run();
}

}  // namespace kestrova
