// The Writer's live spell checking: the timer, the per-line cache, the marks
// and the status line.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

#include "core/profile.h"
#include "core/settings.h"
#include "platform/data_files.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/styles.h"
#include "ui/widgets.h"
#include "writer/view/mark_overlay.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_ribbon.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer {

namespace {

// Tag name under which spelling marks are kept in the tag table and the overlay.
const QString SPELL_ERROR = QStringLiteral("spell_error");

// The personal dictionary always lives in the profile; the suite's word list is added only when
// the data directory exists and the file is a regular file.
spellcheck::SpellPaths spell_paths() {
    spellcheck::SpellPaths paths;
    paths.personal = profile_path(PERSONAL_DICTIONARY_FILE_NAME);
    if (const auto data = platform::suite_data_dir()) {
        const auto list = *data / "english_words.txt";
        // The error_code overload keeps a filesystem failure from throwing; on error the word list
        // is simply left out.
        std::error_code error;
        if (std::filesystem::is_regular_file(list, error)) paths.word_list = list;
    }
    return spellcheck::default_hunspell_files(std::move(paths));
}

// Bounds the cache: lines typed and abandoned would otherwise pile up.
constexpr std::size_t CACHE_LINES_PER_BLOCK = 4;

}  // namespace

// The service is built lazily on the first call and reused afterwards.
spellcheck::SpellService& WriterFrame::spell_service() {
    if (!spell_service_) {
        spell_service_ = std::make_unique<spellcheck::SpellService>(spell_paths());
        // The dictionary generation is recorded at creation, so run_spellcheck clears the line
        // cache only when the personal words change afterwards.
        cache_generation_ = spell_service_->personal_generation();
    }
    return *spell_service_;
}

bool WriterFrame::live_spellcheck() const {
    return live_spell_;
}

void WriterFrame::toggle_live_spellcheck() {
    if (settings()) {
        // The new state is taken from the settings, which the caller has already switched; without
        // settings, live_spell_ keeps its value and the rest reapplies it.
        live_spell_ = settings()->live_spellcheck;
        // Read-only settings are not written; a failed write is reported.
        guarded(this, message_title(), [&] { settings()->save(); });
    }
    // The Review tab's box follows a switch made elsewhere (the settings page).
    if (QCheckBox* box = ribbon_ ? ribbon_->live_spell_box() : nullptr) {
        const QSignalBlocker quiet(box);
        box->setChecked(live_spell_);
    }
    // Turning it on checks soon rather than after the typing delay.
    if (live_spell_) {
        schedule_spellcheck(true);
        return;
    }
    // Turning it off drops any pending check, the marks and the kept results.
    cancel_spell_check();
    clear_marks(SPELL_ERROR);
    last_misspellings_.clear();
    // note_spell_edit ignores edits while this is set, so edits made while checking is off are
    // never tracked and the next check must cover the whole text.
    spell_whole_ = true;
    set_status(QStringLiteral("Live spell check off"));
}

void WriterFrame::schedule_spellcheck(bool immediate) {
    // Cancelling first means each call restarts the wait: a call per keystroke keeps pushing the
    // check back until typing pauses.
    cancel_spell_check();
    if (!live_spell_) return;
    schedule_spell_check(immediate ? SPELL_IMMEDIATE_MS : SPELL_DELAY_MS);
}

void WriterFrame::cancel_spell_check() {
    spell_pending_ = false;
    spell_timer_.stop();
}

// Runs a pending check at once instead of waiting for the timer; gives false when none was
// pending.
bool WriterFrame::run_due_spell_check() {
    if (!spell_pending_) return false;
    cancel_spell_check();
    if (on_spell_check_due) guarded(this, message_title(), on_spell_check_due);
    return true;
}

