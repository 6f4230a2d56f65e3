#include "sheets/model/sheet_model.h"

#include <algorithm>

#include "sheets/model/formula.h"
#include "sheets/model/sheet_errors.h"

namespace kestrova::sheets {

namespace {

constexpr std::size_t BIT_WORDS = (GRID_CELLS + 63) / 64;
// More results per cell than this are rarely reusable; keep the newest.
constexpr std::size_t MAX_MEMO_PER_CELL = MAX_FORMULA_DEPTH + 2;
// Formulas asking for more cells than this are not recorded for replay.
constexpr std::size_t MAX_REPLAY_REFERENCES = 64;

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
    int group = -1;  // only cells of this group are recorded
    std::vector<std::uint64_t> asked;
    int max_path = 0;

    void merge(const MemoEntry& entry, int path_size) {
        if (asked.empty()) {
            max_path = std::max(max_path, path_size);
            return;
        }
        if (entry.asked_bits.empty()) {
            for (std::uint16_t id : entry.asked_list) set_bit(asked, id);
        } else {
            for (std::size_t i = 0; i < BIT_WORDS; ++i) asked[i] |= entry.asked_bits[i];
        }
        max_path = std::max(max_path, path_size);
    }
    void add_depth(int path_size) { max_path = std::max(max_path, path_size); }
    void add(int id, int path_size) {
        if (!asked.empty()) set_bit(asked, id);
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
    groups_ready_ = false;
    replay_.erase(id);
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

void SheetModel::analyse_cycles() const {
    groups_ready_ = true;
    group_.assign(GRID_CELLS, -1);
    // Edges of every formula cell; a sheet whose ranges would make too many
    // is treated as one group, which is always correct, only slower.
    constexpr std::size_t MAX_EDGES = 4000000;
    std::vector<std::uint32_t> first(GRID_CELLS + 1, 0);
    std::vector<std::uint16_t> edges;
    bool too_many = false;
    for (int id = 0; id < GRID_CELLS && !too_many; ++id) {
        first[static_cast<std::size_t>(id)] = static_cast<std::uint32_t>(edges.size());
        const std::string* raw = raw_at(id);
        if (!raw || raw->empty() || (*raw)[0] != '=') continue;
        for_each_static_reference(std::string_view(*raw).substr(1), [&](int target) {
            edges.push_back(static_cast<std::uint16_t>(target));
            too_many = edges.size() > MAX_EDGES;
            return !too_many;
        });
    }
    if (too_many) {
        for (int id = 0; id < GRID_CELLS; ++id) {
            const std::string* raw = raw_at(id);
            if (raw && !raw->empty() && (*raw)[0] == '=') group_[static_cast<std::size_t>(id)] = 0;
        }
        return;
    }
    first[GRID_CELLS] = static_cast<std::uint32_t>(edges.size());

    // Tarjan's strongly connected components, iteratively.
    std::vector<int> index(GRID_CELLS, -1);
    std::vector<int> low(GRID_CELLS, 0);
    std::vector<char> on_stack(GRID_CELLS, 0);
    std::vector<int> stack;
    std::vector<std::pair<int, std::uint32_t>> calls;  // cell, next edge
    int counter = 0;
    int groups = 0;
    for (int root = 0; root < GRID_CELLS; ++root) {
        if (index[static_cast<std::size_t>(root)] >= 0 || first[static_cast<std::size_t>(root)] == first[static_cast<std::size_t>(root) + 1]) continue;
        calls.emplace_back(root, first[static_cast<std::size_t>(root)]);
        index[static_cast<std::size_t>(root)] = low[static_cast<std::size_t>(root)] = counter++;
        stack.push_back(root);
        on_stack[static_cast<std::size_t>(root)] = 1;
        while (!calls.empty()) {
            auto& [v, next] = calls.back();
            const auto vi = static_cast<std::size_t>(v);
            if (next < first[vi + 1]) {
                const int w = edges[next++];
                const auto wi = static_cast<std::size_t>(w);
                if (index[wi] < 0) {
                    index[wi] = low[wi] = counter++;
                    stack.push_back(w);
                    on_stack[wi] = 1;
                    calls.emplace_back(w, first[wi]);
                } else if (on_stack[wi]) {
                    low[vi] = std::min(low[vi], index[wi]);
                }
                continue;
            }
            if (low[vi] == index[vi]) {
                // A group of one is a cycle only when the cell names itself.
                const bool self = std::find(edges.begin() + first[vi], edges.begin() + first[vi + 1], v) !=
                                  edges.begin() + first[vi + 1];
                const bool cyclic = stack.back() != v || self;
                int w = -1;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[static_cast<std::size_t>(w)] = 0;
                    if (cyclic) group_[static_cast<std::size_t>(w)] = groups;
                } while (w != v);
                if (cyclic) ++groups;
            }
            const int done = v;
            calls.pop_back();
            if (!calls.empty()) {
                const auto parent = static_cast<std::size_t>(calls.back().first);
                low[parent] = std::min(low[parent], low[static_cast<std::size_t>(done)]);
            }
        }
    }
}

CellValue SheetModel::value_at(int id, std::vector<int>& path, Trace* parent) const {
    const int depth = static_cast<int>(path.size());
    // A cell outside the asking cell's cycle group can never be on a path
    // that reaches the asking cell again: only the group's cells matter.
    const int group = group_of(id);
    const bool same_group = parent && group >= 0 && group == parent->group;
    if (parent) same_group ? parent->add(id, depth) : parent->add_depth(depth);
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
        if (track_all_ && !entry.complete) continue;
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
        if (parent) same_group ? parent->merge(entry, depth + entry.extra_depth) : parent->add_depth(depth + entry.extra_depth);
        return entry.value;
    }

