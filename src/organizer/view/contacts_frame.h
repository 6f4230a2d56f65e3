#pragma once
// ContactsFrame: the Contacts view, a searchable address list sorted by name
// beside the contact's detail form.

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "organizer/model/collection.h"
#include "organizer/view/list_frame.h"

class QLineEdit;
class QPlainTextEdit;

namespace kestrova::organizer {

class ContactsFrame : public ListFrame {
public:
    // `file` is the profile's contacts file unless given.
    ContactsFrame(ModuleViewInputs inputs, QWidget* parent, std::optional<std::filesystem::path> file = std::nullopt);

    void load();
    bool save_all();
    ContactCollection& collection() { return collection_; }
    const Contact& get(std::size_t position) const { return collection_.items().at(position); }

    void new_contact();
    void save_current();
    void delete_contact();
    void copy_email();

    void new_item() override { new_contact(); }
    void recover_record(const RecoveryRecord& record) override;

    QLineEdit* name_field() const { return name_; }
    QLineEdit* company_field() const { return company_; }
    QLineEdit* email_field() const { return email_; }
    QLineEdit* phone_field() const { return phone_; }
    QLineEdit* address_field() const { return address_; }
    QPlainTextEdit* notes_area() const { return notes_; }

protected:
    unsigned operations() const override;
    std::size_t item_count() const override { return collection_.items().size(); }
    std::vector<std::size_t> ordered(const QString& needle) override;
    QString cell(std::size_t position, int column) const override;
    QString title_of(std::size_t position) const override;
    void fill_form(std::size_t position) override;
    void clear_form() override;

private:
    struct Keys {
        QString haystack;
        std::string name;
    };
    void items_changed() { keys_stale_ = true; }

    ContactCollection collection_;
    std::vector<Keys> keys_;
    // Every position in list order: the order does not depend on the search,
    // so a keystroke only filters.
    std::vector<std::size_t> sorted_;
    bool keys_stale_ = true;
    QLineEdit* name_;
    QLineEdit* company_;
    QLineEdit* email_;
    QLineEdit* phone_;
    QLineEdit* address_;
    QPlainTextEdit* notes_;
};

}  // namespace kestrova::organizer