namespace {

// Checks the lines from `first` to `last` (both included), each through the
// per-line cache: words never cross a line break, so a line's result holds
// while its text stays the same. Gives the number of lines checked.
std::size_t check_lines(QTextBlock first, const QTextBlock& last, const spellcheck::SpellService& service,
                        std::map<std::u16string, std::vector<spellcheck::Misspelling>>& cache,
                        std::vector<spellcheck::Misspelling>& found, std::vector<std::pair<int, int>>& stretches) {
    std::size_t lines = 0;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        ++lines;
        const QString line = block.text();
        // The line's UTF-16 text serves both as the cache key and as the text handed to the
        // service.
        std::u16string key(reinterpret_cast<const char16_t*>(line.utf16()), std::size_t(line.size()));
        auto cached = cache.find(key);
        if (cached == cache.end()) {
            auto result = service.misspellings(key);
            // Identical lines anywhere in the document share one cache entry, because the entry
            // holds offsets within the line.
            cached = cache.emplace(std::move(key), std::move(result)).first;
        }
        // The line's document position turns line offsets into document offsets: a misspelling at
        // 3 to 7 in a line starting at 120 becomes 123 to 127.
        const auto base = std::size_t(block.position());
        for (const auto& entry : cached->second) {
            found.push_back({entry.word, base + entry.start, base + entry.end});
            stretches.emplace_back(int(base + entry.start), int(base + entry.end));
        }
        // The loop also ends at the document's end when `last` is never reached.
        if (block == last) break;
    }
    return lines;
}

}  // namespace

void WriterFrame::note_spell_edit(int position, int removed, int added) {
    // Until a check of the whole text nothing is kept, so nothing to follow.
    if (spell_whole_) return;
    // The first edit after a check makes the span just what it wrote: typing one character at 40
    // gives 40 to 41.
    if (spell_dirty_from_ < 0) {
        spell_dirty_from_ = position;
        spell_dirty_to_ = position + added;
        return;
    }
    // The span so far, moved by this edit, joined with what the edit wrote.
    const auto moved = [&](int at) {
        if (at <= position) return at;
        return at >= position + removed ? at + added - removed : position;
    };
    spell_dirty_from_ = std::min(moved(spell_dirty_from_), position);
    spell_dirty_to_ = std::max(moved(spell_dirty_to_), position + added);
}

