#pragma once
// DrawFrame: the Draw module's view. A ribbon of file commands, tools and
// colour commands, a scrollable canvas showing the page and its shapes, and
// the drawing's file workflows on a DocumentSession.

#include <QGraphicsView>
#include <QPointF>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/model/drawing.h"
#include "draw/view/canvas_items.h"
#include "session/document_session.h"
#include "ui/module_view.h"

class QAbstractButton;
class QButtonGroup;
class QGraphicsScene;
class QLabel;
class QVBoxLayout;

namespace kestrova::draw {

// The scrolling canvas. Button-1 press, motion and release and the Delete
// and BackSpace keys go to the frame; nothing else of the toolkit's own
// item handling runs.
class DrawCanvas : public QGraphicsView {
public:
    struct Handlers {
        std::function<void(QMouseEvent*)> press;
        std::function<void(QMouseEvent*)> move;
        std::function<void(QMouseEvent*)> release;
        std::function<void()> delete_key;
    };
    DrawCanvas(QGraphicsScene* scene, QWidget* parent);
    void set_handlers(Handlers handlers) { handlers_ = std::move(handlers); }
    // The page and the shapes are painted as one cached layer under the
    // items that change while the pointer moves (the selection frame, the
    // preview and a shape being dragged), so that a click or a motion step
    // repaints those alone. A part of the layer is painted again only after
    // a change there.
    static void set_layered(QGraphicsItem* item, bool layered);
    void repaint_layer(const QRectF& scene_rect);
    void repaint_layer();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Handlers handlers_;
    bool button_down_ = false;
};

class DrawFrame : public ModuleView {
public:
    static constexpr int RIBBON_HEIGHT = 90;
    static constexpr const char* READY_STATUS = "Select a tool and draw on the canvas";

    DrawFrame(ModuleViewInputs inputs, QWidget* parent);
    ~DrawFrame() override;

    // File workflows.
    bool new_drawing();
    bool open_drawing(const std::optional<std::filesystem::path>& path = std::nullopt);
    bool save();
    bool save_as();
    void export_png();
    void export_svg();
    std::string to_svg() const;
    bool confirm_discard();

    // Canvas.
    void render();
    void highlight_selected();
    void choose_fill();
    void choose_outline();
    void delete_selected();
    void mark_dirty();
    // The pointer's canvas coordinates, scroll position included.
    QPointF canvas_point(const QMouseEvent* event) const;
    // The first shape in list order with that identifier.
    const draw::Shape* shape_by_id(const std::string& identifier) const;

    // State, for the shell and for tests.
    const Drawing& drawing() const { return drawing_; }
    const DocumentSession& session() const { return *session_; }
    std::optional<std::size_t> selected_index() const { return selected_; }
    const std::string& tool() const { return tool_; }
    void set_tool(const std::string& tool);
    const std::string& fill_color() const { return fill_color_; }
    const std::string& outline_color() const { return outline_color_; }
    QString status_text() const;
    QString zoom_text() const;
    DrawCanvas* canvas() const { return canvas_; }
    QGraphicsScene* scene() const { return scene_; }
    // The canvas item of the shape at `index` in the list.
    QGraphicsItem* shape_item(std::size_t index) const { return items_.at(index); }
    QGraphicsItem* selection_item() const { return selection_item_; }
    QGraphicsItem* preview_item() const { return preview_item_; }

    // The module view contract.
    void new_item() override;
    bool open_file(const std::filesystem::path& path) override;
    bool confirm_close() override;
    void recover_record(const RecoveryRecord& record) override;
    void flush_pending() override;
    void suspend_timers() override;
    void resume_timers() override;
    void stop_timers() override;

protected:
    unsigned operations() const override;

private:
    void build_ribbon(QVBoxLayout* layout);
    void pointer_down(QMouseEvent* event);
    void pointer_move(QMouseEvent* event);
    void pointer_up(QMouseEvent* event);
    void ask_for_text(double x, double y);
    // Appends a shape made by the user, within the drawing's shape limit.
    void append_shape(draw::Shape shape);
    bool within_shape_limit();
    void replace_item(std::size_t index);
    void clear_preview();
    bool write_to(const std::filesystem::path& path);
    void set_status(const QString& text);
    void update_title();
    void run(const std::function<void()>& action);

    std::unique_ptr<DocumentSession> session_;
    Drawing drawing_;
    CanvasColors colors_;
    std::string tool_ = "select";
    std::string fill_color_{DEFAULT_FILL};
    std::string outline_color_ = "#283044";
    // The selected shape is the item clicked or made, kept by its place in
    // the list: identifiers read from a file may repeat.
    std::optional<std::size_t> selected_;
    double start_x_ = 0.0;
    double start_y_ = 0.0;
    std::optional<QPointF> drag_last_;
    bool dragged_ = false;

    QGraphicsScene* scene_ = nullptr;
    DrawCanvas* canvas_ = nullptr;
    QGraphicsItem* page_item_ = nullptr;
    // One item per shape, in list order (each keeps its index as item data).
    std::vector<QGraphicsItem*> items_;
    QGraphicsItem* selection_item_ = nullptr;
    QGraphicsItem* preview_item_ = nullptr;
    QButtonGroup* tools_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* zoom_ = nullptr;
};

}  // namespace kestrova::draw
