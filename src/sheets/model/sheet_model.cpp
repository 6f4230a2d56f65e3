/*
 * Stores each sheet's raw cell texts in insertion order, with slot_ mapping every grid index to
 * the text's position or -1. Edits go through store and set, which keep slot_ and cells_ in step
 * and tell an existing SheetRefresh which cell changed. Values and evaluations go through a
 * SheetRefresh created on first use. It refers back to the sheet, so copies and moves of the sheet
 * drop it.
 */
#include "sheets/model/sheet_model.h"

#include <algorithm>

#include "sheets/model/formula.h"
#include "sheets/model/errors.h"
#include "sheets/model/sheet_refresh.h"

namespace kestrova::sheets {

// slot_ has one entry per grid cell; -1 means the cell holds no text.
SheetModel::SheetModel() : slot_(GRID_CELLS, -1) {}

SheetModel::SheetModel(std::string sheet_name, const std::vector<Cell>& cells,
                       const std::vector<std::pair<std::string, std::int64_t>>& widths, json::Object extra_members)
    : name(std::move(sheet_name)), extra(std::move(extra_members)), slot_(GRID_CELLS, -1) {
    // A repeated address overwrites the earlier text through store.
    for (const auto& [address, text] : cells) store(cell_id(normalize_cell(address)), text);
    for (const auto& [key, width] : widths) {
        std::string column;
        // An empty key is never a column.
        bool letters = !key.empty();
        for (char c : key) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            letters = letters && c >= 'A' && c <= 'Z';
            column += c;
        }
        // Keys with anything but letters, or naming a column past MAX_COLS, are skipped.
        if (!letters || column_index(column) >= MAX_COLS) continue;
        // The width is clamped into range, so a width below MIN_COLUMN_WIDTH is stored as
        // MIN_COLUMN_WIDTH.
        const int clamped = static_cast<int>(std::clamp<std::int64_t>(width, MIN_COLUMN_WIDTH, MAX_COLUMN_WIDTH));
        auto it = std::find_if(column_widths.begin(), column_widths.end(),
                               [&](const auto& entry) { return entry.first == column; });
        // Keys equal after upper-casing, such as "a" then "A", leave the last width in the first
        // one's place.
        if (it != column_widths.end()) {
            it->second = clamped;
        } else {
            column_widths.emplace_back(column, clamped);
        }
    }
}

void SheetModel::store(int id, std::string raw) {
    // An existing cell keeps its position and only its text changes.
    if (slot_[static_cast<std::size_t>(id)] >= 0) {
        cells_[static_cast<std::size_t>(slot_[static_cast<std::size_t>(id)])].second = std::move(raw);
        return;
    }
    slot_[static_cast<std::size_t>(id)] = static_cast<int>(cells_.size());
    cells_.emplace_back(cell_address(id), std::move(raw));
}

const std::string* SheetModel::raw_at(int id) const {
    const int slot = slot_[static_cast<std::size_t>(id)];
    return slot < 0 ? nullptr : &cells_[static_cast<std::size_t>(slot)].second;
}

std::string SheetModel::raw(std::string_view address) const {
    const std::string* text = raw_at(cell_id(normalize_cell(address)));
    return text ? *text : std::string();
}

void SheetModel::set(std::string_view address, std::string_view value) {
    const int id = cell_id(normalize_cell(address));
    // The refresh is told before the text changes.
    if (refresh_.state) refresh_.state->cell_changed(id);
    // An empty value erases the cell.
    if (!value.empty()) {
        store(id, std::string(value));
        return;
    }
    const int slot = slot_[static_cast<std::size_t>(id)];
    if (slot < 0) return;
    cells_.erase(cells_.begin() + slot);
    slot_[static_cast<std::size_t>(id)] = -1;
    // Erasing shifts every later entry of cells_ down one place, so each slot_ entry above the
    // erased position drops by one.
    for (int& s : slot_) {
        if (s > slot) --s;
    }
}

namespace {

// The grid indexes of a caller's stack, each once.
std::vector<int> path_of(const std::vector<std::string>& stack) {
    std::vector<int> path;
    for (const std::string& entry : stack) {
        const int cell = cell_id(normalize_cell(entry));
        // Repeated entries keep only their first position.
        if (std::find(path.begin(), path.end(), cell) == path.end()) path.push_back(cell);
    }
    return path;
}

}  // namespace

SheetModel::RefreshHolder::RefreshHolder() = default;
// A copied sheet starts without refresh state, as a moved one does.
SheetModel::RefreshHolder::RefreshHolder(const RefreshHolder&) {}
// The refresh state refers to the sheet that made it, so a moved sheet
// starts without one too: a list of sheets that grows moves its sheets.
SheetModel::RefreshHolder::RefreshHolder(RefreshHolder&&) noexcept {}
SheetModel::RefreshHolder& SheetModel::RefreshHolder::operator=(const RefreshHolder&) {
    state.reset();
    return *this;
}
SheetModel::RefreshHolder& SheetModel::RefreshHolder::operator=(RefreshHolder&&) noexcept {
    state.reset();
    return *this;
}
SheetModel::RefreshHolder::~RefreshHolder() = default;

SheetRefresh& SheetModel::refresh() const {
    // Created on first use and reused until copying or moving the sheet drops it.
    if (!refresh_.state) refresh_.state = std::make_unique<SheetRefresh>(*this);
    return *refresh_.state;
}

void SheetModel::begin_refresh() const {
    if (refresh_.state) refresh_.state->begin();
}

void SheetModel::set_work_limit(long limit) {
    work_limit_ = limit;
    // Restarts any refresh already under way so that it runs under the new limit.
    begin_refresh();
}

CellValue SheetModel::value(std::string_view address, const std::vector<std::string>& stack) const {
    // The grid asks for every cell by its canonical address: no copy for those.
    const int id = reference_cell_id(address);
    return refresh().value(id, path_of(stack));
}

CellValue SheetModel::evaluate(std::string_view expression, const std::vector<std::string>& stack) const {
    return refresh().evaluate(expression, path_of(stack));
}

}  // namespace kestrova::sheets