int WriterFrame::run_spellcheck() {
    cancel_spell_check();
    auto& service = spell_service();
    // A word added to or removed from the personal dictionary can change any line's result, so the
    // cache goes and the whole text is checked.
    if (service.personal_generation() != cache_generation_) {
        line_cache_.clear();
        cache_generation_ = service.personal_generation();
        spell_whole_ = true;
    }
    // Another document: the kept result belongs to the one before.
    if (checked_loads_ != loads_) spell_whole_ = true;
    // The cache is emptied outright once it passes four entries per line plus 64: with 100 lines,
    // more than 464 entries.
    if (line_cache_.size() > CACHE_LINES_PER_BLOCK * std::size_t(document()->blockCount()) + 64) line_cache_.clear();

    QTextDocument* doc = document();
    const int length = doc->characterCount();
    std::vector<spellcheck::Misspelling> found;
    std::vector<std::pair<int, int>> stretches;
    // A whole check replaces every spelling mark and the kept list.
    if (spell_whole_) {
        lines_checked_ = check_lines(doc->begin(), doc->lastBlock(), service, line_cache_, found, stretches);
        set_marks(SPELL_ERROR, std::move(stretches));
        last_misspellings_ = std::move(found);
    } else if (spell_dirty_from_ >= 0) {
        // Only the lines the edits touched are checked again; the text before
        // them is as it was, the text after them moved by the change of length.
        const int last = std::max(0, length - 1);
        // Both ends are clamped into the document, since deletions can leave the span past the
        // end; an empty document has characterCount 1, so `last` is 0.
        const QTextBlock first = doc->findBlock(std::clamp(spell_dirty_from_, 0, last));
        const QTextBlock final = doc->findBlock(std::clamp(spell_dirty_to_, 0, last));
        lines_checked_ = check_lines(first, final, service, line_cache_, found, stretches);
        const int from = first.position();
        // from and to cover whole lines, final's length including its line break.
        const int to = final.position() + final.length();
        const std::int64_t shift = length - checked_length_;
        // old_to is where the rechecked lines ended before the edits. Example: the text grew from
        // 100 to 105 (shift 5) and the lines now cover 40 to 60, so old_to is 55.
        const auto old_to = std::size_t(std::max<std::int64_t>(from, to - shift));
        auto& kept = last_misspellings_;
        // Both searches rely on the kept list being ordered by start; lower..upper are the kept
        // entries that fall inside the rechecked lines.
        const auto lower = std::lower_bound(kept.begin(), kept.end(), std::size_t(from),
                                            [](const auto& entry, std::size_t at) { return entry.start < at; });
        const auto upper = std::lower_bound(lower, kept.end(), old_to,
                                            [](const auto& entry, std::size_t at) { return entry.start < at; });
        // Entries after the rechecked lines move by the change in length, matching the text; in
        // the example, one at 70 moves to 75.
        for (auto it = upper; it != kept.end(); ++it) {
            it->start = std::size_t(std::int64_t(it->start) + shift);
            it->end = std::size_t(std::int64_t(it->end) + shift);
        }
        // Overwrite in place; the tail moves only when the count changed.
        const auto common = std::min(std::size_t(upper - lower), found.size());
        const auto written = std::move(found.begin(), found.begin() + std::ptrdiff_t(common), lower);
        // Fewer new entries than old: the leftover old ones are erased. Old 3 and new 1 writes one
        // and erases two; old 1 and new 3 writes one and inserts two before upper.
        if (written != upper) {
            kept.erase(written, upper);
        } else {
            kept.insert(upper, std::make_move_iterator(found.begin() + std::ptrdiff_t(common)),
                        std::make_move_iterator(found.end()));
        }
        // The marks after the edits moved with the text already.
        const TagId tag = table_.find(SPELL_ERROR) ? *table_.find(SPELL_ERROR) : table_.ensure(SPELL_ERROR);
        // Only marks inside from to to are replaced; the rest are left.
        overlay_->replace_marks(tag, from, to, std::move(stretches));
    } else {
        // Nothing was edited since the last check, so nothing is checked again and the status
        // reports the kept count.
        lines_checked_ = 0;
    }
    spell_whole_ = false;
    spell_dirty_from_ = spell_dirty_to_ = -1;
    // The length feeds the next partial check's shift, and the edit count lets next_misspelling
    // tell whether offsets are stale.
    checked_length_ = length;
    checked_loads_ = loads_;
    checked_edits_ = text_edits_;
    const auto count = int(last_misspellings_.size());
    if (count == 0) {
        set_status(QStringLiteral("Spell check complete \u2014 no errors found"));
    } else {
        // One error gives "error", any other count "errors".
        set_status(QStringLiteral("Spell check: %1 possible error%2")
                       .arg(count)
                       .arg(count == 1 ? QString() : QStringLiteral("s")));
    }
    return count;
}

void WriterFrame::check_document_spelling() {
    // Runs the usual check, partial when the earlier result still holds, and then summarises it in
    // a dialog.
    const int count = run_spellcheck();
    auto& service = spell_service();
    // The check's result is the text's misspellings in order: no second
    // pass over a long text.
    const auto unique = spellcheck::unique_misspelled_words(last_misspellings_);
    QString text;
    if (count == 0) {
        text = QStringLiteral("No spelling errors were found.\n\nDictionary: %1\nPersonal words: %2")
                   .arg(QString::fromStdString(service.engine_name()))
                   .arg(service.personal_words().size());
    } else {
        text = QStringLiteral("Found %1 possible spelling errors across %2 unique words.\n\n")
                   .arg(count)
                   .arg(unique.size());
        // At most 20 words are listed: with 25 unique words, 20 bullets are followed by "…and 5
        // more unique words".
        constexpr std::size_t LISTED = 20;
        for (std::size_t i = 0; i < unique.size() && i < LISTED; ++i) {
            text += QStringLiteral("\u2022 ") + QString::fromStdString(unique[i]) + QLatin1Char('\n');
        }
        if (unique.size() > LISTED) {
            text += QStringLiteral("\u2026and %1 more unique words\n").arg(unique.size() - LISTED);
        }
        text += QStringLiteral("\nRight-click an underlined word for suggestions, or choose Next Error.");
    }
    show_message(MessageKind::Information, this, QStringLiteral("Spell Check"), text);
}

