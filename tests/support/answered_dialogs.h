#pragma once
// Answers the message boxes, questions and file dialogs of a view under test
// for as long as it lives: what was shown is recorded, the answers come from
// fields the test sets. The handlers in place before are put back at the end.

#include <QString>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "ui/dialogs.h"
#include "ui/messages.h"

namespace kestrova::test {

// One message box or question, as shown.
struct Shown {
    MessageKind kind;  // Information for questions
    QString title;
    QString text;
};

class AnsweredDialogs {
public:
    AnsweredDialogs()
        : previous_message_(set_message_handler(
              [this](MessageKind kind, QWidget*, const QString& title, const QString& text) {
                  messages.push_back({kind, title, text});
                  shown.push_back({kind, title, text});
              })),
          previous_yes_no_(set_yes_no_handler([this](QWidget*, const QString& title, const QString& text) {
              asked(title, text);
              return yes_no_answer;
          })),
          previous_question_(set_question_handler([this](QWidget*, const QString& title, const QString& text) {
              asked(title, text);
              return question_answer;
          })),
          previous_open_(set_open_file_handler([this](QWidget*, const FileRequest& request) {
              open_requests.push_back(request);
              return next(open_answers, open_answer);
          })),
          previous_save_(set_save_file_handler([this](QWidget*, const FileRequest& request) {
              save_requests.push_back(request);
              return next(save_answers, save_answer);
          })) {}

    ~AnsweredDialogs() {
        set_message_handler(std::move(previous_message_));
        set_yes_no_handler(std::move(previous_yes_no_));
        set_question_handler(std::move(previous_question_));
        set_open_file_handler(std::move(previous_open_));
        set_save_file_handler(std::move(previous_save_));
    }

    AnsweredDialogs(const AnsweredDialogs&) = delete;
    AnsweredDialogs& operator=(const AnsweredDialogs&) = delete;

    std::vector<Shown> messages;   // show_message only
    std::vector<Shown> questions;  // ask_yes_no and ask_yes_no_cancel
    std::vector<Shown> shown;      // all of them, in order

    bool yes_no_answer = true;
    Answer question_answer = Answer::No;

    std::vector<FileRequest> open_requests;
    std::vector<FileRequest> save_requests;
    // A file dialog takes the first queued answer; with none queued it gives
    // the standing answer (nothing: cancelled), which answers every dialog
    // unless file_answers_once is set, then only the next one.
    std::deque<QString> open_answers;
    std::deque<QString> save_answers;
    std::optional<QString> open_answer;
    std::optional<QString> save_answer;
    bool file_answers_once = false;

private:
    void asked(const QString& title, const QString& text) {
        questions.push_back({MessageKind::Information, title, text});
        shown.push_back({MessageKind::Information, title, text});
    }
    std::optional<QString> next(std::deque<QString>& queued, std::optional<QString>& standing) {
        if (!queued.empty()) {
            QString answer = std::move(queued.front());
            queued.pop_front();
            return answer;
        }
        return file_answers_once ? std::exchange(standing, std::nullopt) : standing;
    }

    MessageHandler previous_message_;
    YesNoHandler previous_yes_no_;
    QuestionHandler previous_question_;
    FileHandler previous_open_;
    FileHandler previous_save_;
};

}  // namespace kestrova::test
