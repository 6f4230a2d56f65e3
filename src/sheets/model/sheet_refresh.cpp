// How a refresh stays exact and bounded.
//
// A cell's value depends on the path above it only through the path cells it
// can reach (each one shows "#CYCLE!" to it) and the path's length (the depth
// limit). A cell outside every cycle can reach no cell above it, so its
// result holds for any path that leaves room for the depth it reached below
// it; a cell of a cycle group can reach exactly the cells of its group, so
// its result is kept per set of group cells on the path. Results the depth
// limit cut hold only at the depth they were computed at. Every value is thus
// the one that evaluating afresh along each path would give.
//
// The budget: every cell asked for and every node of prepared arithmetic
// counts one unit. Work is charged to the cycle group being evaluated; a
// group that spends two fifths of the refresh budget is marked unfinished, and
// so is everything once the whole budget is spent. A formula that needs a
// result of an unfinished group (or any new result once the whole budget is
// spent) is abandoned together with every formula above it on its path, and
// the cell asked for shows "#ERROR!": a total never silently leaves out a
// part. Results finished before stay exact, literal cells always show
// themselves, and formulas that reach no unfinished group keep their values.
// So a refresh does at most the budget's units of work plus one formula's
// worth, about a second on the slowest machines we support.

#include "sheets/model/sheet_refresh.h"

#include <algorithm>
#include <string>

#include "sheets/model/cell_address.h"
#include "sheets/model/formula.h"
#include "sheets/model/errors.h"
#include "sheets/model/sheet_model.h"

