#pragma once
// The presenter: a separate black window showing the deck's slides one at a
// time, read live from the editor's deck, with no editing.

#include <QWidget>

#include <cstddef>
#include <functional>

#include "slides/model/deck_model.h"

namespace kestrova::slides {

class PresenterWindow : public QWidget {
public:
    static constexpr int FIRST_FRAME_DELAY_MS = 50;

    // `deck` is read on every frame; it must outlive the window or call
    // deck_replaced() when it changes. parent owns the window, which is still
    // a top-level window of its own.
    PresenterWindow(QWidget* parent, const DeckModel* deck, std::size_t start);

    std::size_t index() const;
    // True once the first frame is due (FIRST_FRAME_DELAY_MS after opening).
    bool drawing() const { return drawing_; }
    // The editor replaced or shortened its deck: the index is clamped to it.
    void deck_changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void show_index(std::size_t index);

    const DeckModel* deck_;
    std::size_t index_;
    bool drawing_ = false;  // false until the first frame is due
};

}  // namespace kestrova::slides
