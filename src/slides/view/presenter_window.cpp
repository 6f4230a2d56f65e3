/*
 * Shows one slide of the editor's live deck per frame in a black top-level window and steps
 * through it with the keyboard. The constructor schedules the first frame after
 * FIRST_FRAME_DELAY_MS, and until then paintEvent only fills black. Every index change goes
 * through deck_changed, which clamps the index to the deck and repaints. paintEvent clamps again
 * because the editor may shrink the deck between frames.
 */
#include "slides/view/presenter_window.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "slides/view/slide_painter.h"

namespace kestrova::slides {

PresenterWindow::PresenterWindow(QWidget* parent, const DeckModel* deck, std::size_t start)
    : QWidget(parent, Qt::Window), deck_(deck), index_(start) {
    setWindowTitle(QStringLiteral("Kestrova Slides — Presenter"));
    setAccessibleName(QStringLiteral("Presenter"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    resize(1200, 720);
    deck_changed();
    QTimer::singleShot(FIRST_FRAME_DELAY_MS, this, [this] {
        drawing_ = true;
        update();
    });
}

std::size_t PresenterWindow::index() const { return index_; }

void PresenterWindow::deck_changed() {
    const std::size_t count = deck_->slides().size();
    // For an empty deck the index becomes 0; paintEvent then draws nothing but black.
    index_ = std::min(index_, count == 0 ? 0 : count - 1);
    update();
}

void PresenterWindow::show_index(std::size_t index) {
    index_ = index;
    deck_changed();
}

void PresenterWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Space:
            // Past the last slide, deck_changed clamps the index back, so Right or Space on the
            // last slide stays there.
            show_index(index_ + 1);
            break;
        case Qt::Key_Left:
            show_index(index_ == 0 ? 0 : index_ - 1);
            break;
        case Qt::Key_Escape:
            close();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void PresenterWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!drawing_ || deck_->slides().empty()) return;
    // Slides removed in the editor since the last frame: stay on the last one.
    const std::size_t count = deck_->slides().size();
    index_ = std::min(index_, count - 1);
    paint_presenter(painter, size(), deck_->slide(index_), index_, count);
}

}  // namespace kestrova::slides
