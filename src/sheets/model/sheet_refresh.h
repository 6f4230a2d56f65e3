#pragma once
// The values of one sheet's cells during a refresh: formulas prepared once
// per text, results reused wherever the path above a cell cannot change
// them, and the work of a refresh bounded.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheets/model/cell_value.h"
#include "sheets/model/prepared_formula.h"

namespace kestrova::sheets {

class SheetModel;

class SheetRefresh {
public:
    explicit SheetRefresh(const SheetModel& sheet);
    SheetRefresh(const SheetRefresh&) = delete;
    SheetRefresh& operator=(const SheetRefresh&) = delete;
    ~SheetRefresh();

    // The value of a cell below the cells of `path` (none for the grid).
    CellValue value(int id, const std::vector<int>& path);
    // A formula's number below the cells of `path`; throws as evaluation does.
    CellValue evaluate(std::string_view expression, const std::vector<int>& path);
    // Restores the budget. Results stay until a cell's text changes: they
    // depend on nothing else.
    void begin();
    // A cell's text changed.
    void cell_changed(int id);

private:
    struct Aborted {};  // not a std::exception: no formula may swallow it
    struct Entry {
        SlotValue value;
        std::int8_t extra = -1;      // path growth below the cell; -1 when empty
        std::int8_t cut_depth = -1;  // the only depth a cut result holds at
    };
    struct GroupTable {
        int size = 0;
        std::vector<Entry> dense;                        // up to DENSE_GROUP cells
        std::vector<std::unordered_map<std::uint64_t, Entry>> hashed;  // up to 64 cells: per cell, by mask
    };

    void forget_results();
    // Forgets the results of the cells whose references reach `changed`.
    void forget_results_reaching(int changed);
    SlotValue value_at(int id);
    SlotValue fresh_value(int id, const std::string& raw);
    SlotValue literal(int id, const std::string* raw);
    CellValue resolved(int id);  // value_at with its display text, for textual evaluation
    Entry* find_entry(int id, int group, int depth, bool create);
    void analyse_cycles();
    void push(int id);
    void pop(int id);
    template <class F>
    auto at_path(const std::vector<int>& path, F&& run);

    const SheetModel& sheet_;
    // Kept until a cell's text changes.
    std::vector<std::optional<PreparedFormula>> prepared_;
    std::vector<SlotValue> literals_;
    std::vector<char> literal_known_;
    bool groups_ready_ = false;
    // The references of the last analysis (by cell, as offsets into the list).
    bool edges_known_ = false;
    std::vector<std::uint32_t> edge_first_;
    std::vector<std::uint16_t> edge_list_;
    std::vector<int> group_;             // cycle group per cell, -1 outside any cycle
    std::vector<std::uint8_t> local_;    // a cell's place in its group
    std::vector<GroupTable> groups_;
    // Reused results of this refresh.
    std::vector<Entry> acyclic_;          // per cell: the result that fits every shallow enough path
    std::vector<Entry> acyclic_cut_;      // per cell and depth: results the depth limit cut
    bool memo_used_ = false;
    // The path being evaluated.
    std::vector<int> path_;
    std::vector<char> on_path_;
    std::vector<std::uint64_t> path_mask_;  // per group of up to 64 cells: its cells on the path
    bool given_path_ = false;               // a caller's path may hold any cell: nothing reused
    int max_seen_ = 0;                      // deepest path reached below the current evaluation
    bool cut_seen_ = false;                 // whether the depth limit was met there
    std::vector<SlotValue> arena_;          // values handed to the formulas being computed
    // The budget.
    long work_ = 0;
    int account_ = -1;  // the group whose evaluation the current work serves
    std::vector<long> group_work_;
    std::vector<char> poisoned_;
    bool exhausted_ = false;
};

}  // namespace kestrova::sheets
