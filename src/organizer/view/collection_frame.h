#pragma once
// CollectionFrame: a ListFrame over one organizer collection, with what the
// Tasks and Contacts views do alike: loading and saving the collection,
// recovery, the cached search and sort keys, Ctrl+N/Ctrl+S, adding and
// deleting items. The view gives its form, its keys and its columns.

#include <QString>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/recovery_store.h"
#include "organizer/model/collection.h"
#include "organizer/model/messages.h"
#include "organizer/view/list_frame.h"
#include "ui/dialogs.h"

namespace kestrova::organizer {

// `Keys` is what search and sort look at for one item, worked out once per
// change of the items; it has a lower-cased `haystack` that search looks in.
template <typename Record, typename Keys>
class CollectionFrame : public ListFrame {
public:
    void load() {
        collection_.load();
        items_changed();
        set_current(std::nullopt);  // positions of the items loaded before mean nothing now
        if (collection_.error()) set_status(module_message(messages::NOT_LOADED, module_name()));
        refresh();
    }

    bool save_all() {
        const bool saved = collection_.save();
        if (!saved) set_status(qtext(collection_.save_status()));
        return saved;
    }

    OrganizerCollection<Record>& collection() { return collection_; }
    const Record& get(std::size_t position) const { return collection_.items().at(position); }

    void recover_record(const RecoveryRecord& record) override {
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

protected:
    // `file` is the profile's file of the records unless given.
    CollectionFrame(std::string module, ModuleViewInputs inputs, QWidget* parent, ListLayout layout,
                    const std::optional<std::filesystem::path>& file)
        : ListFrame(std::move(module), std::move(inputs), parent, std::move(layout)),
          collection_(file ? *file : default_file<Record>()) {}

    virtual Keys keys_of(const Record& record) const = 0;
    // The list order: true when `a` is listed before `b`.
    virtual bool before(const Keys& a, const Keys& b) const = 0;

    unsigned operations() const override {
        return static_cast<unsigned>(ViewOperation::NewItem) | static_cast<unsigned>(ViewOperation::RecoverRecord);
    }
    std::size_t item_count() const override { return collection_.items().size(); }

    std::vector<std::size_t> ordered(const QString& needle) override {
        if (keys_stale_) {
            const std::vector<Record>& records = collection_.items();
            keys_.clear();
            keys_.reserve(records.size());
            for (const Record& record : records) keys_.push_back(keys_of(record));
            sorted_.resize(keys_.size());
            for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
            std::stable_sort(sorted_.begin(), sorted_.end(),
                             [this](std::size_t a, std::size_t b) { return before(keys_[a], keys_[b]); });
            keys_stale_ = false;
        }
        if (needle.isEmpty()) return sorted_;
        std::vector<std::size_t> positions;
        for (const std::size_t i : sorted_) {
            if (keys_[i].haystack.contains(needle)) positions.push_back(i);
        }
        return positions;
    }

    void items_changed() { keys_stale_ = true; }

    // The last step of the derived constructor, once the form is built:
    // binds Ctrl+N and Ctrl+S through the view's guard and loads the items.
    void bind_and_load(std::function<void()> new_item, std::function<void()> save) {
        StandardCommands commands;
        commands.new_document = [this, new_item = std::move(new_item)] { run(new_item); };
        commands.save = [this, save = std::move(save)] { run(save); };
        bind_standard_shortcuts(std::move(commands));
        load();
    }

    // Appends a new item, stores the collection and shows the item in the
    // list and the form; returns its position.
    std::size_t add_item(Record record) {
        std::vector<Record>& records = collection_.items();
        records.push_back(std::move(record));
        const std::size_t position = records.size() - 1;
        items_changed();
        set_current(position);
        save_all();
        refresh(position);
        load_form(position);
        return position;
    }

    // The position Save writes the form into: the current item, or a new
    // empty one from `blank` when there is none. Nothing after Delete until
    // the user types: an emptied form is not a new item.
    std::optional<std::size_t> save_target(const std::function<Record()>& blank) {
        std::optional<std::size_t> position = current();
        if (position) return position;
        if (untouched_after_clear()) return std::nullopt;
        std::vector<Record>& records = collection_.items();
        records.push_back(blank());
        position = records.size() - 1;
        set_current(position);
        return position;
    }

    // After the form was written into the item at `position`: stores the
    // collection, shows the stored (trimmed) values and reports `name` saved.
    void finish_save(std::size_t position, std::string name) {
        items_changed();
        const bool saved = save_all();
        refresh(position);
        load_form(position);
        if (saved) set_status(module_message(messages::SAVED, name));
    }

    // Deletes the current item once the user agrees.
    void delete_current() {
        const std::optional<std::size_t> position = current();
        if (!position) return;
        const QString question = QStringLiteral("Delete \"%1\"?").arg(title_of(*position));
        if (!ask_yes_no(this, message_title(), question)) return;
        std::vector<Record>& records = collection_.items();
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(*position));
        items_changed();
        clear_after_delete();
        save_all();
        refresh();
    }

private:
    OrganizerCollection<Record> collection_;
    std::vector<Keys> keys_;
    // Every position in list order: the order does not depend on the search,
    // so a keystroke only filters.
    std::vector<std::size_t> sorted_;
    bool keys_stale_ = true;
};

}  // namespace kestrova::organizer
