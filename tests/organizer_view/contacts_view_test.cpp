// The Contacts view offscreen: sort and search, the form's commands, Copy
// Email, and the organizer views built for the shell.

#include "organizer/view/contacts_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "core/uuid.h"
#include "organizer/view/make_view.h"
#include "ui/widgets.h"
#include "view_fixture.h"

namespace organizer_test {
namespace {

using kestrova::organizer::ContactsFrame;

// Every contact gets a fresh identifier. Fields left out are stored as empty strings, which lets a
// test place a search term in only one field.
json::Object contact(const std::string& name, const std::string& email = "", const std::string& address = "",
                     const std::string& company = "") {
    return json::Object{{"contact_id", kestrova::new_uuid()},
                        {"name", name},
                        {"company", company},
                        {"email", email},
                        {"address", address}};
}

class ContactsViewTest : public ViewTest {
protected:
    // No clock is passed here, unlike the Tasks and Calendar frames.
    std::unique_ptr<ContactsFrame> make() {
        auto frame = std::make_unique<ContactsFrame>(inputs(), nullptr);
        show(*frame);
        return frame;
    }
    // listed() gives positions into the stored collection in display order, and get() turns each
    // position back into its contact.
    static std::vector<std::string> listed_names(ContactsFrame& frame) {
        std::vector<std::string> names;
        for (std::size_t position : frame.listed()) names.push_back(frame.get(position).name);
        return names;
    }
    static void click(ContactsFrame& frame, const char* button) {
        QPushButton* control = frame.button(QString::fromUtf8(button));
        ASSERT_NE(control, nullptr) << button;
        QTest::mouseClick(control, Qt::LeftButton);
    }
    json::Array stored() { return stored_rows("contacts.json", "contacts"); }
};

TEST_F(ContactsViewTest, SortsByNameIgnoringCaseAndSearchesAllButTheAddress) {
    // The address "Acme Road" also contains the search term, but only the contact whose company
    // matches is listed, which shows the address is left out of the search.
    store("contacts.json", "contacts",
          json::Array{contact("bob", "bob@example.org", "Elm Street"), contact("Alice", "", "", "Acme"),
                      contact("Carol", "", "Acme Road")});
    auto frame = make();
    // The sort ignores case, so lowercase "bob" falls between "Alice" and "Carol".
    EXPECT_EQ(listed_names(*frame), (std::vector<std::string>{"Alice", "bob", "Carol"}));
    EXPECT_EQ(frame->count_text(), "3 contacts");
    QTest::keyClicks(frame->search_field(), "acme");
    EXPECT_EQ(listed_names(*frame), std::vector<std::string>{"Alice"});
    frame->search_field()->clear();
    QTest::keyClicks(frame->search_field(), "elm");
    // "elm" appears only in an address, so nothing is listed.
    EXPECT_TRUE(listed_names(*frame).empty());
}

TEST_F(ContactsViewTest, CountsReadOneContactOrSeveral) {
    auto frame = make();
    // The count text uses "contact" for exactly one and "contacts" otherwise, including zero.
    EXPECT_EQ(frame->count_text(), "0 contacts");
    click(*frame, "New Contact");
    EXPECT_EQ(frame->count_text(), "1 contact");
    // New Contact adds a contact at once, puts "New Contact" in the name field and focuses that
    // field for typing.
    EXPECT_EQ(frame->name_field()->text(), "New Contact");
    EXPECT_TRUE(frame->name_field()->hasFocus());
    click(*frame, "New Contact");
    EXPECT_EQ(frame->count_text(), "2 contacts");
}

TEST_F(ContactsViewTest, CopyEmailCopiesTheTrimmedFormField) {
    store("contacts.json", "contacts", json::Array{contact("Ann", "stored@example.org")});
    auto frame = make();
    click_row(frame->list_view(), 0);
    // A known clipboard value shows whether Copy Email wrote anything.
    QApplication::clipboard()->setText("before");
    frame->email_field()->setText("   ");
    click(*frame, "Copy Email");
    // An email field of only spaces trims to empty. The clipboard and the status stay as they
    // were, and the stored email is not used.
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(frame->status_text(), "Ready");

    frame->email_field()->setText("  typed@example.org ");
    click(*frame, "Copy Email");
    // The field as typed, not the stored address, is trimmed and copied, and the status confirms
    // it.
    EXPECT_EQ(QApplication::clipboard()->text(), "typed@example.org");
    EXPECT_EQ(frame->status_text(), "Email copied");
}

TEST_F(ContactsViewTest, SaveDeleteAndTheClearedForm) {
    auto frame = make();
    // Saving the empty starting form creates a contact named "Unnamed Contact", and the window
    // title follows it.
    click(*frame, "Save");  // an empty form at start is a new, unnamed contact
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].as_object().find("name")->as_string(), "Unnamed Contact");
    EXPECT_EQ(frame->status_text(), "Saved Unnamed Contact");
    EXPECT_EQ(titles_.back().text, QStringLiteral("Contacts \u2014 Unnamed Contact"));

    frame->address_field()->setText(" 1 Main St ");
    click(*frame, "Save");
    // The trimmed address is written both to the store and back into the form.
    EXPECT_EQ(stored()[0].as_object().find("address")->as_string(), "1 Main St");
    EXPECT_EQ(frame->address_field()->text(), "1 Main St");

    click(*frame, "Delete");
    // The delete question quotes the name, and answering it removes the row and clears the form.
    EXPECT_EQ(questions_, std::vector<QString>{"Kestrova Contacts: Delete \"Unnamed Contact\"?"});
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(frame->address_field()->text(), "");
    // An untouched cleared form saves nothing. Typing into any field, here the phone, makes the
    // next Save create a contact.
    click(*frame, "Save");
    EXPECT_TRUE(stored().empty());
    QTest::keyClicks(frame->phone_field(), "555");
    click(*frame, "Save");
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].as_object().find("phone")->as_string(), "555");
}

TEST_F(ContactsViewTest, TheShellsFactoryBuildsEachOrganizerView) {
    // One loop checks all three organizer modules through the shell's factory.
    for (const char* module : {"Tasks", "Calendar", "Contacts"}) {
        // The unique_ptr owns each view, so the view is destroyed at the end of each pass.
        std::unique_ptr<kestrova::ModuleView> view(kestrova::organizer::make_view(module, inputs(), nullptr));
        EXPECT_EQ(view->module_name(), module);
        EXPECT_TRUE(view->has(kestrova::ViewOperation::RecoverRecord));
        // Every view but Calendar offers NewItem, and all three offer record recovery.
        EXPECT_EQ(view->has(kestrova::ViewOperation::NewItem), std::string(module) != "Calendar");
        auto* ribbon = view->findChild<kestrova::RibbonStrip*>();
        ASSERT_NE(ribbon, nullptr);
        EXPECT_EQ(ribbon->maximumHeight(), 72);
    }
    // A module name the factory does not know throws invalid_argument.
    EXPECT_THROW(kestrova::organizer::make_view("Notes", inputs(), nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace organizer_test