    if (++work_ > work_limit_) return CellValue::marker(messages::ERROR_MARKER);
    Trace trace;
    trace.group = group;
    if (group < 0) {
        // Outside every cycle: nothing to record but the depth reached.
    } else if (spare_bits_.empty()) {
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
        // A formula is a pure function of the values it is handed, in the
        // order it asks for them: when every value it asked for last time is
        // the same again, so is its result, without reading its text anew.
        Replay& replay = replay_[id];
        bool replayed = false;
        if (replay.valid) {
            replayed = true;
            for (const auto& [asked, seen] : replay.asked) {
                if (asked < 0) break;  // the formula failed here on an address, whatever the values
                ++work_;
                if (value_at(asked, path, &trace) != seen) {
                    replayed = false;
                    break;
                }
            }
            if (replayed) result = replay.result;
        }
        if (!replayed) {
            std::vector<std::pair<int, CellValue>> asked;
            bool recordable = true;
            result = value_of_raw(*raw, [&](const std::string& address) {
                ++work_;
                int target = -1;
                try {
                    target = reference_cell_id(address);
                } catch (...) {
                    if (recordable) asked.emplace_back(-1, CellValue());
                    throw;
                }
                CellValue value = value_at(target, path, &trace);
                recordable = recordable && asked.size() < MAX_REPLAY_REFERENCES;
                if (recordable) asked.emplace_back(target, value);
                return value;
            });
            // Results cut by the depth limit or met by a cycle depend on the
            // path and seldom repeat: recording them would cost a second
            // round of asking for nothing.
            recordable = recordable && group < 0 && trace.max_path <= MAX_FORMULA_DEPTH;
            replay.valid = recordable;
            replay.asked = recordable ? std::move(asked) : std::vector<std::pair<int, CellValue>>();
            replay.result = recordable ? result : CellValue();
        }
    }

    // A result that met the depth limit holds only at this very depth.
    const bool cut = trace.max_path > MAX_FORMULA_DEPTH;
    MemoEntry entry{track_all_, result, {}, {}, {}, trace.max_path - depth, cut ? depth : -1};
    if (!trace.asked.empty()) {
        std::size_t count = 0;
        for (std::uint64_t word : trace.asked) {
            if (word) count += static_cast<std::size_t>(__builtin_popcountll(word));
        }
        if (count * sizeof(std::uint16_t) < BIT_WORDS * sizeof(std::uint64_t)) {
            entry.asked_list.reserve(count);
            for (std::size_t w = 0; w < BIT_WORDS; ++w) {
                for (std::uint64_t word = trace.asked[w]; word; word &= word - 1) {
                    entry.asked_list.push_back(
                        static_cast<std::uint16_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))));
                }
            }
        } else {
            entry.asked_bits = trace.asked;
        }
        for (int p : path) {
            if (has_bit(trace.asked, p)) entry.on_path.push_back(static_cast<std::uint16_t>(p));
        }
    }
    if (parent) same_group ? parent->merge(entry, trace.max_path) : parent->add_depth(trace.max_path);
    if (!trace.asked.empty()) spare_bits_.push_back(std::move(trace.asked));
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

// Chooses how much a refresh records: cycle groups alone when paths are only
// what evaluation builds, every cell when a caller's stack may name any.
struct SheetModel::TrackingScope {
    const SheetModel& sheet;
    bool saved;
    TrackingScope(const SheetModel& model, bool all) : sheet(model), saved(model.track_all_) {
        if (!sheet.groups_ready_) sheet.analyse_cycles();
        sheet.track_all_ = saved || all;
    }
    ~TrackingScope() { sheet.track_all_ = saved; }
};

CellValue SheetModel::value(std::string_view address, const std::vector<std::string>& stack) const {
    const int id = cell_id(normalize_cell(address));
    std::vector<int> path = path_of(stack);
    const TrackingScope scope(*this, !path.empty());
    CellValue result = value_at(id, path, nullptr);
    // Whatever the spent budget touched is not the cell's value.
    if (work_ > work_limit_) return CellValue::marker(messages::ERROR_MARKER);
    return result;
}

CellValue SheetModel::evaluate(std::string_view expression, const std::vector<std::string>& stack) const {
    std::vector<int> path = path_of(stack);
    const TrackingScope scope(*this, !path.empty());
    return evaluate_formula(expression, [&](const std::string& address) {
        return value_at(reference_cell_id(address), path, nullptr);
    });
}

}  // namespace kestrova::sheets
