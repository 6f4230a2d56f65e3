#include "sheets/model/sheet_model.h"

#include <algorithm>

#include "sheets/model/formula.h"
#include "sheets/model/sheet_errors.h"

namespace kestrova::sheets {

namespace {

constexpr std::size_t BIT_WORDS = (GRID_CELLS + 63) / 64;
// More results per cell than this are rarely reusable; keep the newest.
constexpr std::size_t MAX_MEMO_PER_CELL = 8;

bool has_bit(const std::vector<std::uint64_t>& bits, int id) {
    return (bits[static_cast<std::size_t>(id) / 64] >> (id % 64)) & 1U;
}
void set_bit(std::vector<std::uint64_t>& bits, int id) {
    bits[static_cast<std::size_t>(id) / 64] |= std::uint64_t{1} << (id % 64);
}

}  // namespace

// What one evaluation asked for: every cell requested below it and the
// longest path reached, so that its result can be reused on another path.
struct SheetModel::Trace {
    std::vector<std::uint64_t> asked;
    int max_path = 0;

    void merge(const MemoEntry& entry, int path_size) {
        if (entry.asked_bits.empty()) {
            for (std::uint16_t id : entry.asked_list) set_bit(asked, id);
        } else {
            for (std::size_t i = 0; i < BIT_WORDS; ++i) asked[i] |= entry.asked_bits[i];
        }
        max_path = std::max(max_path, path_size);
    }
    void add(int id, int path_size) {
        set_bit(asked, id);
        max_path = std::max(max_path, path_size);
    }
};

SheetModel::SheetModel() : slot_(GRID_CELLS, -1) {}

SheetModel::SheetModel(std::string sheet_name, const std::vector<Cell>& cells,
                       const std::vector<std::pair<std::string, std::int64_t>>& widths, json::Object extra_members)
    : name(std::move(sheet_name)), extra(std::move(extra_members)), slot_(GRID_CELLS, -1) {
    for (const auto& [address, text] : cells) store(cell_id(normalize_cell(address)), text);
    for (const auto& [key, width] : widths) {
        std::string column;
        bool letters = !key.empty();
        for (char c : key) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            letters = letters && c >= 'A' && c <= 'Z';
            column += c;
        }
        if (!letters || column_index(column) >= MAX_COLS) continue;
        const int clamped = static_cast<int>(std::clamp<std::int64_t>(width, MIN_COLUMN_WIDTH, MAX_COLUMN_WIDTH));
        auto it = std::find_if(column_widths.begin(), column_widths.end(),
                               [&](const auto& entry) { return entry.first == column; });
        if (it != column_widths.end()) {
            it->second = clamped;
        } else {
            column_widths.emplace_back(column, clamped);
        }
    }
}

void SheetModel::store(int id, std::string raw) {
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
    begin_refresh();
    if (!value.empty()) {
        store(id, std::string(value));
        return;
    }
    const int slot = slot_[static_cast<std::size_t>(id)];
    if (slot < 0) return;
    cells_.erase(cells_.begin() + slot);
    slot_[static_cast<std::size_t>(id)] = -1;
    for (int& s : slot_) {
        if (s > slot) --s;
    }
}

void SheetModel::begin_refresh() const {
    memo_.clear();
    work_ = 0;
}

