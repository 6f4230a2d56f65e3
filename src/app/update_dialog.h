#pragma once
// The "Update Available" dialog: what a newer version offers, and the choice
// between viewing it and being reminded later. Every text in it comes from
// the network and is shown as plain text. Tests answer it through a handler,
// as they answer message boxes.

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;

namespace kestrova {

struct UpdateResult;

struct UpdateOffer {
    QString latest_version;
    QString message;  // may be empty
    QString sha256;   // may be empty
};
UpdateOffer update_offer_from(const UpdateResult& result);

// The address "View Update" opens: the release page, else the download;
// empty when the result has neither.
std::string update_address(const UpdateResult& result);

enum class UpdateChoice { ViewUpdate, RemindLater };

class UpdateAvailableDialog : public QDialog {
public:
    UpdateAvailableDialog(QWidget* parent, const UpdateOffer& offer);
    // RemindLater until "View Update" is pressed; the close button and
    // "Remind Me Later" only close.
    UpdateChoice choice() const { return choice_; }
    QPushButton* view_button() const { return view_; }
    QPushButton* later_button() const { return later_; }

private:
    UpdateChoice choice_ = UpdateChoice::RemindLater;
    QPushButton* view_ = nullptr;
    QPushButton* later_ = nullptr;
};

// Shows the dialog modally (or asks the handler) and gives the choice.
UpdateChoice ask_update_available(QWidget* parent, const UpdateOffer& offer);
using UpdateDialogHandler = std::function<UpdateChoice(QWidget* parent, const UpdateOffer& offer)>;
// Replaces the dialog; an empty handler restores it. Returns the previous one.
UpdateDialogHandler set_update_dialog_handler(UpdateDialogHandler handler);

}  // namespace kestrova
