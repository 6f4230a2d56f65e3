#pragma once
// The Writer's text area: a QTextEdit that takes only plain text from the
// clipboard and drops (pasted text takes the tags at the caret, as typed
// text does) and hands Ctrl+B/I/U to the view's tag commands.

#include <QTextEdit>

#include <functional>

namespace kestrova::writer {

class WriterTextArea : public QTextEdit {
public:
    explicit WriterTextArea(QWidget* parent);

    // Ctrl + a lower-case letter the view binds (b, i, u); the key's own
    // handling stops when the handler returns true.
    std::function<bool(int key)> on_control_key;

    // The padding around the text: left and right, top and bottom.
    void set_padding(int horizontal, int vertical);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kestrova::writer
