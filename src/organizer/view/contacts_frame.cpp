/*
 * Builds the Contacts view on CollectionFrame: a four-column list, a form of five line fields and
 * a notes area, and the ribbon's New Contact, Save, Delete and Copy Email buttons. The base class
 * caches the search text and sort key from keys_of until the items change. The list's cells and
 * the form are read from the contact at a collection position. Save goes through save_target and
 * finish_save, so pressing Save after Delete with an untouched form writes nothing.
 */
#include "organizer/view/contacts_frame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>


#include "core/uuid.h"
#include "organizer/model/messages.h"

namespace kestrova::organizer {

namespace {

// Four columns, so cell answers 0 to 3 and gives Phone for any other column. The splitter weighs
// the list against the form 4 to 3 and opens the form 390 wide. The count reads "1 contact", "2
// contacts".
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
    : CollectionFrame("Contacts", std::move(inputs), parent, contacts_layout(), file) {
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
    // Each field reports user edits, so that after Delete, Save only creates a contact once
    // someone has typed into the emptied form.
    for (QObject* control : std::initializer_list<QObject*>{name_, company_, email_, phone_, address_, notes_}) {
        watch_edits(control);
    }
    // This comes last because the Ctrl+N and Ctrl+S actions it binds, and the load it runs, use
    // the fields built above.
    bind_and_load([this] { new_contact(); }, [this] { save_current(); });
}

// The haystack joins name, company, email, phone and notes with newlines before lower-casing. A
// needle without a newline therefore never matches across the end of one field and the start of
// the next. The sort key is the lower-cased name as UTF-8, compared bytewise by before.
ContactKeys ContactsFrame::keys_of(const Contact& contact) const {
    const QString name = qtext(contact.name);
    // The address is not searched.
    return ContactKeys{(name + QLatin1Char('\n') + qtext(contact.company) + QLatin1Char('\n') + qtext(contact.email) +
                        QLatin1Char('\n') + qtext(contact.phone) + QLatin1Char('\n') + qtext(contact.notes))
                           .toLower(),
                       utf8(name.toLower())};
}

// Column 3, and any index past it, gives the phone.
QString ContactsFrame::cell(std::size_t position, int column) const {
    const Contact& contact = get(position);
    switch (column) {
        case 0: return qtext(contact.name);
        case 1: return qtext(contact.company);
        case 2: return qtext(contact.email);
        default: return qtext(contact.phone);
    }
}

// Used in the Delete question and in the reported window title.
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

// add_item appends, saves, selects and loads the contact into the form. Selecting the name field's
// text afterwards lets the first keystroke replace "New Contact".
void ContactsFrame::new_contact() {
    Contact contact;
    contact.contact_id = new_uuid();
    contact.name = "New Contact";
    add_item(std::move(contact));
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
}

void ContactsFrame::save_current() {
    // The blank with a fresh id is only built when there is no current contact and the form was
    // touched after a Delete.
    const std::optional<std::size_t> position = save_target([] {
        Contact contact;
        contact.contact_id = new_uuid();
        return contact;
    });
    if (!position) return;
    Contact& contact = collection().items()[*position];
    const QString name = name_->text().trimmed();
    // An empty or all-space name is stored as "Unnamed Contact". finish_save reloads the form, so
    // the field then shows that name.
    contact.name = name.isEmpty() ? std::string("Unnamed Contact") : utf8(name);
    contact.company = utf8(company_->text().trimmed());
    contact.email = utf8(email_->text().trimmed());
    contact.phone = utf8(phone_->text().trimmed());
    contact.address = utf8(address_->text().trimmed());
    // Every field is stored trimmed, so the reload in finish_save shows the trimmed values.
    contact.notes = utf8(notes_->toPlainText().trimmed());
    finish_save(*position, contact.name);
}

void ContactsFrame::delete_contact() { delete_current(); }

void ContactsFrame::copy_email() {
    // The form's field, not the stored value: what the user sees is copied.
    const QString email = email_->text().trimmed();
    // An empty field leaves both the clipboard and the status unchanged.
    if (email.isEmpty()) return;
    QGuiApplication::clipboard()->setText(email);
    set_status(QString::fromUtf8(messages::EMAIL_COPIED.data(), messages::EMAIL_COPIED.size()));
}

}  // namespace kestrova::organizer
