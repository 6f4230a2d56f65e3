#pragma once
// The Writer's ruler: inch and quarter marks and two indent triangles on a
// light strip. Drawn once when the view is built; neither the window's size
// nor the zoom redraws it, and the triangles do not follow the margins.

#include <QPixmap>
#include <QWidget>

namespace kestrova::writer {

class WriterRuler : public QWidget {
public:
    static constexpr int HEIGHT = 28;
    // Wide enough for the marks of inches 0 to 18.
    static constexpr int DRAWN_WIDTH = 1340;
    static constexpr int FIRST_INCH_X = 38;
    static constexpr int INCH = 70;
    static constexpr int LAST_INCH = 18;

    explicit WriterRuler(QWidget* parent);
    // The drawing, made once.
    const QPixmap& drawing() const { return drawing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap draw_ruler() const;
    QPixmap drawing_;
};

}  // namespace kestrova::writer