namespace kestrova::sheets {

namespace {

// Groups up to this size keep their results in a table with a place for
// every state (n * 2^(n-1) places); larger ones up to 64 cells in a hash.
constexpr int DENSE_GROUP = 16;
constexpr int MASKED_GROUP = 64;
constexpr int DEPTHS = MAX_FORMULA_DEPTH + 1;
// Units charged for starting a formula, beyond its cells and nodes.
constexpr long FORMULA_UNITS = 4;

bool is_formula(const std::string* raw) { return raw && !raw->empty() && (*raw)[0] == '='; }

// The mask without the cell's own bit (never set: a cell on the path shows
// "#CYCLE!" before any lookup).
std::uint64_t squeeze(std::uint64_t mask, int bit) {
    const std::uint64_t low = mask & ((std::uint64_t{1} << bit) - 1);
    return bit >= 63 ? low : low | ((mask >> (bit + 1)) << bit);
}

}  // namespace

SheetRefresh::SheetRefresh(const SheetModel& sheet)
    : sheet_(sheet),
      prepared_(GRID_CELLS),
      literals_(GRID_CELLS),
      literal_known_(GRID_CELLS, 0),
      acyclic_(GRID_CELLS),
      on_path_(GRID_CELLS, 0) {}

SheetRefresh::~SheetRefresh() = default;

void SheetRefresh::begin() {
    work_ = 0;
    exhausted_ = false;
    std::fill(group_work_.begin(), group_work_.end(), 0);
    std::fill(poisoned_.begin(), poisoned_.end(), 0);
}

void SheetRefresh::forget_results() {
    if (!memo_used_) return;
    memo_used_ = false;
    std::fill(acyclic_.begin(), acyclic_.end(), Entry{});
    acyclic_cut_.clear();
    for (GroupTable& table : groups_) {
        table.dense.clear();
        table.hashed.clear();
    }
}

void SheetRefresh::cell_changed(int id) {
    prepared_[static_cast<std::size_t>(id)].reset();
    literal_known_[static_cast<std::size_t>(id)] = 0;
    groups_ready_ = false;
    forget_results_reaching(id);
    begin();
}

void SheetRefresh::forget_results_reaching(int changed) {
    if (!memo_used_) return;
    if (!edges_known_) {
        forget_results();
        return;
    }
    // A result depends only on the texts of the cells its cell can reach, so
    // only the cells that reach the changed one lose theirs. Those are found
    // over the references as they were: only the changed cell's own changed.
    std::vector<std::uint32_t> into(GRID_CELLS + 1, 0);
    for (int from = 0; from < GRID_CELLS; ++from) {
        for (std::uint32_t e = edge_first_[static_cast<std::size_t>(from)]; e < edge_first_[static_cast<std::size_t>(from) + 1]; ++e) {
            ++into[edge_list_[e] + 1u];
        }
    }
    for (std::size_t i = 1; i <= GRID_CELLS; ++i) into[i] += into[i - 1];
    std::vector<std::uint16_t> sources(edge_list_.size());
    std::vector<std::uint32_t> fill(into.begin(), into.end() - 1);
    for (int from = 0; from < GRID_CELLS; ++from) {
        for (std::uint32_t e = edge_first_[static_cast<std::size_t>(from)]; e < edge_first_[static_cast<std::size_t>(from) + 1]; ++e) {
            sources[fill[edge_list_[e]]++] = static_cast<std::uint16_t>(from);
        }
    }
    std::vector<char> reached(GRID_CELLS, 0);
    std::vector<int> todo{changed};
    reached[static_cast<std::size_t>(changed)] = 1;
    while (!todo.empty()) {
        const auto cell = static_cast<std::size_t>(todo.back());
        todo.pop_back();
        acyclic_[cell] = Entry{};
        if (!acyclic_cut_.empty()) {
            std::fill_n(acyclic_cut_.begin() + static_cast<std::ptrdiff_t>(cell * DEPTHS), DEPTHS, Entry{});
        }
        for (std::uint32_t e = into[cell]; e < into[cell + 1]; ++e) {
            const std::size_t source = sources[e];
            if (!reached[source]) {
                reached[source] = 1;
                todo.push_back(static_cast<int>(source));
            }
        }
    }
    // Cycle groups are found afresh after every change; their tables go.
    for (GroupTable& table : groups_) {
        table.dense.clear();
        table.hashed.clear();
    }
}

void SheetRefresh::analyse_cycles() {
    groups_ready_ = true;
    group_.assign(GRID_CELLS, -1);
    local_.assign(GRID_CELLS, 0);
    groups_.clear();
    // Edges of every formula cell; a sheet whose ranges would make too many
    // is treated as one group, which is always correct, only slower.
    constexpr std::size_t MAX_EDGES = 16000000;
    std::vector<std::uint32_t> first(GRID_CELLS + 1, 0);
    std::vector<std::uint16_t> edges;
    bool too_many = false;
    for (int id = 0; id < GRID_CELLS && !too_many; ++id) {
        first[static_cast<std::size_t>(id)] = static_cast<std::uint32_t>(edges.size());
        const std::string* raw = sheet_.raw_at(id);
        if (!is_formula(raw)) continue;
        for_each_static_reference(std::string_view(*raw).substr(1), [&](int target) {
            edges.push_back(static_cast<std::uint16_t>(target));
            too_many = edges.size() > MAX_EDGES;
            return !too_many;
        });
    }
    edges_known_ = !too_many;
    if (too_many) {
        edge_first_.clear();
        edge_list_.clear();
        groups_.emplace_back();
        for (int id = 0; id < GRID_CELLS; ++id) {
            if (is_formula(sheet_.raw_at(id))) group_[static_cast<std::size_t>(id)] = 0;
        }
        groups_[0].size = GRID_CELLS;
    } else {
        first[GRID_CELLS] = static_cast<std::uint32_t>(edges.size());
        // Tarjan's strongly connected components, iteratively.
        std::vector<int> index(GRID_CELLS, -1);
        std::vector<int> low(GRID_CELLS, 0);
        std::vector<char> on_stack(GRID_CELLS, 0);
        std::vector<int> stack;
        std::vector<std::pair<int, std::uint32_t>> calls;  // cell, next edge
        int counter = 0;
        for (int root = 0; root < GRID_CELLS; ++root) {
            const auto ri = static_cast<std::size_t>(root);
            if (index[ri] >= 0 || first[ri] == first[ri + 1]) continue;
            calls.emplace_back(root, first[ri]);
            index[ri] = low[ri] = counter++;
            stack.push_back(root);
            on_stack[ri] = 1;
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
                    const int group = static_cast<int>(groups_.size());
                    int size = 0;
                    int w = -1;
                    do {
                        w = stack.back();
                        stack.pop_back();
                        on_stack[static_cast<std::size_t>(w)] = 0;
                        if (cyclic) {
                            group_[static_cast<std::size_t>(w)] = group;
                            local_[static_cast<std::size_t>(w)] = static_cast<std::uint8_t>(size & 0xFF);
                            ++size;
                        }
                    } while (w != v);
                    if (cyclic) {
                        groups_.emplace_back();
                        groups_.back().size = size;
                    }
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
    if (edges_known_) {
        edge_first_ = std::move(first);
        edge_list_ = std::move(edges);
    }
    path_mask_.assign(groups_.size(), 0);
    group_work_.assign(groups_.size(), 0);
    poisoned_.assign(groups_.size(), 0);
}

void SheetRefresh::push(int id) {
    path_.push_back(id);
    on_path_[static_cast<std::size_t>(id)] = 1;
    const int group = groups_ready_ ? group_[static_cast<std::size_t>(id)] : -1;
    if (group >= 0 && groups_[static_cast<std::size_t>(group)].size <= MASKED_GROUP) {
        path_mask_[static_cast<std::size_t>(group)] |= std::uint64_t{1} << local_[static_cast<std::size_t>(id)];
    }
}

void SheetRefresh::pop(int id) {
    path_.pop_back();
    on_path_[static_cast<std::size_t>(id)] = 0;
    const int group = groups_ready_ ? group_[static_cast<std::size_t>(id)] : -1;
    if (group >= 0 && groups_[static_cast<std::size_t>(group)].size <= MASKED_GROUP) {
        path_mask_[static_cast<std::size_t>(group)] &= ~(std::uint64_t{1} << local_[static_cast<std::size_t>(id)]);
    }
}

SlotValue SheetRefresh::literal(int id, const std::string* raw) {
    const auto i = static_cast<std::size_t>(id);
    if (!literal_known_[i]) {
        literals_[i] = SlotValue::of(read_literal(raw ? std::string_view(*raw) : std::string_view()));
        literal_known_[i] = 1;
    }
    return literals_[i];
}

// Where a formula cell's result for the current path is kept, if anywhere.
SheetRefresh::Entry* SheetRefresh::find_entry(int id, int group, int depth, bool create) {
    const auto i = static_cast<std::size_t>(id);
    if (given_path_) return nullptr;
    if (group < 0) {
        Entry& shallow = acyclic_[i];
        if (!create) {
            if (shallow.extra >= 0 && depth + shallow.extra <= MAX_FORMULA_DEPTH) return &shallow;
            if (acyclic_cut_.empty()) return nullptr;
            Entry& cut = acyclic_cut_[i * DEPTHS + static_cast<std::size_t>(depth)];
            return cut.extra >= 0 ? &cut : nullptr;
        }
        return nullptr;
    }
    GroupTable& table = groups_[static_cast<std::size_t>(group)];
    if (table.size > MASKED_GROUP) return nullptr;
    const int bit = local_[i];
    const std::uint64_t mask = squeeze(path_mask_[static_cast<std::size_t>(group)], bit);
    Entry* entry = nullptr;
    if (table.size <= DENSE_GROUP) {
        const std::size_t states = std::size_t{1} << (table.size - 1);
        if (table.dense.empty()) {
            if (!create) return nullptr;
            table.dense.resize(states * static_cast<std::size_t>(table.size));
        }
        entry = &table.dense[static_cast<std::size_t>(bit) * states + mask];
    } else {
        if (table.hashed.empty()) {
            if (!create) return nullptr;
            table.hashed.resize(static_cast<std::size_t>(table.size));
        }
        auto& states = table.hashed[static_cast<std::size_t>(bit)];
        if (!create) {
            const auto it = states.find(mask);
            if (it == states.end()) return nullptr;
            entry = &it->second;
        } else {
            entry = &states[mask];
        }
    }
    if (create) return entry;
    if (entry->extra < 0) return nullptr;
    const bool fits = entry->cut_depth >= 0 ? entry->cut_depth == depth : depth + entry->extra <= MAX_FORMULA_DEPTH;
    return fits ? entry : nullptr;
}

SlotValue SheetRefresh::value_at(int id) {
    const int depth = static_cast<int>(path_.size());
    ++work_;
    if (account_ >= 0) ++group_work_[static_cast<std::size_t>(account_)];
    max_seen_ = std::max(max_seen_, depth);
    if (depth > MAX_FORMULA_DEPTH) {
        cut_seen_ = true;
        return SlotValue::marker(SlotValue::Kind::Error);
    }
    const auto i = static_cast<std::size_t>(id);
    if (on_path_[i]) return SlotValue::marker(SlotValue::Kind::Cycle);
    const std::string* raw = sheet_.raw_at(id);
    if (!is_formula(raw)) return literal(id, raw);

    const int group = given_path_ ? -1 : group_[i];
    if (const Entry* found = find_entry(id, group, depth, false)) {
        max_seen_ = std::max(max_seen_, depth + found->extra);
        if (found->cut_depth >= 0) cut_seen_ = true;
        return found->value;
    }

    // New work: refused once its group, or the whole refresh, is over budget.
    if (exhausted_ || (group >= 0 && poisoned_[static_cast<std::size_t>(group)])) throw Aborted{};
    const int saved_account = account_;
    if (group >= 0) account_ = group;
    const auto limit = sheet_.work_limit_;
    if (work_ > limit) exhausted_ = true;
    if (account_ >= 0 && group_work_[static_cast<std::size_t>(account_)] > limit / 5 * 2) {
        poisoned_[static_cast<std::size_t>(account_)] = 1;
    }
    if (exhausted_ || (account_ >= 0 && poisoned_[static_cast<std::size_t>(account_)])) {
        account_ = saved_account;
        throw Aborted{};
    }

    const int saved_max = max_seen_;
    const bool saved_cut = cut_seen_;
    max_seen_ = depth;
    cut_seen_ = false;
    SlotValue result;
    {
        push(id);
        struct Pop {
            SheetRefresh& self;
            int id;
            int account;
            ~Pop() {
                self.pop(id);
                self.account_ = account;
            }
        } pop{*this, id, saved_account};
        result = fresh_value(id, *raw);
    }
    const int extra = max_seen_ - depth;
    const bool cut = cut_seen_;
    max_seen_ = std::max(saved_max, max_seen_);
    cut_seen_ = saved_cut || cut;

    if (!given_path_) {
        Entry* entry = nullptr;
        if (group < 0) {
            if (!cut) {
                entry = &acyclic_[i];
            } else {
                if (acyclic_cut_.empty()) acyclic_cut_.resize(static_cast<std::size_t>(GRID_CELLS) * DEPTHS);
                entry = &acyclic_cut_[i * DEPTHS + static_cast<std::size_t>(depth)];
            }
        } else {
            entry = find_entry(id, group, depth, true);
        }
        if (entry) {
            *entry = Entry{result, static_cast<std::int8_t>(std::min(extra, 127)), static_cast<std::int8_t>(cut ? depth : -1)};
            memo_used_ = true;
        }
    }
    return result;
}

CellValue SheetRefresh::resolved(int id) {
    const SlotValue value = value_at(id);
    if (value.kind == SlotValue::Kind::Div0 || value.kind == SlotValue::Kind::Error || value.kind == SlotValue::Kind::Cycle) {
        return value.cell_value();
    }
    const std::string* raw = sheet_.raw_at(id);
    if (!is_formula(raw)) return read_literal(raw ? std::string_view(*raw) : std::string_view());
    return value.cell_value();
}

SlotValue SheetRefresh::fresh_value(int id, const std::string& raw) {
    std::optional<PreparedFormula>& slot = prepared_[static_cast<std::size_t>(id)];
    if (!slot) slot = PreparedFormula::prepare(std::string_view(raw).substr(1));
    const PreparedFormula& formula = *slot;
    work_ += FORMULA_UNITS + formula.cost();
    if (account_ >= 0) group_work_[static_cast<std::size_t>(account_)] += FORMULA_UNITS + formula.cost();
    switch (formula.mode()) {
        case PreparedFormula::Mode::Failed:
            return SlotValue::marker(SlotValue::Kind::Error);
        case PreparedFormula::Mode::Fast: {
            const std::size_t base = arena_.size();
            struct Release {
                std::vector<SlotValue>& arena;
                std::size_t base;
                ~Release() { arena.resize(base); }
            } release{arena_, base};
            for (const PreparedFormula::Ask& ask : formula.asks()) {
                const SlotValue value = value_at(ask.cell);
                if (PreparedFormula::fails(ask, value)) return SlotValue::marker(SlotValue::Kind::Error);
                arena_.push_back(value);
            }
            return formula.compute(arena_.data() + base);
        }
        case PreparedFormula::Mode::Textual:
            break;
    }
    return SlotValue::of(value_of_raw(raw, [&](const std::string& address) { return resolved(reference_cell_id(address)); }));
}

template <class F>
auto SheetRefresh::at_path(const std::vector<int>& path, F&& run) {
    if (!groups_ready_) analyse_cycles();
    given_path_ = !path.empty();
    for (int cell : path) push(cell);
    struct Clear {
        SheetRefresh& self;
        ~Clear() {
            while (!self.path_.empty()) self.pop(self.path_.back());
            self.given_path_ = false;
            self.account_ = -1;
            self.max_seen_ = 0;
            self.cut_seen_ = false;
            self.arena_.clear();
        }
    } clear{*this};
    return run();
}

CellValue SheetRefresh::value(int id, const std::vector<int>& path) {
    return at_path(path, [&] {
        SlotValue result;
        try {
            result = value_at(id);
        } catch (const Aborted&) {
            return CellValue::marker(sheets_messages::ERROR_MARKER);
        }
        const std::string* raw = sheet_.raw_at(id);
        if (!is_formula(raw) && result.kind != SlotValue::Kind::Error && result.kind != SlotValue::Kind::Cycle) {
            return read_literal(raw ? std::string_view(*raw) : std::string_view());
        }
        return result.cell_value();
    });
}

CellValue SheetRefresh::evaluate(std::string_view expression, const std::vector<int>& path) {
    return at_path(path, [&] {
        try {
            return evaluate_formula(expression, [&](const std::string& address) { return resolved(reference_cell_id(address)); });
        } catch (const Aborted&) {
            throw FormulaError(std::string(sheets_messages::FORMULA_TOO_COMPLEX));
        }
    });
}

}  // namespace kestrova::sheets
