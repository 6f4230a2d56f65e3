/*
 * Presents a vector of collection positions as a flat Qt list and builds each label from a
 * collection held by reference. That collection must outlive the model, and every stored position
 * is checked against the collection's current size.
 */
#include "notes/view/note_list_model.h"

#include <QString>

#include <algorithm>

#include "notes/model/note_list.h"

namespace kestrova::notes {

void NoteListModel::set_positions(std::vector<std::size_t> positions) {
    // A full reset, so attached views lose their selection and current index; callers select again
    // afterwards.
    beginResetModel();
    positions_ = std::move(positions);
    endResetModel();
}

int NoteListModel::row_of(std::size_t position) const {
    const auto it = std::find(positions_.begin(), positions_.end(), position);
    return it == positions_.end() ? -1 : static_cast<int>(it - positions_.begin());
}

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    // A stale row or position, such as one left after the collection shrinks, yields an empty item
    // instead of a read past the end.
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= positions_.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    const std::size_t position = positions_[static_cast<std::size_t>(index.row())];
    if (position >= notes_.size()) return {};
    return QString::fromStdString(list_label(notes_[position]));
}

}  // namespace kestrova::notes
