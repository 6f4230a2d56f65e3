#include "organizer/view/contacts_frame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

#include "core/recovery_store.h"
#include "core/uuid.h"
#include "organizer/model/messages.h"
#include "ui/dialogs.h"

namespace kestrova::organizer {

namespace {

ListLayout contacts_layout() {
    return ListLayout{QStringLiteral("CONTACTS"),
                      "jade",
                      QStringLiteral("CONTACT DETAILS"),
                      {{QStringLiteral("Name"), 190},
                       {QStringLiteral("Company"), 180},
                       {QStringLiteral("Email"), 240},
                       {QStringLiteral("Phone"), 130}},
                      4,
                      3,
                      390,
                      QStringLiteral("contact")};
}

}  // namespace

ContactsFrame::ContactsFrame(ModuleViewInputs inputs, QWidget* parent, std::optional<std::filesystem::path> file)
    : ListFrame("Contacts", std::move(inputs), parent, contacts_layout()),
      collection_(file ? *file : default_file<Contact>()) {
    add_button(QStringLiteral("New Contact"), [this] { new_contact(); });
    add_button(QStringLiteral("Save"), [this] { save_current(); });
    add_button(QStringLiteral("Delete"), [this] { delete_contact(); });
    add_button(QStringLiteral("Copy Email"), [this] { copy_email(); });

    name_ = form().add_line(QStringLiteral("Name"));
    company_ = form().add_line(QStringLiteral("Company"));
    email_ = form().add_line(QStringLiteral("Email"));
    phone_ = form().add_line(QStringLiteral("Phone"));
    address_ = form().add_line(QStringLiteral("Address"));
    notes_ = form().add_notes();
    for (QObject* control : std::initializer_list<QObject*>{name_, company_, email_, phone_, address_, notes_}) {
        watch_edits(control);
    }
    StandardCommands commands;
    commands.new_document = [this] { run([this] { new_contact(); }); };
    commands.save = [this] { run([this] { save_current(); }); };
    bind_standard_shortcuts(std::move(commands));
    load();
}

unsigned ContactsFrame::operations() const {
    return static_cast<unsigned>(ViewOperation::NewItem) | static_cast<unsigned>(ViewOperation::RecoverRecord);
}

void ContactsFrame::load() {
    collection_.load();
    items_changed();
    set_current(std::nullopt);  // positions of the items loaded before mean nothing now
    if (collection_.error()) set_status(module_message(messages::NOT_LOADED, module_name()));
    refresh();
}

bool ContactsFrame::save_all() {
    const bool saved = collection_.save();
    if (!saved) set_status(qtext(collection_.save_status()));
    return saved;
}

std::vector<std::size_t> ContactsFrame::ordered(const QString& needle) {
    const std::vector<Contact>& contacts = collection_.items();
    if (keys_stale_) {
        keys_.clear();
        keys_.reserve(contacts.size());
        for (const Contact& contact : contacts) {
            const QString name = qtext(contact.name);
            // The address is not searched.
            keys_.push_back(Keys{(name + QLatin1Char('\n') + qtext(contact.company) + QLatin1Char('\n') +
                                  qtext(contact.email) + QLatin1Char('\n') + qtext(contact.phone) +
                                  QLatin1Char('\n') + qtext(contact.notes))
                                     .toLower(),
                                 utf8(name.toLower())});
        }
        sorted_.resize(keys_.size());
        for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
        std::stable_sort(sorted_.begin(), sorted_.end(),
                         [this](std::size_t a, std::size_t b) { return keys_[a].name < keys_[b].name; });
        keys_stale_ = false;
    }
    if (needle.isEmpty()) return sorted_;
    std::vector<std::size_t> positions;
    for (const std::size_t i : sorted_) {
        if (keys_[i].haystack.contains(needle)) positions.push_back(i);
    }
    return positions;
}

QString ContactsFrame::cell(std::size_t position, int column) const {
    const Contact& contact = get(position);
    switch (column) {
        case 0: return qtext(contact.name);
        case 1: return qtext(contact.company);
        case 2: return qtext(contact.email);
        default: return qtext(contact.phone);
    }
}

QString ContactsFrame::title_of(std::size_t position) const { return qtext(get(position).name); }

void ContactsFrame::fill_form(std::size_t position) {
    const Contact& contact = get(position);
    name_->setText(qtext(contact.name));
    company_->setText(qtext(contact.company));
    email_->setText(qtext(contact.email));
    phone_->setText(qtext(contact.phone));
    address_->setText(qtext(contact.address));
    notes_->setPlainText(qtext(contact.notes));
}

void ContactsFrame::clear_form() {
    for (QLineEdit* field : {name_, company_, email_, phone_, address_}) field->clear();
    notes_->clear();
}

void ContactsFrame::new_contact() {
    Contact contact;
    contact.contact_id = new_uuid();
    contact.name = "New Contact";
    std::vector<Contact>& contacts = collection_.items();
    contacts.push_back(std::move(contact));
    const std::size_t position = contacts.size() - 1;
    items_changed();
    set_current(position);
    save_all();
    refresh(position);
    load_form(position);
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
}

void ContactsFrame::save_current() {
    std::vector<Contact>& contacts = collection_.items();
    std::optional<std::size_t> position = current();
    if (!position) {
        // A form emptied by Delete is not a new contact until the user types.
        if (untouched_after_clear()) return;
        Contact contact;
        contact.contact_id = new_uuid();
        contacts.push_back(std::move(contact));
        position = contacts.size() - 1;
        set_current(position);
    }
    Contact& contact = contacts[*position];
    const QString name = name_->text().trimmed();
    contact.name = name.isEmpty() ? std::string("Unnamed Contact") : utf8(name);
    contact.company = utf8(company_->text().trimmed());
    contact.email = utf8(email_->text().trimmed());
    contact.phone = utf8(phone_->text().trimmed());
    contact.address = utf8(address_->text().trimmed());
    contact.notes = utf8(notes_->toPlainText().trimmed());
    items_changed();
    const std::string saved_name = contact.name;
    const bool saved = save_all();
    refresh(position);
    load_form(*position);  // the stored, trimmed values
    if (saved) set_status(module_message(messages::SAVED, saved_name));
}

void ContactsFrame::delete_contact() {
    const std::optional<std::size_t> position = current();
    if (!position) return;
    const QString question = QStringLiteral("Delete \"%1\"?").arg(qtext(get(*position).name));
    if (!ask_yes_no(this, message_title(), question)) return;
    std::vector<Contact>& contacts = collection_.items();
    contacts.erase(contacts.begin() + static_cast<std::ptrdiff_t>(*position));
    items_changed();
    clear_after_delete();
    save_all();
    refresh();
}

void ContactsFrame::copy_email() {
    // The form's field, not the stored value: what the user sees is copied.
    const QString email = email_->text().trimmed();
    if (email.isEmpty()) return;
    QGuiApplication::clipboard()->setText(email);
    set_status(QString::fromUtf8(messages::EMAIL_COPIED.data(), messages::EMAIL_COPIED.size()));
}

void ContactsFrame::recover_record(const RecoveryRecord& record) {
    if (!collection_.recover(record)) return;
    items_changed();
    set_current(std::nullopt);
    const std::optional<std::size_t> first =
        collection_.items().empty() ? std::nullopt : std::optional<std::size_t>(0);
    if (first) {
        refresh(first);
        set_current(first);
    } else {
        refresh();
    }
    set_status(module_message(messages::RECOVERED, module_name()));
}

}  // namespace kestrova::organizer