void WriterFrame::next_misspelling() {
    // Offsets from before an edit would select the wrong stretch.
    if (last_misspellings_.empty() || checked_edits_ != text_edits_) run_spellcheck();
    if (last_misspellings_.empty()) return;
    // The first misspelling that starts after the caret, wrapping to the first one; a caret
    // exactly at a misspelling's start moves on to the next.
    const auto caret = std::size_t(text_->textCursor().position());
    auto entry = std::find_if(last_misspellings_.begin(), last_misspellings_.end(),
                              [&](const auto& item) { return item.start > caret; });
    if (entry == last_misspellings_.end()) entry = last_misspellings_.begin();
    const auto chosen = *entry;
    // The caret is placed at the word's start and scrolled into view before the selection is
    // extended, so the view shows the word's beginning.
    QTextCursor cursor(document());
    cursor.setPosition(int(chosen.start));
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
    cursor.setPosition(int(chosen.end), QTextCursor::KeepAnchor);
    text_->setTextCursor(cursor);
    QStringList suggestions;
    // Up to five suggestions go to the status line.
    for (const auto& suggestion : spell_service().suggestions(chosen.word, 5)) {
        suggestions << QString::fromStdString(suggestion);
    }
    set_status(QString::fromStdString(chosen.word) + QStringLiteral(": ") +
               (suggestions.isEmpty() ? QStringLiteral("no suggestions") : suggestions.join(QStringLiteral(", "))));
}

// The menu is parented to the frame; the caller shows it.
QMenu* WriterFrame::spelling_menu(int position) {
    auto* menu = new QMenu(this);
    menu->setAccessibleName(QStringLiteral("Text menu"));
    set_role(menu, "writer-menu");
    // The word as the spelling service reads it ("don’t" whole, not "don").
    const std::u16string text = plain_text().toStdU16String();
    // A negative position is treated as 0.
    const auto match = spellcheck::word_at(text, std::size_t(std::max(position, 0)));
    auto& service = spell_service();
    if (match) {
        const int start = int(match->start);
        const int end = int(match->end);
        const QString word = QString::fromStdU16String(text.substr(match->start, match->end - match->start));
        const std::string utf8 = word.toStdString();
        // Only a word the service rejects gets the spelling menu; no word, or a correct one, falls
        // through to Cut, Copy and Paste.
        if (!service.is_correct(utf8)) {
            const auto suggestions = service.suggestions(utf8, 8);
            for (const auto& suggestion : suggestions) {
                const QString choice = QString::fromStdString(suggestion);
                // Offsets are captured when the menu is built and used as they stand when an
                // action is chosen.
                menu->addAction(choice, this, [this, start, end, choice] {
                    guarded(this, message_title(), [&] { replace_spelling(start, end, choice); });
                });
            }
            if (suggestions.empty()) menu->addAction(QStringLiteral("No suggestions"))->setEnabled(false);
            menu->addSeparator();
            menu->addAction(QStringLiteral("Add \"%1\" to dictionary").arg(word), this,
                            [this, word] { guarded(this, message_title(), [&] { add_word_to_dictionary(word); }); });
            menu->addAction(QStringLiteral("Ignore for this document"), this, [this, start, end] {
                // Only the marks on this word's span are cleared; the kept list still holds the
                // word.
                if (const auto tag = table_.find(SPELL_ERROR)) overlay_->replace_marks(*tag, start, end, {});
                // The next check, after the next edit anywhere, marks it again.
                note_spell_edit(start, end - start, end - start);
            });
            return menu;
        }
    }
    menu->addAction(QStringLiteral("Cut"), this, [this] { cut_text(); });
    menu->addAction(QStringLiteral("Copy"), this, [this] { copy_text(); });
    menu->addAction(QStringLiteral("Paste"), this, [this] { paste_text(); });
    return menu;
}

void WriterFrame::open_spelling_menu(const QPoint& point) {
    QMenu* menu = spelling_menu(text_->cursorForPosition(point).position());
    // The menu deletes itself once closed, and popup returns without waiting.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(text_->viewport()->mapToGlobal(point));
}

