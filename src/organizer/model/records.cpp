/*
 * Checks stored rows and writes items, driven by each type's RecordTable. validated_item makes a
 * first pass to check that every present field is text. A second pass fills the item and enforces
 * the required fields. It then checks the identifier and keeps any unknown keys as extras.
 * item_dict writes the item back in the same field order, with its extras after the fields.
 */
#include "organizer/model/records.h"

#include <fmt/format.h>

#include "core/uuid.h"
#include "data_boundary/errors.h"
#include "organizer/model/messages.h"

namespace kestrova::organizer {

template <typename Record>
Record validated_item(const json::Value& row, const std::string& collection) {
    using Table = RecordTable<Record>;
    if (!row.is_object()) throw DataCorruptionError(fmt::format(fmt::runtime(messages::INVALID_ROW), collection));
    const json::Object& object = row.as_object();
    // Text checks first, over every field the row holds; a missing required
    // field only counts after them.
    for (const Field<Record>& field : Table::FIELDS) {
        const json::Value* value = object.find(field.name);
        // A non-text value is reported even when a required field is also missing, so a corrupt
        // row always raises DataCorruptionError rather than MissingFieldError.
        if (value && !value->is_string()) {
            throw DataCorruptionError(fmt::format(fmt::runtime(messages::INVALID_FIELD), collection, field.name));
        }
    }
    Record item;
    for (const Field<Record>& field : Table::FIELDS) {
        const json::Value* value = object.find(field.name);
        // An absent optional field keeps the member's initial value; a Task without "priority"
        // keeps "Normal".
        if (value) {
            item.*field.member = value->as_string();
        } else if (field.required) {
            throw MissingFieldError(fmt::format(fmt::runtime(messages::MISSING_FIELD), collection, field.name));
        }
    }
    // The identifier field is required in every table, so by this point it holds the row's own
    // text.
    if (!is_uuid_text(item.*Table::ID)) {
        throw DataCorruptionError(fmt::format(fmt::runtime(messages::INVALID_IDENTIFIER), collection));
    }
    for (const json::Member& member : object) {
        bool known = false;
        // A key that matches any field name never becomes an extra, so writing the item back
        // cannot produce a key twice.
        for (const Field<Record>& field : Table::FIELDS) known = known || field.name == member.key;
        // Extras keep the stored row's key order.
        if (!known) item.extras.append(member.key, member.value);
    }
    return item;
}

template <typename Record>
json::Object item_dict(const Record& item) {
    json::Object object;
    object.reserve(RecordTable<Record>::FIELDS.size() + item.extras.size());
    // Every field is written, including defaults for absent ones. A Task row stored without
    // "status" therefore comes back with "status": "Open".
    for (const Field<Record>& field : RecordTable<Record>::FIELDS) object.append(std::string(field.name), item.*field.member);
    for (const json::Member& member : item.extras) object.append(member.key, member.value);
    return object;
}

template Task validated_item<Task>(const json::Value&, const std::string&);
template CalendarEvent validated_item<CalendarEvent>(const json::Value&, const std::string&);
template Contact validated_item<Contact>(const json::Value&, const std::string&);
template json::Object item_dict<Task>(const Task&);
template json::Object item_dict<CalendarEvent>(const CalendarEvent&);
template json::Object item_dict<Contact>(const Contact&);

}  // namespace kestrova::organizer
