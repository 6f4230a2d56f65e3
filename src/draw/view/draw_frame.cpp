/*
 * Implements the Draw module view. A ribbon of file commands and tools, a DrawCanvas over a
 * QGraphicsScene, and a status bar are stacked vertically. drawing_ is the model, and items_
 * mirrors drawing_.shapes index for index, each item keeping its index under SHAPE_INDEX_KEY. The
 * page and shapes are painted by the view's cached background layer, so every edit must repaint
 * the region it changes. Pointer and key events reach the frame through handlers wrapped in run().
 * Each edit changes the shape, then replaces, adds or removes its item, then calls mark_dirty,
 * which hands a snapshot to the DocumentSession.
 */
#include "draw/view/draw_frame.h"

#include <QButtonGroup>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/uuid.h"
#include "draw/files/draw_export.h"
#include "draw/model/errors.h"
#include "draw/model/svg_export.h"
#include "ui/dialogs.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"

namespace kestrova::draw {

namespace {

namespace fs = std::filesystem;

// The {} receives MAX_SHAPES through fmt::runtime when the limit is reached.
constexpr const char* SHAPE_LIMIT_MESSAGE =
    "This drawing already holds {} shapes, the most a drawing file can hold. Delete a shape before adding another.";

// Model strings are UTF-8, so they are decoded as such for Qt.
QString qtext(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString file_name(const fs::path& path) { return qtext(path.filename().string()); }
fs::path to_path(const QString& text) { return fs::path(text.toStdString()); }

// A control in its own box, so that each group of the ribbon gets its padding.
QWidget* padded(QWidget* parent, QWidget* control, int horizontal, int vertical) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(0);
    control->setParent(box);
    layout->addWidget(control);
    return box;
}

// Text and select are not creating tools: text is made through a prompt on the press, not through
// a drag, so it gets no preview or release handling.
bool is_creating_tool(const std::string& tool) {
    return tool == "rectangle" || tool == "ellipse" || tool == "line" || tool == "arrow";
}

// Item data key marking the page and the shapes painted in the cached layer.
constexpr int LAYER_KEY = 1;
// The page lies below the shapes, which keep the default z of 0. The selection frame is above the
// shapes, and the rubber-band preview above everything.
constexpr double CANVAS_Z_PAGE = -1.0;
constexpr double CANVAS_Z_SELECTION = 1.0;
constexpr double CANVAS_Z_PREVIEW = 2.0;

}  // namespace

// The view aligns the scene to the top-left corner and keeps both scroll bars shown.
DrawCanvas::DrawCanvas(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(QColor(QString::fromLatin1(CANVAS_BACKGROUND.data(), CANVAS_BACKGROUND.size())));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // Every item restores what it changes on the painter.
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    // The cached background holds the page and all layered shapes. Any change to them must go
    // through repaint_layer, or the old pixels stay on screen.
    setCacheMode(QGraphicsView::CacheBackground);
    setAccessibleName(QStringLiteral("Drawing canvas"));
}

// Both settings change together. If only the flag were set, the shape would not be painted at all;
// if only the data were set, it would be painted twice.
void DrawCanvas::set_layered(QGraphicsItem* item, bool layered) {
    // An item without contents is not painted by the view; the layer paints it.
    item->setFlag(QGraphicsItem::ItemHasNoContents, layered);
    item->setData(LAYER_KEY, layered);
}

// Invalidating the background layer drops that part of the cache, so drawBackground paints it
// again.
void DrawCanvas::repaint_layer(const QRectF& scene_rect) {
    // Two pixels more for anti-aliased edges.
    scene()->invalidate(scene_rect.adjusted(-2, -2, 2, 2), QGraphicsScene::BackgroundLayer);
}

void DrawCanvas::repaint_layer() {
    // Drops the whole cache; used after a full rebuild of the scene.
    resetCachedContent();
    viewport()->update();
}

void DrawCanvas::drawBackground(QPainter* painter, const QRectF& rect) {
    painter->fillRect(rect, backgroundBrush());
    painter->setRenderHints(renderHints(), true);
    const QTransform base = painter->worldTransform();
    QStyleOptionGraphicsItem option;
    // Items are visited in ascending stacking order, so higher shapes paint over lower ones. Items
    // without the layer mark are skipped: the dragged shape, the selection frame's lines and the
    // preview.
    for (QGraphicsItem* item : scene()->items(rect, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
        if (!item->data(LAYER_KEY).toBool()) continue;
        // Each item paints in its own coordinates, mapped through its scene transform onto the
        // view's base transform.
        painter->setWorldTransform(item->sceneTransform() * base);
        // The whole item counts as exposed, and no widget is passed.
        option.exposedRect = item->boundingRect();
        item->paint(painter, &option, nullptr);
    }
    painter->setWorldTransform(base);
}

void DrawCanvas::mousePressEvent(QMouseEvent* event) {
    // The base class is never called, so scene items get no mouse events. All pointer work goes
    // through the frame's handlers.
    if (event->button() != Qt::LeftButton) return;
    // The flag ensures that moves and the release are handled only after a left press the canvas
    // saw.
    button_down_ = true;
    if (handlers_.press) handlers_.press(event);
}

// A double click acts as one more press, so a fast second click still selects a shape or starts
// one.
void DrawCanvas::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void DrawCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (button_down_ && handlers_.move) handlers_.move(event);
}

void DrawCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !button_down_) return;
    button_down_ = false;
    if (handlers_.release) handlers_.release(event);
}

