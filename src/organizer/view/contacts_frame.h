#pragma once
// ContactsFrame: the Contacts view, a searchable address list sorted by name
// beside the contact's detail form.

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "organizer/model/collection.h"
#include "organizer/view/collection_frame.h"

class QLineEdit;
class QPlainTextEdit;

namespace kestrova::organizer {

// What search and sort look at, lower-cased once per change of the contacts.
struct ContactKeys {
    QString haystack;
    std::string name;
};

class ContactsFrame : public CollectionFrame<Contact, ContactKeys> {
public:
    // `file` is the profile's contacts file unless given.
    ContactsFrame(ModuleViewInputs inputs, QWidget* parent, std::optional<std::filesystem::path> file = std::nullopt);

    void new_contact();
    void save_current();
    void delete_contact();
    void copy_email();

    void new_item() override { new_contact(); }

    QLineEdit* name_field() const { return name_; }
    QLineEdit* company_field() const { return company_; }
    QLineEdit* email_field() const { return email_; }
    QLineEdit* phone_field() const { return phone_; }
    QLineEdit* address_field() const { return address_; }
    QPlainTextEdit* notes_area() const { return notes_; }

protected:
    ContactKeys keys_of(const Contact& contact) const override;
    bool before(const ContactKeys& a, const ContactKeys& b) const override { return a.name < b.name; }
    QString cell(std::size_t position, int column) const override;
    QString title_of(std::size_t position) const override;
    void fill_form(std::size_t position) override;
    void clear_form() override;

private:
    QLineEdit* name_;
    QLineEdit* company_;
    QLineEdit* email_;
    QLineEdit* phone_;
    QLineEdit* address_;
    QPlainTextEdit* notes_;
};

}  // namespace kestrova::organizer
