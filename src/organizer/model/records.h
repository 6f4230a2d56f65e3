#pragma once
// The organizer's three record types (tasks, calendar events, contacts) and
// the table of each one's fields, from which checking, building and writing
// an item are done once for all three.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/collection_store.h"
#include "core/profile.h"
#include "data_boundary/json.h"

namespace kestrova::organizer {

inline constexpr std::int64_t ORGANIZER_SCHEMA_VERSION = 1;

// All fields are text. Every item also keeps the stored row's other keys
// (its extras), written back after its fields.
struct Task {
    std::string task_id;
    std::string title;
    std::string due;
    std::string priority = "Normal";
    std::string status = "Open";
    std::string project;
    std::string notes;
    json::Object extras;
};

struct CalendarEvent {
    std::string event_id;
    std::string date;
    std::string title;
    std::string time;
    std::string notes;
    json::Object extras;
};

struct Contact {
    std::string contact_id;
    std::string name;
    std::string company;
    std::string email;
    std::string phone;
    std::string address;
    std::string notes;
    json::Object extras;
};

// One field of a record type: its stored name, where it lives, and whether
// a row must hold it (the others default to the member's initial value).
template <typename Record>
struct Field {
    std::string_view name;
    std::string Record::*member;
    bool required;
};

// Per record type: the fields in written order, the identifier field, the
// collection key, the module and the profile file.
template <typename Record>
struct RecordTable;

template <>
struct RecordTable<Task> {
    static constexpr std::string_view KEY = "tasks";
    static constexpr std::string_view MODULE = "Tasks";
    static constexpr std::string_view FILE_NAME = TASKS_FILE_NAME;
    static constexpr std::string Task::*ID = &Task::task_id;
    static constexpr std::array<Field<Task>, 7> FIELDS = {{
        {"task_id", &Task::task_id, true},
        {"title", &Task::title, true},
        {"due", &Task::due, false},
        {"priority", &Task::priority, false},
        {"status", &Task::status, false},
        {"project", &Task::project, false},
        {"notes", &Task::notes, false},
    }};
};

template <>
struct RecordTable<CalendarEvent> {
    static constexpr std::string_view KEY = "events";
    static constexpr std::string_view MODULE = "Calendar";
    static constexpr std::string_view FILE_NAME = CALENDAR_FILE_NAME;
    static constexpr std::string CalendarEvent::*ID = &CalendarEvent::event_id;
    static constexpr std::array<Field<CalendarEvent>, 5> FIELDS = {{
        {"event_id", &CalendarEvent::event_id, true},
        {"date", &CalendarEvent::date, true},
        {"title", &CalendarEvent::title, true},
        {"time", &CalendarEvent::time, false},
        {"notes", &CalendarEvent::notes, false},
    }};
};

template <>
struct RecordTable<Contact> {
    static constexpr std::string_view KEY = "contacts";
    static constexpr std::string_view MODULE = "Contacts";
    static constexpr std::string_view FILE_NAME = CONTACTS_FILE_NAME;
    static constexpr std::string Contact::*ID = &Contact::contact_id;
    static constexpr std::array<Field<Contact>, 7> FIELDS = {{
        {"contact_id", &Contact::contact_id, true},
        {"name", &Contact::name, true},
        {"company", &Contact::company, false},
        {"email", &Contact::email, false},
        {"phone", &Contact::phone, false},
        {"address", &Contact::address, false},
        {"notes", &Contact::notes, false},
    }};
};

// The profile file of a record type's collection.
template <typename Record>
std::filesystem::path default_file() {
    return profile_path(RecordTable<Record>::FILE_NAME);
}

// Checks one stored row and builds its item. `collection` names the rows in
// messages: the key when loading, "recovered {module}" when recovering.
// Throws DataCorruptionError for a row that is not an object, a field that
// is not text or an identifier that is not a UUID, and MissingFieldError for
// a required field the row lacks.
template <typename Record>
Record validated_item(const json::Value& row, const std::string& collection);

// The item as written: its fields in order, then its extras.
template <typename Record>
json::Object item_dict(const Record& item);

}  // namespace kestrova::organizer