void DrawCanvas::keyPressEvent(QKeyEvent* event) {
    // Both keys are consumed even when no delete handler is set.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        if (handlers_.delete_key) handlers_.delete_key();
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

DrawFrame::DrawFrame(ModuleViewInputs inputs, QWidget* parent) : ModuleView("Draw", inputs, parent) {
    setAccessibleName(QStringLiteral("Draw"));
    session_ = std::make_unique<DocumentSession>("Draw", DocumentSession::SnapshotMode::Coalesced, RecoveryStore(),
                                                 inputs.recent);
    // A copy of the shapes is cheap; encoding them is not: the writer thread
    // makes the payload, so a release never waits for it.
    session_->snapshot_payload_builder = [this] {
        // The copy of drawing_ is taken on the GUI thread when the builder is called. Only to_dict
        // runs later, on the writer thread, so later edits do not reach that snapshot.
        return [drawing = drawing_] { return drawing.to_dict(); };
    };
    // Runs on the writer thread: a snapshot the reader would refuse is never written.
    session_->snapshot_check = [](const json::Object& payload) { Drawing::from_dict(json::Value(payload)); };
    session_->snapshot_title = [this] { return drawing_.title; };
    session_->on_title_changed = [this](const std::string&, bool) { update_title(); };
    session_->on_recent_changed = [this] { report_recent_changed(); };
    session_->on_status = [this](const std::string& text) { set_status(qtext(text)); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The ribbon is built first, so it sits above the canvas and tools_ exists before any tool is
    // set.
    build_ribbon(layout);

    scene_ = new QGraphicsScene(this);
    scene_->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    canvas_ = new DrawCanvas(scene_, this);
    // Focus given to the view (the shell shows it) lands on the canvas.
    setFocusProxy(canvas_);
    // The handlers are given in the order press, move, release and delete key. Each one runs its
    // work through run().
    canvas_->set_handlers({
        [this](QMouseEvent* event) { run([&] { pointer_down(event); }); },
        [this](QMouseEvent* event) { run([&] { pointer_move(event); }); },
        [this](QMouseEvent* event) { run([&] { pointer_up(event); }); },
        [this] { run([&] { delete_selected(); }); },
    });
    layout->addWidget(canvas_, 1);

    auto* status = new StatusBar(this);
    status_ = status->add_left(QString::fromLatin1(READY_STATUS));
    status_->setAccessibleName(QStringLiteral("Status"));
    zoom_ = status->add_right(QStringLiteral("100%"), true);
    zoom_->setAccessibleName(QStringLiteral("Zoom"));
    layout->addWidget(status);

    bind_standard_shortcuts({
        [this] { run([this] { new_drawing(); }); },
        [this] { run([this] { open_drawing(); }); },
        [this] { run([this] { save(); }); },
        [this] { run([this] { save_as(); }); },
    });
    // Shows the empty drawing right away; render needs scene_ and canvas_, which now exist.
    render();
}

DrawFrame::~DrawFrame() = default;

void DrawFrame::build_ribbon(QVBoxLayout* layout) {
    RibbonStrip::Look look;
    look.height = RIBBON_HEIGHT;
    look.label_color = "coral";
    look.label_right_margin = 16;
    look.item_horizontal_margin = 0;
    look.item_vertical_margin = 0;
    auto* ribbon = new RibbonStrip(this, QStringLiteral("DRAW"), look);
    const QString title = message_title();
    // The lambda captures ribbon and title by reference and is used only while this method runs.
    const auto command = [&](const QString& text, std::function<void()> action) {
        QPushButton* button = ribbon_button(ribbon, text, std::move(action), std::nullopt, false, std::nullopt, title);
        button->setAccessibleName(text);
        ribbon->add(padded(ribbon, button, 3, 17));
    };
    command(QStringLiteral("New"), [this] { new_drawing(); });
    command(QStringLiteral("Open"), [this] { open_drawing(); });
    command(QStringLiteral("Save"), [this] { save(); });
    command(QStringLiteral("Save As"), [this] { save_as(); });
    command(QStringLiteral("Export PNG"), [this] { export_png(); });
    command(QStringLiteral("Export SVG"), [this] { export_svg(); });

    auto* separator = new QFrame(ribbon);
    set_role(separator, "vseparator");
    separator->setFixedWidth(1);
    separator->setAccessibleName(QStringLiteral("Separator"));
    ribbon->add(padded(ribbon, separator, 8, 12));

    tools_ = new QButtonGroup(this);
    // Exclusive buttons: checking one unchecks the one before.
    tools_->setExclusive(true);
    const std::pair<const char*, const char*> tools[] = {{"Select", "select"}, {"Rectangle", "rectangle"},
                                                         {"Ellipse", "ellipse"}, {"Line", "line"},
                                                         {"Arrow", "arrow"},   {"Text", "text"}};
    for (const auto& [text, tool] : tools) {
        QPushButton* button = ribbon_button(ribbon, QString::fromLatin1(text), {}, std::nullopt, false, std::nullopt,
                                            title);
        button->setCheckable(true);
        // Only the button that matches the current tool starts checked.
        button->setChecked(tool_ == tool);
        button->setAccessibleName(QString::fromLatin1(text));
        button->setProperty("tool", QString::fromLatin1(tool));
        tools_->addButton(button);
        connect(button, &QPushButton::toggled, this, [this, button, tool = std::string(tool)](bool on) {
            // The button that becomes unchecked sends toggled(false), which is ignored. tool_
            // follows only the newly checked button.
            if (on) tool_ = tool;
            (void)button;
        });
        ribbon->add(padded(ribbon, button, 3, 18));
    }

    command(QStringLiteral("Fill Color"), [this] { choose_fill(); });
    command(QStringLiteral("Line Color"), [this] { choose_outline(); });
    command(QStringLiteral("Delete"), [this] { delete_selected(); });
    layout->addWidget(ribbon);
}

void DrawFrame::set_tool(const std::string& tool) {
    for (QAbstractButton* button : tools_->buttons()) {
        // Checking the matching button fires its toggled slot, which sets tool_. A name that
        // matches no button changes nothing.
        if (button->property("tool").toString().toStdString() == tool) button->setChecked(true);
    }
}

// Pointer handlers, the delete key and the shortcuts all run their work through guarded, with this
// module's message title.
void DrawFrame::run(const std::function<void()>& action) { guarded(this, message_title(), action); }

QString DrawFrame::status_text() const { return status_->text(); }
QString DrawFrame::zoom_text() const { return zoom_->text(); }
void DrawFrame::set_status(const QString& text) { status_->setText(text); }

void DrawFrame::update_title() {
    // A saved drawing is named by its file name, an unsaved one by its title; the dirty flag goes
    // along with the name.
    const std::string name =
        session_->current_path() ? session_->current_path()->filename().string() : drawing_.title;
    report_title(QStringLiteral("Draw — ") + qtext(name), session_->dirty());
}

// ---- Canvas ----

void DrawFrame::render() {
    // A drag under way ends with the items it moved.
    dragged_ = false;
    // Dropping the drag state also clears the step, so a later move does not continue a stale
    // drag.
    drag_last_.reset();
    clear_preview();
    // The selection frame and the preview are deleted before scene_->clear(). clear() deletes
    // every item in the scene, so deleting them afterwards would delete them twice.
    delete selection_item_;
    selection_item_ = nullptr;
    scene_->clear();
    // items_ only held pointers to items that clear() has just deleted.
    items_.clear();
    page_item_ = make_page_item(drawing_, colors_);
    page_item_->setZValue(CANVAS_Z_PAGE);
    DrawCanvas::set_layered(page_item_, true);
    scene_->addItem(page_item_);
    items_.reserve(drawing_.shapes.size());
    for (std::size_t i = 0; i < drawing_.shapes.size(); ++i) {
        QGraphicsItem* item = make_shape_item(drawing_.shapes[i], colors_);
        // Each item stores its list index, so a hit test maps the item back to its shape.
        item->setData(SHAPE_INDEX_KEY, static_cast<qulonglong>(i));
        DrawCanvas::set_layered(item, true);
        scene_->addItem(item);
        items_.push_back(item);
    }
    // The scene is the page plus a margin on each side. For example, an 800×600 page gives a
    // 920×720 scene.
    scene_->setSceneRect(0, 0, static_cast<double>(drawing_.width) + 2 * PAGE_MARGIN,
                         static_cast<double>(drawing_.height) + 2 * PAGE_MARGIN);
    // selected_ must still be a valid index here. Callers that replace the drawing reset it before
    // calling render.
    highlight_selected();
    canvas_->repaint_layer();
}

void DrawFrame::replace_item(std::size_t index) {
    QGraphicsItem* old = items_.at(index);
    // The shape is rebuilt from the model, so a new colour changes the brush and the hit shape
    // together.
    QGraphicsItem* item = make_shape_item(drawing_.shapes[index], colors_);
    item->setData(SHAPE_INDEX_KEY, static_cast<qulonglong>(index));
    DrawCanvas::set_layered(item, true);
    scene_->addItem(item);
    // Keeps the shape's place in the stacking order.
    item->stackBefore(old);
    // The repaint covers the old and new bounds together, since the new outline may be wider or
    // narrower than the old one.
    const QRectF changed = old->sceneBoundingRect().united(item->sceneBoundingRect());
    scene_->removeItem(old);
    delete old;
    items_[index] = item;
    canvas_->repaint_layer(changed);
}

void DrawFrame::highlight_selected() {
    delete selection_item_;
    selection_item_ = nullptr;
    if (!selected_) return;
    // .at() throws if selected_ is past the end of the list.
    selection_item_ = make_selection_item(drawing_.shapes.at(*selected_));
    selection_item_->setZValue(CANVAS_Z_SELECTION);
    scene_->addItem(selection_item_);
}

void DrawFrame::clear_preview() {
    // Deleting an item also takes it out of its scene; deleting a null preview does nothing.
    delete preview_item_;
    preview_item_ = nullptr;
}

QPointF DrawFrame::canvas_point(const QMouseEvent* event) const {
    // The position is in viewport pixels, rounded to whole pixels before it is mapped into the
    // scene.
    return canvas_->mapToScene(event->position().toPoint());
}

const draw::Shape* DrawFrame::shape_by_id(const std::string& identifier) const {
    for (const draw::Shape& shape : drawing_.shapes) {
        if (shape.shape_id == identifier) return &shape;
    }
    return nullptr;
}

void DrawFrame::pointer_down(QMouseEvent* event) {
    canvas_->setFocus(Qt::MouseFocusReason);
    const QPointF point = canvas_point(event);
    // Canvas coordinates minus the margin give page coordinates, which is what shapes store.
    const double x = point.x() - PAGE_MARGIN;
    const double y = point.y() - PAGE_MARGIN;
    if (tool_ == "select") {
        // The topmost shape item within 2 px decides: the item clicked, not
        // every shape that shares its identifier.
        selected_.reset();
        // The 4×4 square is the 2-px tolerance around the pointer. IntersectsItemShape uses each
        // item's own shape(), so unfilled shapes are found only on their outline.
        const QRectF square(point.x() - 2, point.y() - 2, 4, 4);
        for (QGraphicsItem* item : scene_->items(square, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
            const QVariant index = item->data(SHAPE_INDEX_KEY);
            // Only shape items carry an index. The page, the frame lines and the preview are
            // passed over, and a click on no shape clears the selection.
            if (index.isValid()) {
                selected_ = static_cast<std::size_t>(index.toULongLong());
                break;
            }
        }
        drag_last_.reset();
        // A drag can only start from a press that selected a shape.
        if (selected_) drag_last_ = QPointF(x, y);
        dragged_ = false;
        highlight_selected();
        return;
    }
    // The press point is the first corner of the new shape, kept in page coordinates.
    start_x_ = x;
    start_y_ = y;
    clear_preview();
    if (tool_ == "text") {
        // The prompt opens once the press has been handled, so that its
        // modal loop does not run inside the canvas's mouse event.
        QTimer::singleShot(0, this, [this, x, y] { run([&] { ask_for_text(x, y); }); });
    }
}

void DrawFrame::pointer_move(QMouseEvent* event) {
    const QPointF point = canvas_point(event);
    const double x = point.x() - PAGE_MARGIN;
    const double y = point.y() - PAGE_MARGIN;
    if (tool_ == "select") {
        // No selection, or a press that found no shape, means there is nothing to drag.
        if (!selected_ || !drag_last_) return;
        // For example, a last point of (100,100) and a pointer at (103,98) give dx 3 and dy -2,
        // and all four stored corners move by that.
        const double dx = x - drag_last_->x();
        const double dy = y - drag_last_->y();
        if (dx == 0.0 && dy == 0.0) return;
        // Only the dragged item and its frame move; the snapshot waits for the release.
        QGraphicsItem* item = items_.at(*selected_);
        if (!dragged_) {
            // Lifted out of the layer for the drag: the view paints it over
            // the layer, which shows the page without it.
            DrawCanvas::set_layered(item, false);
            canvas_->repaint_layer(item->sceneBoundingRect());
        }
        draw::Shape& shape = drawing_.shapes.at(*selected_);
        shape.x1 += dx;
        shape.y1 += dy;
        shape.x2 += dx;
        shape.y2 += dy;
        item->moveBy(dx, dy);
        if (selection_item_) selection_item_->moveBy(dx, dy);
        drag_last_ = QPointF(x, y);
        dragged_ = true;
        return;
    }
    // Select and text have no preview; text works through its prompt.
    if (!is_creating_tool(tool_)) return;
    clear_preview();
    // The preview runs from the press point, moved back into canvas coordinates, to the pointer.
    // An unreadable default colour is shown in the outline grey.
    preview_item_ = make_preview_item(tool_, QPointF(start_x_ + PAGE_MARGIN, start_y_ + PAGE_MARGIN), point,
                                      colors_.ink(fill_color_), colors_.ink(outline_color_));
    preview_item_->setZValue(CANVAS_Z_PREVIEW);
    scene_->addItem(preview_item_);
}

void DrawFrame::pointer_up(QMouseEvent* event) {
    if (tool_ == "select") {
        drag_last_.reset();
        // std::exchange reads the flag and clears it. A click without movement changes nothing and
        // does not mark the drawing dirty.
        if (std::exchange(dragged_, false) && selected_) {
            // Back into the layer, at its own place in the stacking order.
            QGraphicsItem* item = items_.at(*selected_);
            DrawCanvas::set_layered(item, true);
            canvas_->repaint_layer(item->sceneBoundingRect());
            mark_dirty();
        }
        return;
    }
    if (!is_creating_tool(tool_)) return;
    const QPointF point = canvas_point(event);
    const double x = point.x() - PAGE_MARGIN;
    const double y = point.y() - PAGE_MARGIN;
    clear_preview();
    // A release within 3 px of the press on both axes adds nothing. For example, a press at
    // (10,10) and a release at (12,11) make no shape, while a release at (14,10) does.
    if (std::fabs(x - start_x_) < 3 && std::fabs(y - start_y_) < 3) return;
    // Corners are stored in the order drawn, not normalized, so lines and arrows keep their
    // direction. The fill is copied for every kind, and the width is always 2.
    draw::Shape shape;
    shape.shape_id = new_uuid();
    shape.kind = tool_;
    shape.x1 = start_x_;
    shape.y1 = start_y_;
    shape.x2 = x;
    shape.y2 = y;
    shape.fill = fill_color_;
    shape.outline = outline_color_;
    shape.width = 2;
    append_shape(std::move(shape));
}

void DrawFrame::ask_for_text(double x, double y) {
    // The limit is checked before the prompt, so no text is typed only to be refused; append_shape
    // checks it again.
    if (!within_shape_limit()) return;
    const std::optional<QString> answer =
        ask_text(this, TextPrompt{QStringLiteral("Text"), QStringLiteral("Text to insert:"), QString()});
    // A cancelled prompt or an empty answer adds nothing.
    if (!answer || answer->isEmpty()) return;
    draw::Shape shape;
    shape.shape_id = new_uuid();
    shape.kind = "text";
    shape.x1 = x;
    shape.y1 = y;
    // The default 240×60 box gives a wrap width of 240 and a selection frame based on 240 by 45.
    shape.x2 = x + 240;
    shape.y2 = y + 60;
    shape.fill.clear();
    shape.outline = outline_color_;
    shape.width = 2;
    shape.text = answer->toStdString();
    append_shape(std::move(shape));
}

bool DrawFrame::within_shape_limit() {
    // One shape more and no save, no snapshot and no recovery could take the drawing.
    if (drawing_.shapes.size() < MAX_SHAPES) return true;
    show_message(MessageKind::Warning, this, message_title(),
                 QString::fromStdString(fmt::format(fmt::runtime(SHAPE_LIMIT_MESSAGE), MAX_SHAPES)));
    return false;
}

void DrawFrame::append_shape(draw::Shape shape) {
    if (!within_shape_limit()) return;
    // The new shape's index is the old list size. Its item is added last, so it is topmost.
    const std::size_t index = drawing_.shapes.size();
    drawing_.shapes.push_back(std::move(shape));
    QGraphicsItem* item = make_shape_item(drawing_.shapes.back(), colors_);
    item->setData(SHAPE_INDEX_KEY, static_cast<qulonglong>(index));
    DrawCanvas::set_layered(item, true);
    scene_->addItem(item);
    items_.push_back(item);
    // Only the new item's area of the layer is painted again; the rest of the cache stays.
    canvas_->repaint_layer(item->sceneBoundingRect());
    selected_ = index;
    highlight_selected();
    mark_dirty();
}

void DrawFrame::choose_fill() {
    const std::optional<QColor> color =
        choose_color(this, QStringLiteral("Fill Color"), colors_.parse(fill_color_).value_or(QColor()));
    if (!color) return;
    // The chosen colour is stored as #rrggbb and becomes the fill for shapes drawn later, even
    // when nothing is selected.
    fill_color_ = color->name(QColor::HexRgb).toStdString();
    if (!selected_) return;
    draw::Shape& shape = drawing_.shapes.at(*selected_);
    // Only rectangles and ellipses are given the new fill; lines, arrows and text keep theirs.
    if (shape.kind != "rectangle" && shape.kind != "ellipse") return;
    shape.fill = fill_color_;
    replace_item(*selected_);
    mark_dirty();
}

void DrawFrame::choose_outline() {
    const std::optional<QColor> color =
        choose_color(this, QStringLiteral("Line Color"), colors_.parse(outline_color_).value_or(QColor()));
    if (!color) return;
    outline_color_ = color->name(QColor::HexRgb).toStdString();
    if (!selected_) return;
    // The outline applies to every kind, since it is also the ink of lines and text.
    drawing_.shapes.at(*selected_).outline = outline_color_;
    replace_item(*selected_);
    mark_dirty();
}

void DrawFrame::delete_selected() {
    if (!selected_) return;
    // Exactly the selected shape: another with the same identifier stays.
    const std::size_t index = *selected_;
    // The repaint is queued while the item still exists, because its bounds are needed.
    canvas_->repaint_layer(items_.at(index)->sceneBoundingRect());
    delete items_.at(index);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    drawing_.shapes.erase(drawing_.shapes.begin() + static_cast<std::ptrdiff_t>(index));
    // Later shapes move down one place, so their stored indices are rewritten. For example,
    // deleting index 1 of 4 turns items 2 and 3 into 1 and 2.
    for (std::size_t i = index; i < items_.size(); ++i) items_[i]->setData(SHAPE_INDEX_KEY, static_cast<qulonglong>(i));
    selected_.reset();
    drag_last_.reset();
    dragged_ = false;
    highlight_selected();
    mark_dirty();
}

void DrawFrame::mark_dirty() {
    // The status shows the new shape count after every change.
    set_status(QStringLiteral("%1 objects").arg(drawing_.shapes.size()));
    // Flags, reports the title and hands a snapshot to the session's writer
    // thread; a failed snapshot comes back as the status note.
    session_->mark_changed();
}

// ---- Files ----

bool DrawFrame::confirm_discard() {
    if (!session_->dirty()) return true;
    switch (ask_yes_no_cancel(this, message_title(), QStringLiteral("Save drawing changes?"))) {
        case Answer::Cancel: return false;
        case Answer::No: return true;
        // Yes goes on only if the save succeeds; a cancelled or failed save keeps the current
        // drawing.
        case Answer::Yes: return save();
    }
    return false;
}

bool DrawFrame::new_drawing() {
    if (!confirm_discard()) return false;
    drawing_ = Drawing{};
    selected_.reset();
    drag_last_.reset();
    render();
    // The canvas is rebuilt before the session is told about the new drawing.
    session_->start_new();
    canvas_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool DrawFrame::open_drawing(const std::optional<fs::path>& path) {
    if (!confirm_discard()) return false;
    fs::path chosen;
    // A path given by the caller skips the file dialog.
    if (path) {
        chosen = *path;
    } else {
        const std::optional<QString> answer = choose_open_file(
            this, FileRequest{QStringLiteral("Open Drawing"),
                              {{QStringLiteral("Kestrova drawing"), {QStringLiteral("*.kdraw")}},
                               {QStringLiteral("All files"), {QStringLiteral("*.*")}}},
                              QString(),
                              QString()});
        if (!answer) return false;
        chosen = to_path(*answer);
    }
    Drawing loaded;
    try {
        // The file is read into a local first, so a failed read leaves the current drawing and the
        // session unchanged.
        loaded = read_drawing(chosen);
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QStringLiteral("Could not open drawing.\n\n") + QString::fromUtf8(error.what()));
        return false;
    }
    drawing_ = std::move(loaded);
    selected_.reset();
    drag_last_.reset();
    render();
    session_->opened(chosen);
    canvas_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool DrawFrame::save() {
    // A drawing that was never saved goes through the Save As dialog instead.
    if (!session_->current_path()) return save_as();
    // No protection question: Draw has no imports, and a file opened under
    // another extension is refused by the policy's extension check.
    return write_to(*session_->current_path());
}

bool DrawFrame::save_as() {
    // The dialog starts at the current file, if there is one.
    const QString initial = session_->current_path() ? qtext(session_->current_path()->string()) : QString();
    const std::optional<QString> answer = choose_save_file(
        this, FileRequest{QStringLiteral("Save Drawing"),
                          {{QStringLiteral("Kestrova drawing"), {QStringLiteral("*.kdraw")}}},
                          initial,
                          QStringLiteral(".kdraw")});
    if (!answer) return false;
    return write_to(to_path(*answer));
}

bool DrawFrame::write_to(const fs::path& path) {
    fs::path target;
    try {
        // The session runs the writer on a temporary path under the file size limit and returns
        // the final path. That path, not the requested one, is used for the status and the
        // session.
        target = session_->write_with(
            path, [this](const fs::path& temp) { write_drawing(temp, drawing_); }, DRAWING_FILE_LIMIT, false);
    } catch (const SavePolicyError& error) {
        show_message(MessageKind::Warning, this, message_title(), QString::fromUtf8(error.what()));
        return false;
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QStringLiteral("Could not save drawing.\n\n") + QString::fromUtf8(error.what()));
        return false;
    }
    set_status(QStringLiteral("Saved ") + file_name(target));
    session_->saved(target);
    return true;
}

void DrawFrame::export_svg() {
    const std::optional<QString> answer = choose_save_file(
        this, FileRequest{QStringLiteral("Export SVG"), {{QStringLiteral("SVG"), {QStringLiteral("*.svg")}}}, QString(),
                          QStringLiteral(".svg")});
    if (!answer) return;
    try {
        // Qualified by namespace, because this member has the same name.
        const fs::path target = ::kestrova::draw::export_svg(drawing_, to_path(*answer));
        set_status(QStringLiteral("Exported ") + file_name(target));
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QString::fromStdString(export_failure_message(draw_messages::SVG_EXPORT_FAILED, error)));
    }
}

void DrawFrame::export_png() {
    const std::optional<QString> answer = choose_save_file(
        this, FileRequest{QStringLiteral("Export PNG"), {{QStringLiteral("PNG"), {QStringLiteral("*.png")}}}, QString(),
                          QStringLiteral(".png")});
    if (!answer) return;
    try {
        const fs::path target = ::kestrova::draw::export_png(drawing_, to_path(*answer));
        set_status(QStringLiteral("Exported ") + file_name(target));
    } catch (const std::exception& error) {
        show_message(MessageKind::Error, this, message_title(),
                     QString::fromStdString(export_failure_message(draw_messages::PNG_EXPORT_FAILED, error)));
    }
}

// Qualified by namespace, because this member has the same name; gives the SVG text of the current
// model.
std::string DrawFrame::to_svg() const { return ::kestrova::draw::to_svg(drawing_); }

// ---- The module view contract ----

unsigned DrawFrame::operations() const {
    // Shell operations this view supports, combined as bit flags.
    return static_cast<unsigned>(ViewOperation::NewItem) | static_cast<unsigned>(ViewOperation::OpenFile) |
           static_cast<unsigned>(ViewOperation::ConfirmClose) | static_cast<unsigned>(ViewOperation::RecoverRecord);
}

void DrawFrame::new_item() { new_drawing(); }
bool DrawFrame::open_file(const fs::path& path) { return open_drawing(path); }
bool DrawFrame::confirm_close() { return confirm_discard(); }

void DrawFrame::recover_record(const RecoveryRecord& record) {
    // A record for another module is ignored, as is one the user declines to replace the current
    // drawing with.
    if (record.module != "Draw" || !confirm_discard()) return;
    // A payload the reader refuses goes to the shell, which keeps the snapshot.
    Drawing recovered = Drawing::from_dict(json::Value(record.payload));
    drawing_ = std::move(recovered);
    selected_.reset();
    drag_last_.reset();
    render();
    session_->recovered(record);
    set_status(QStringLiteral("Recovered unsaved drawing"));
    canvas_->setFocus(Qt::OtherFocusReason);
}

// These map the shell's timer calls directly onto the session's snapshot controls.
void DrawFrame::flush_pending() { session_->flush_snapshots(); }
void DrawFrame::suspend_timers() { session_->hold_snapshots(); }
void DrawFrame::resume_timers() { session_->release_snapshots(); }
void DrawFrame::stop_timers() { session_->stop_snapshots(); }

}  // namespace kestrova::draw
