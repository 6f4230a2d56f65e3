// The Writer's find and replace: a non-modal dialog over the view, plain-text
// matching that ignores case, and literal replacement.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include "ui/messages.h"
#include "ui/widgets.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer {

namespace {

const QString SEARCH_HIT = QStringLiteral("search_hit");
const QString FIND_TITLE = QStringLiteral("Find and Replace");

// Replaces [from, to) with text in the look of the first replaced character.
void replace_stretch(QTextCursor& cursor, int from, int to, const QString& text) {
    cursor.setPosition(from + 1);
    const QTextCharFormat look = cursor.charFormat();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(text, look);
}

}  // namespace

QWidget* WriterFrame::find_window() const {
    return find_window_.data();
}

void WriterFrame::open_find() {
    if (find_window_) {
        find_window_->show();
        find_window_->raise();
        find_window_->activateWindow();
        return;
    }
    auto* window = new QWidget(this, Qt::Dialog);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(FIND_TITLE);
    window->setAccessibleName(FIND_TITLE);
    auto* grid = new QGridLayout(window);
    auto* find_entry = new QLineEdit(window);
    find_entry->setObjectName(QStringLiteral("find-text"));
    find_entry->setAccessibleName(QStringLiteral("Find"));
    auto* replace_entry = new QLineEdit(window);
    replace_entry->setObjectName(QStringLiteral("replace-text"));
    replace_entry->setAccessibleName(QStringLiteral("Replace"));
    const int width = find_entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 38 + 12;
    find_entry->setFixedWidth(width);
    replace_entry->setFixedWidth(width);
    grid->addWidget(plain_label(window, QStringLiteral("Find")), 0, 0);
    grid->addWidget(find_entry, 0, 1);
    grid->addWidget(plain_label(window, QStringLiteral("Replace")), 1, 0);
    grid->addWidget(replace_entry, 1, 1);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, std::function<void()> command) {
        auto* push = new QPushButton(text, window);
        push->setAccessibleName(text);
        connect(push, &QPushButton::clicked, window,
                [this, command = std::move(command)] { guarded(this, message_title(), command); });
        buttons->addWidget(push);
    };
    button(QStringLiteral("Find Next"), [this, find_entry] { find_next(find_entry->text()); });
    button(QStringLiteral("Replace"),
           [this, find_entry, replace_entry] { replace_current(find_entry->text(), replace_entry->text()); });
    button(QStringLiteral("Replace All"),
           [this, find_entry, replace_entry] { replace_all(find_entry->text(), replace_entry->text()); });
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    find_window_ = window;
    window->show();
    find_entry->setFocus();
}

bool WriterFrame::find_next(const QString& find) {
    clear_marks(SEARCH_HIT);
    if (find.isEmpty()) return false;
    const QString text = plain_text();
    const int caret = text_->textCursor().position();
    // From the caret (a match may start there) to the end, then from the
    // start; a match found there must begin before the caret.
    int at = text.indexOf(find, caret, Qt::CaseInsensitive);
    if (at < 0) {
        at = text.left(std::min<qsizetype>(text.size(), caret + find.size() - 1)).indexOf(find, 0, Qt::CaseInsensitive);
    }
    if (at < 0) return false;
    const int end = at + int(find.size());
    set_marks(SEARCH_HIT, {{at, end}});
    QTextCursor cursor(document());
    cursor.setPosition(at);
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
    cursor.setPosition(end);
    text_->setTextCursor(cursor);
    return true;
}

void WriterFrame::replace_current(const QString& find, const QString& replacement) {
    const auto hits = marks(SEARCH_HIT);
    if (!hits.empty()) {
        const auto [from, to] = hits.front();
        // The hit may have been edited since it was found: replace it only
        // while it still reads as the find text.
        if (!find.isEmpty() && plain_text().mid(from, to - from).compare(find, Qt::CaseInsensitive) == 0) {
            QTextCursor cursor(document());
            replace_stretch(cursor, from, to, replacement);
            text_->setTextCursor(cursor);
        }
    }
    find_next(find);
}

int WriterFrame::replace_all(const QString& find, const QString& replacement) {
    if (find.isEmpty()) return 0;
    // Every match first, left to right without overlaps, then the
    // replacements from the last so the earlier offsets stay true.
    const QString text = plain_text();
    std::vector<int> starts;
    for (int at = int(text.indexOf(find, 0, Qt::CaseInsensitive)); at >= 0;
         at = int(text.indexOf(find, at + find.size(), Qt::CaseInsensitive))) {
        starts.push_back(at);
    }
    if (starts.empty()) return 0;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        replace_stretch(cursor, *it, *it + int(find.size()), replacement);
    }
    cursor.endEditBlock();
    const int count = int(starts.size());
    show_message(MessageKind::Information, find_window_ ? find_window_.data() : static_cast<QWidget*>(this), FIND_TITLE,
                 QStringLiteral("Replaced %1 occurrence(s).").arg(count));
    return count;
}

}  // namespace kestrova::writer
