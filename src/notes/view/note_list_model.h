#pragma once
// The items of the note list: the listed notes by their collection
// positions, each item's text made when it is shown, so that re-listing ten
// thousand notes costs a sort and no widget per note.

#include <QAbstractListModel>

#include <cstddef>
#include <vector>

#include "notes/model/note.h"

namespace kestrova::notes {

class NoteListModel : public QAbstractListModel {
public:
    explicit NoteListModel(const std::vector<Note>& notes, QObject* parent = nullptr)
        : QAbstractListModel(parent), notes_(notes) {}

    // Replaces the listed positions (into the collection given at construction).
    void set_positions(std::vector<std::size_t> positions);
    const std::vector<std::size_t>& positions() const { return positions_; }
    // The row of a collection position, or -1 when it is not listed.
    int row_of(std::size_t position) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const std::vector<Note>& notes_;
    std::vector<std::size_t> positions_;
};

}  // namespace kestrova::notes