void WriterFrame::replace_spelling(int start, int end, const QString& suggestion) {
    const QString current = plain_text().mid(start, end - start);
    QString replacement = suggestion;
    // The word's leading capital is kept: replacing "Teh" with "the" gives "The".
    if (!current.isEmpty() && !replacement.isEmpty() && current.front().isUpper()) {
        replacement.front() = replacement.front().toUpper();
    }
    QTextCursor cursor(document());
    // A cursor's character format is that of the character before it, so reading at start + 1
    // gives the word's own first character, and the replacement keeps the word's look.
    cursor.setPosition(start + 1);
    const QTextCharFormat look = cursor.charFormat();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(replacement, look);
    // An immediate recheck clears the mark from the replaced word.
    schedule_spellcheck(true);
}

QWidget* WriterFrame::manage_personal_dictionary() {
    // A separate top-level window, owned by the frame and deleted when closed; the caller gets it
    // back.
    auto* window = new QWidget(this, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Personal Dictionary"));
    window->setAccessibleName(QStringLiteral("Personal Dictionary"));
    window->resize(430, 430);
    window->setObjectName(QStringLiteral("personal-dictionary"));
    set_role(window, "writer-dictionary");
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(14, 14, 14, 14);
    auto* heading = plain_label(window, QStringLiteral("PERSONAL DICTIONARY"));
    QFont font(QStringLiteral("Segoe UI"), 14);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    set_role(heading, "writer-dictionary-heading");
    layout->addWidget(heading);
    layout->addSpacing(6);
    auto* note =
        plain_label(window, QStringLiteral("Words added here are stored locally and used by live spell checking."));
    note->setWordWrap(true);
    note->setMaximumWidth(390);
    set_role(note, "writer-dictionary-note");
    layout->addWidget(note);
    auto* list = new QListWidget(window);
    list->setAccessibleName(QStringLiteral("Personal words"));
    list->setFrameShape(QFrame::NoFrame);
    set_role(list, "writer-dictionary-list");
    layout->addWidget(list, 1);
    // refill rereads the personal words from the service, so the list shows what the service holds
    // after each change.
    const auto refill = [this, list] {
        list->clear();
        for (const auto& word : spell_service().personal_words()) list->addItem(QString::fromStdString(word));
    };
    refill();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ribbon_button(
        window, QStringLiteral("Add Word"),
        [this, window, refill] {
            const auto word = ask_text(window, {QStringLiteral("Personal Dictionary"), QStringLiteral("Word:"), {}});
            // Cancelling or entering only spaces adds nothing.
            if (!word || word->trimmed().isEmpty()) return;
            add_word_to_dictionary(word->trimmed());
            refill();
        },
        12));
    buttons->addWidget(ribbon_button(
        window, QStringLiteral("Remove"),
        [this, list, refill] {
            auto* item = list->currentItem();
            if (!item) return;
            // A failure to save is shown in the status line; the list is refilled and a check
            // scheduled either way.
            try {
                spell_service().remove_personal(item->text().toStdString());
            } catch (const std::exception& error) {
                set_status(QStringLiteral("Personal dictionary not saved: %1").arg(QString::fromUtf8(error.what())));
            }
            refill();
            schedule_spellcheck(true);
        },
        12));
    buttons->addStretch(1);
    buttons->addWidget(ribbon_button(window, QStringLiteral("Close"), [window] { window->close(); }, 12));
    layout->addLayout(buttons);
    window->show();
    return window;
}

void WriterFrame::add_word_to_dictionary(const QString& word) {
    try {
        // A failed save still leaves the word known, so a check is scheduled and the status says
        // it holds for this session.
        spell_service().add_personal(word.toStdString());
    } catch (const std::exception& error) {
        // The word is known for this session; the file could not take it.
        schedule_spellcheck(true);
        set_status(QStringLiteral("Added \"%1\" for this session only: %2")
                       .arg(word, QString::fromUtf8(error.what())));
        return;
    }
    schedule_spellcheck(true);
    set_status(QStringLiteral("Added \"%1\" to personal dictionary").arg(word));
}

}  // namespace kestrova::writer
