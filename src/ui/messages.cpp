/*
 * Routes message boxes and yes/no/cancel questions either to a replaceable handler or to a modal
 * QMessageBox that shows its text as plain text. Each kind keeps its handler in a function-local
 * static, and an empty handler selects the dialog path. guarded runs an action and turns any
 * exception into an error report through show_message, so an installed handler also receives those
 * reports.
 */
#include "ui/messages.h"

#include <QMessageBox>

#include <exception>

#include "ui/dialogs.h"

namespace kestrova {

namespace {

// A function-local static is built on first use, so installing a handler does not depend on the
// order in which globals are initialised.
MessageHandler& handler_slot() {
    static MessageHandler handler;
    return handler;
}

QuestionHandler& question_slot() {
    static QuestionHandler handler;
    return handler;
}

}  // namespace

Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text) {
    // An empty std::function converts to false, so the dialog below runs only when no handler is
    // installed.
    if (const QuestionHandler& handler = question_slot()) return handler(parent, title, text);
    ModalScope scope(parent);
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    const int button = box.exec();
    if (button == QMessageBox::Yes) return Answer::Yes;
    if (button == QMessageBox::No) return Answer::No;
    // Escape and closing the box both yield Cancel, as does any result other than Yes or No.
    return Answer::Cancel;
}

QuestionHandler set_question_handler(QuestionHandler handler) {
    // The current handler is moved out before the new one is assigned, so the caller gets it back
    // and can restore it later.
    QuestionHandler previous = std::move(question_slot());
    question_slot() = std::move(handler);
    return previous;
}

void show_message(MessageKind kind, QWidget* parent, const QString& title, const QString& text) {
    if (const MessageHandler& handler = handler_slot()) {
        handler(kind, parent, title, text);
        return;
    }
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case MessageKind::Information: icon = QMessageBox::Information; break;
        case MessageKind::Warning: icon = QMessageBox::Warning; break;
        case MessageKind::Error: icon = QMessageBox::Critical; break;
    }
    // Messages carry file names and peers' texts: never read them as rich text.
    ModalScope scope(parent);
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

MessageHandler set_message_handler(MessageHandler handler) {
    MessageHandler previous = std::move(handler_slot());
    handler_slot() = std::move(handler);
    return previous;
}

bool guarded(QWidget* parent, const QString& title, const std::function<void()>& action) noexcept {
    QString message;
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        message = QString::fromUtf8(error.what());
    } catch (...) {
        message = QStringLiteral("An unexpected error occurred.");
    }
    // show_message may itself throw, from an installed handler or from the dialog; letting that
    // escape this noexcept function would call std::terminate.
    try {
        show_message(MessageKind::Error, parent, title, message);
    } catch (...) {
        // Nothing is left to tell the user with; keeping the process alive matters more.
    }
    return false;
}

}  // namespace kestrova
