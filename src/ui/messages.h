#pragma once
// Message boxes and the guard that every user action runs through.

#include <QString>

#include <functional>

class QWidget;

namespace kestrova {

enum class MessageKind { Information, Warning, Error };

// Shows a modal message box; the text is shown as plain text. Tests (and anything that must not block)
// install a handler in its place.
void show_message(MessageKind kind, QWidget* parent, const QString& title, const QString& text);

using MessageHandler =
    std::function<void(MessageKind kind, QWidget* parent, const QString& title, const QString& text)>;
// Replaces how messages are shown; an empty handler restores the dialogs.
// Returns the previous handler.
MessageHandler set_message_handler(MessageHandler handler);

enum class Answer { Yes, No, Cancel };

// Asks a yes/no/cancel question (Yes is the default button). Tests install a
// handler in its place, like show_message.
Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text);
using QuestionHandler = std::function<Answer(QWidget* parent, const QString& title, const QString& text)>;
QuestionHandler set_question_handler(QuestionHandler handler);

// Runs a user action. An exception must never leave a slot, timer callback
// or event handler (it would end the process), so one escaping here becomes
// an error box titled `title` with the error's message. Returns false when
// the action threw.
bool guarded(QWidget* parent, const QString& title, const std::function<void()>& action) noexcept;

}  // namespace kestrova