CellValue SheetModel::value_at(int id, std::vector<int>& path, Trace* parent) const {
    const int depth = static_cast<int>(path.size());
    if (parent) parent->add(id, depth);
    if (depth > MAX_FORMULA_DEPTH) return CellValue::marker(messages::ERROR_MARKER);
    if (std::find(path.begin(), path.end(), id) != path.end()) return CellValue::marker(messages::CYCLE_MARKER);
    const std::string* raw = raw_at(id);
    if (!raw || raw->empty() || (*raw)[0] != '=') return read_literal(raw ? *raw : std::string_view());

    // A result is reused when the new path meets exactly the asked cells the
    // old one met (so every "#CYCLE!" below falls the same way) and leaves
    // room for the same depth below, or, if the depth limit cut it, stands
    // at the same depth (so every depth limit falls the same way too).
    if (memo_.empty()) memo_.resize(GRID_CELLS);
    for (const MemoEntry& entry : memo_[static_cast<std::size_t>(id)]) {
        if (entry.exact_depth >= 0 ? entry.exact_depth != depth : depth + entry.extra_depth > MAX_FORMULA_DEPTH) {
            continue;
        }
        std::size_t met = 0;
        for (int p : path) {
            const bool asked = entry.asked_bits.empty()
                                   ? std::binary_search(entry.asked_list.begin(), entry.asked_list.end(),
                                                        static_cast<std::uint16_t>(p))
                                   : has_bit(entry.asked_bits, p);
            met += asked ? 1 : 0;
        }
        if (met != entry.on_path.size()) continue;
        const bool same = std::all_of(entry.on_path.begin(), entry.on_path.end(), [&](std::uint16_t cell) {
            return std::find(path.begin(), path.end(), cell) != path.end();
        });
        if (!same) continue;
        if (parent) parent->merge(entry, depth + entry.extra_depth);
        return entry.value;
    }

    if (++work_ > work_limit_) return CellValue::marker(messages::ERROR_MARKER);
    Trace trace;
    if (spare_bits_.empty()) {
        trace.asked.assign(BIT_WORDS, 0);
    } else {
        trace.asked = std::move(spare_bits_.back());
        spare_bits_.pop_back();
        std::fill(trace.asked.begin(), trace.asked.end(), 0);
    }
    trace.add(id, depth);
    CellValue result;
    {
        path.push_back(id);
        struct Pop {
            std::vector<int>& path;
            ~Pop() { path.pop_back(); }
        } pop{path};
        result = value_of_raw(*raw, [&](const std::string& address) {
            ++work_;
            return value_at(cell_id(normalize_cell(address)), path, &trace);
        });
    }

    // A result that met the depth limit holds only at this very depth.
    const bool cut = trace.max_path > MAX_FORMULA_DEPTH;
    MemoEntry entry{result, {}, {}, {}, trace.max_path - depth, cut ? depth : -1};
    std::size_t count = 0;
    for (std::uint64_t word : trace.asked) {
        if (word) count += static_cast<std::size_t>(__builtin_popcountll(word));
    }
    if (count * sizeof(std::uint16_t) < BIT_WORDS * sizeof(std::uint64_t)) {
        entry.asked_list.reserve(count);
        for (std::size_t w = 0; w < BIT_WORDS; ++w) {
            for (std::uint64_t word = trace.asked[w]; word; word &= word - 1) {
                entry.asked_list.push_back(static_cast<std::uint16_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))));
            }
        }
    } else {
        entry.asked_bits = trace.asked;
    }
    for (int p : path) {
        if (has_bit(trace.asked, p)) entry.on_path.push_back(static_cast<std::uint16_t>(p));
    }
    if (parent) parent->merge(entry, trace.max_path);
    spare_bits_.push_back(std::move(trace.asked));
    // Results computed after the budget ran out may hold its markers.
    if (work_ > work_limit_) return result;
    auto& entries = memo_[static_cast<std::size_t>(id)];
    if (entries.size() >= MAX_MEMO_PER_CELL) entries.erase(entries.begin());
    entries.push_back(std::move(entry));
    return result;
}

namespace {

std::vector<int> path_of(const std::vector<std::string>& stack) {
    std::vector<int> path;
    for (const std::string& address : stack) {
        const int id = cell_id(normalize_cell(address));
        if (std::find(path.begin(), path.end(), id) == path.end()) path.push_back(id);
    }
    return path;
}

}  // namespace

CellValue SheetModel::value(std::string_view address, const std::vector<std::string>& stack) const {
    const int id = cell_id(normalize_cell(address));
    std::vector<int> path = path_of(stack);
    CellValue result = value_at(id, path, nullptr);
    // Whatever the spent budget touched is not the cell's value.
    if (work_ > work_limit_) return CellValue::marker(messages::ERROR_MARKER);
    return result;
}

CellValue SheetModel::evaluate(std::string_view expression, const std::vector<std::string>& stack) const {
    std::vector<int> path = path_of(stack);
    return evaluate_formula(expression, [&](const std::string& address) {
        return value_at(cell_id(normalize_cell(address)), path, nullptr);
    });
}

}  // namespace kestrova::sheets
