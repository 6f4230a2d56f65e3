#pragma once
// The dark canvas the Writer's page sits on. It does not scroll; it only
// reports its size changes so that the view can place and size the page.

#include <QFrame>

#include <functional>

namespace kestrova::writer {

class WriterCanvas : public QFrame {
public:
    explicit WriterCanvas(QWidget* parent);
    std::function<void()> on_resized;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kestrova::writer
