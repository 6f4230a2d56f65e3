#include "writer/view/writer_text_area.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

namespace kestrova::writer {

WriterTextArea::WriterTextArea(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Document text"));
}

void WriterTextArea::set_padding(int horizontal, int vertical) {
    setViewportMargins(horizontal, vertical, horizontal, vertical);
}

bool WriterTextArea::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText();
}

void WriterTextArea::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    // Plain text only: formats from elsewhere carry no tags, and the look
    // must always be what the tags say.
    QTextCursor cursor = textCursor();
    cursor.insertText(source->text());
    // textCursor() hands back a copy, so setting it back puts the widget's caret after the
    // inserted text.
    setTextCursor(cursor);
    ensureCursorVisible();
}

void WriterTextArea::keyPressEvent(QKeyEvent* event) {
    // Ctrl alone only: Ctrl+Shift+B carries another modifier and goes straight to the default
    // handling.
    if (event->modifiers() == Qt::ControlModifier && on_control_key &&
        (event->key() == Qt::Key_B || event->key() == Qt::Key_I || event->key() == Qt::Key_U)) {
        if (on_control_key(event->key())) {
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

}  // namespace kestrova::writer
