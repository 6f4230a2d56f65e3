// Pointer handling on the canvas: creating, selecting, moving and deleting
// shapes with real mouse and key events.

#include <QKeyEvent>

#include <cmath>

#include "draw_fixture.h"

namespace kestrova::draw::test {
namespace {

// One creation drag: the tool, the page points for press and release, and whether a shape should
// result.
struct CreateCase {
    const char* name;
    const char* tool;
    QPointF from;
    QPointF to;
    bool made;
};

// Each case starts from a new drawing and drags with the given tool. A move of two pixels in both
// directions makes nothing and leaves the drawing clean; three pixels along one axis is enough. A
// new shape keeps the press point as x1,y1 and the release point as x2,y2, even when drawn
// backwards. It takes the default colours and width, gets a 36-character id and becomes the
// selection.
TEST_F(DrawViewTest, ADragMakesAShapeFromThreePixelsOnAndKeepsItsCornersAsDrawn) {
    const CreateCase cases[] = {
        {"two pixels each way", "rectangle", {100, 100}, {102, 102}, false},
        {"two pixels left and up", "ellipse", {100, 100}, {98, 98}, false},
        {"three pixels right", "rectangle", {100, 100}, {103, 100}, true},
        {"three pixels down", "line", {100, 100}, {100, 103}, true},
        {"lower right to upper left", "rectangle", {300, 200}, {100, 50}, true},
        {"ellipse", "ellipse", {400, 300}, {500, 380}, true},
        {"arrow", "arrow", {500, 100}, {600, 160}, true},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        frame_->new_drawing();
        frame_->set_tool(c.tool);
        drag(c.from.x(), c.from.y(), c.to.x(), c.to.y());
        // The preview is removed on release, whether or not a shape was made.
        EXPECT_EQ(frame_->preview_item(), nullptr);
        if (!c.made) {
            EXPECT_TRUE(frame_->drawing().shapes.empty());
            EXPECT_FALSE(frame_->session().dirty());
            continue;
        }
        ASSERT_EQ(frame_->drawing().shapes.size(), 1u);
        const Shape& shape = frame_->drawing().shapes[0];
        EXPECT_EQ(shape.kind, c.tool);
        EXPECT_EQ(QPointF(shape.x1, shape.y1), c.from);
        EXPECT_EQ(QPointF(shape.x2, shape.y2), c.to);
        EXPECT_EQ(shape.fill, "#5f8dff");
        EXPECT_EQ(shape.outline, "#283044");
        EXPECT_EQ(shape.width, 2);
        EXPECT_EQ(shape.shape_id.size(), 36u);
        EXPECT_EQ(frame_->selected_index(), std::optional<std::size_t>(0));
        EXPECT_TRUE(frame_->session().dirty());
        EXPECT_EQ(frame_->status_text(), QStringLiteral("1 objects"));
        // The selection frame surrounds the box 5 px outside, whichever way it was drawn.
        const QRectF box = QRectF(c.from, c.to).normalized().translated(PAGE_MARGIN, PAGE_MARGIN);
        EXPECT_EQ(selection_frame_rect(frame_->selection_item()),
                  box.adjusted(-5, -5, 5, 5));
    }
    // Creating shapes does not change the zoom.
    EXPECT_EQ(frame_->zoom_text(), QStringLiteral("100%"));
}

// The preview exists from the first move until the release. Its box is the rectangle from the
// press point to the pointer, in scene coordinates.
TEST_F(DrawViewTest, APreviewFollowsTheDragAndGoesOnRelease) {
    frame_->set_tool("rectangle");
    press(10, 10);
    move(50, 40);
    ASSERT_NE(frame_->preview_item(), nullptr);
    // The box (10,10)-(50,40) has centre (30,25); adding the 60 px margin gives (90,85).
    EXPECT_EQ(frame_->preview_item()->boundingRect().center(), QPointF(90, 85));
    move(90, 70);
    // After the second move the box is (10,10)-(90,70), with centre (50,40), which is (110,100) in
    // the scene.
    EXPECT_EQ(frame_->preview_item()->boundingRect().center(), QPointF(110, 100));
    release(90, 70);
    EXPECT_EQ(frame_->preview_item(), nullptr);
}

// A click selects the last shape in the list that the point hits. The fill, outline and
// line-distance rules are checked case by case.
TEST_F(DrawViewTest, AClickSelectsTheTopmostShapeItHits) {
    Drawing drawing;
    drawing.shapes = {make_shape("a", "rectangle", 100, 100, 300, 250),
                      make_shape("b", "ellipse", 200, 150, 400, 350),
                      make_shape("frame", "rectangle", 600, 100, 800, 300, ""),
                      make_shape("under", "rectangle", 650, 150, 700, 200),
                      make_shape("line", "line", 100, 500, 400, 500),
                      make_shape("words", "text", 900, 100, 1100, 160)};
    drawing.shapes.back().text = "Hello";
    drawing.width = 2000;
    drawing.height = 1500;
    open_fixture(drawing);
    frame_->set_tool("select");
    // Each case clicks a page point and names the index that should then be selected, or none. A
    // line is hit at 2 px from it but not at 6 px.
    struct Case {
        const char* name;
        QPointF point;
        std::optional<std::size_t> selected;
    } cases[] = {
        {"only the first", {120, 120}, 0},
        {"the overlap picks the later", {250, 200}, 1},
        {"empty page", {550, 600}, std::nullopt},
        // An unfilled rectangle is hit on its outline only: what lies inside stays clickable.
        {"inside an unfilled rectangle", {620, 280}, std::nullopt},
        {"the shape inside it", {675, 175}, 3},
        {"the unfilled outline", {600, 200}, 2},
        {"two pixels beside a line", {250, 502}, 4},
        {"five pixels beside a line", {250, 506}, std::nullopt},
        {"a text", {905, 108}, 5},
        {"outside the page", {-30, -30}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each click replaces the previous selection, or clears it when nothing is hit.
        click(c.point.x(), c.point.y());
        EXPECT_EQ(frame_->selected_index(), c.selected);
        EXPECT_EQ(frame_->selection_item() != nullptr, c.selected.has_value());
    }
    EXPECT_FALSE(frame_->session().dirty()) << "a click changes nothing";

    // After scrolling, the pointer's canvas coordinates still find the shape.
    frame_->canvas()->horizontalScrollBar()->setValue(700);
    frame_->canvas()->verticalScrollBar()->setValue(400);
    // Confirms the canvas could actually scroll; otherwise the check below would show nothing.
    ASSERT_GT(frame_->canvas()->horizontalScrollBar()->value(), 0);
    click(910, 110);
    EXPECT_EQ(frame_->selected_index(), std::optional<std::size_t>(5));
}

// Three shapes share one id, so every action here has to work by list index.
TEST_F(DrawViewTest, RepeatedIdentifiersActOnTheShapeClickedOnly) {
    Drawing drawing;
    drawing.shapes = {make_shape("twin", "rectangle", 50, 50, 150, 150),
                      make_shape("twin", "rectangle", 300, 50, 400, 150),
                      make_shape("twin", "ellipse", 500, 50, 600, 150)};
    open_fixture(drawing);
    frame_->set_tool("select");

    click(350, 100);
    ASSERT_EQ(frame_->selected_index(), std::optional<std::size_t>(1));
    // Shape 1 spans 300..400 by 50..150. Its centre (350,100) plus the margin is (410,160).
    EXPECT_EQ(selection_frame_rect(frame_->selection_item()).center(), QPointF(410, 160));

    // Moving it moves that one alone.
    press(350, 100);
    // A 10 px move shifts shape 1 alone, to x1 310.
    move(360, 110);
    release(360, 110);
    EXPECT_EQ(frame_->drawing().shapes[0].x1, 50);
    EXPECT_EQ(frame_->drawing().shapes[1].x1, 310);
    EXPECT_EQ(frame_->drawing().shapes[2].x1, 500);

    // Delete removes index 1 and clears the selection. The ellipse moves up to index 1.
    QTest::keyClick(frame_->canvas(), Qt::Key_Delete);
    ASSERT_EQ(frame_->drawing().shapes.size(), 2u);
    EXPECT_EQ(frame_->drawing().shapes[0].x1, 50);
    EXPECT_EQ(frame_->drawing().shapes[1].kind, "ellipse");
    EXPECT_EQ(frame_->selected_index(), std::nullopt);
    EXPECT_EQ(frame_->status_text(), QStringLiteral("2 objects"));

    // The canvas items follow the list: the ellipse is now the second.
    click(550, 100);
    EXPECT_EQ(frame_->selected_index(), std::optional<std::size_t>(1));
    // Backspace also deletes the selection.
    QTest::keyClick(frame_->canvas(), Qt::Key_Backspace);
    ASSERT_EQ(frame_->drawing().shapes.size(), 1u);
    EXPECT_EQ(frame_->drawing().shapes[0].kind, "rectangle");
    // Delete without a selection does nothing.
    QTest::keyClick(frame_->canvas(), Qt::Key_Delete);
    EXPECT_EQ(frame_->drawing().shapes.size(), 1u);
}

// During a drag the model and the item's position follow every move, but no snapshot is written
// until the release.
TEST_F(DrawViewTest, ADragMovesOnlyTheDraggedItemAndSnapshotsOnRelease) {
    Drawing drawing;
    drawing.shapes = {make_shape("a", "rectangle", 100, 100, 200, 200), make_shape("b", "ellipse", 400, 100, 500, 200)};
    open_fixture(drawing);
    frame_->set_tool("select");
    QGraphicsItem* other = frame_->shape_item(1);
    const std::uint64_t writes = frame_->session().snapshot_writes();

    press(150, 150);
    // Twenty moves of (1,2) end at (170,190), an offset of (20,40).
    for (int step = 1; step <= 20; ++step) move(150 + step, 150 + 2 * step);
    // The model follows every step; nothing is handed to the writer yet.
    EXPECT_EQ(frame_->drawing().shapes[0].x1, 120);
    EXPECT_EQ(frame_->drawing().shapes[0].y2, 240);
    // The item is moved by its position rather than rebuilt, so its pos equals the offset.
    EXPECT_EQ(frame_->shape_item(0)->pos(), QPointF(20, 40));
    EXPECT_EQ(frame_->shape_item(1), other) << "the other item is not rebuilt";
    EXPECT_EQ(other->pos(), QPointF(0, 0));
    // The box 100..200 becomes 160..260 with the margin, so the frame starts at (155,155) and is
    // 110 wide, then shifts with the drag.
    EXPECT_EQ(selection_frame_rect(frame_->selection_item()), QRectF(155, 155, 110, 110).translated(20, 40));
    // Even after a flush nothing has been written while the button is still down.
    frame_->flush_pending();
    EXPECT_EQ(frame_->session().snapshot_writes(), writes);
    EXPECT_TRUE(snapshots().empty());

    // The release point equals the last move, so it adds no further shift.
    release(170, 190);
    EXPECT_TRUE(frame_->session().dirty());
    frame_->flush_pending();
    const auto stored = snapshots();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].recovery_id, frame_->session().recovery_id());
    EXPECT_EQ(stored[0].module, "Draw");
    EXPECT_EQ(Drawing::from_dict(json::Value(stored[0].payload)).shapes[0].x1, 120);
    // Exactly one snapshot write for the whole drag.
    EXPECT_EQ(frame_->session().snapshot_writes(), writes + 1);

    // A press and release in place moves nothing and changes nothing.
    frame_->save();
    // (150,170) lies inside the moved rectangle, which now spans 120..220 by 120..240.
    click(150, 170);
    EXPECT_FALSE(frame_->session().dirty());

    // Delete while the button is still held: the release has nothing left to drop.
    press(150, 170);
    move(155, 175);
    QTest::keyClick(frame_->canvas(), Qt::Key_Delete);
    release(155, 175);
    ASSERT_EQ(frame_->drawing().shapes.size(), 1u);
    EXPECT_EQ(frame_->drawing().shapes[0].shape_id, "b");
    EXPECT_TRUE(shown_.empty());
}

// The prompt only appears after the press has been handled, so the test runs pending events after
// the release before checking.
TEST_F(DrawViewTest, TheTextToolAsksAfterThePressAndMakesATextBox) {
    frame_->set_tool("text");
    text_answer_ = QStringLiteral("Label");
    press(200, 100);
    EXPECT_TRUE(prompts_.empty()) << "the prompt waits until the press has returned";
    release(200, 100);
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts_, std::vector<QString>{QStringLiteral("Text|Text to insert:")});
    ASSERT_EQ(frame_->drawing().shapes.size(), 1u);
    const Shape& shape = frame_->drawing().shapes[0];
    EXPECT_EQ(shape.kind, "text");
    // The text box is 240 by 60 from the press point: (200,100) to (440,160).
    EXPECT_EQ(QRectF(QPointF(shape.x1, shape.y1), QPointF(shape.x2, shape.y2)), QRectF(200, 100, 240, 60));
    EXPECT_EQ(shape.fill, "");
    EXPECT_EQ(shape.outline, "#283044");
    EXPECT_EQ(shape.width, 2);
    EXPECT_EQ(shape.text, "Label");
    // Widths 1, 2 and 3 give point sizes 8, 12 and 18.
    EXPECT_EQ(text_point_size(shape.width), 12.0);
    EXPECT_EQ(text_point_size(1), 8.0);
    EXPECT_EQ(text_point_size(3), 18.0);
    // The frame: max(80, 240) wide and 45 high, plus the margins.
    EXPECT_EQ(selection_frame_rect(frame_->selection_item()),
              QRectF(255, 155, 250, 55));
    EXPECT_TRUE(frame_->session().dirty());

    // A narrow text still gets an 80 px frame and wraps at 50 px.
    Shape narrow = make_shape("n", "text", 0, 0, 10, 10);
    // A text box 10 px wide still gets an 80 px selection box and a 50 px wrap width.
    EXPECT_EQ(selection_box(narrow).width(), 80.0);
    EXPECT_EQ(text_wrap_width(narrow), 50.0);

    // An empty or cancelled answer makes nothing.
    for (const std::optional<QString>& answer : {std::optional<QString>(QString()), std::optional<QString>()}) {
        text_answer_ = answer;
        click(400, 300);
        QCoreApplication::processEvents();
        EXPECT_EQ(frame_->drawing().shapes.size(), 1u);
    }
}

// The fill command sets the current fill colour, and also recolours the selected shape when that
// shape takes a fill. The line colour command applies to any selected shape.
TEST_F(DrawViewTest, ColourCommandsRecolourWhatTheyApplyTo) {
    Drawing drawing;
    drawing.shapes = {make_shape("r", "rectangle", 100, 100, 200, 200), make_shape("l", "line", 300, 100, 500, 100)};
    open_fixture(drawing);
    frame_->set_tool("select");
    color_answer_ = QColor(QStringLiteral("#112233"));

    // Fill with a line selected: only the current fill colour changes.
    click(400, 100);
    ASSERT_EQ(frame_->selected_index(), std::optional<std::size_t>(1));
    frame_->choose_fill();
    EXPECT_EQ(frame_->fill_color(), "#112233");
    EXPECT_EQ(frame_->drawing().shapes[1].fill, "#5f8dff");
    EXPECT_FALSE(frame_->session().dirty());

    // Line colour applies to any selected shape.
    color_answer_ = QColor(QStringLiteral("#aabbcc"));
    frame_->choose_outline();
    EXPECT_EQ(frame_->drawing().shapes[1].outline, "#aabbcc");
    EXPECT_TRUE(frame_->session().dirty());

    // Fill with a rectangle selected recolours it in place in the stack.
    click(150, 150);
    color_answer_ = QColor(QStringLiteral("#445566"));
    frame_->choose_fill();
    EXPECT_EQ(frame_->drawing().shapes[0].fill, "#445566");
    // The recoloured item keeps index 0 in its data, so a click still maps it to the first shape.
    EXPECT_EQ(frame_->shape_item(0)->data(SHAPE_INDEX_KEY).toInt(), 0);
    click(150, 150);
    EXPECT_EQ(frame_->selected_index(), std::optional<std::size_t>(0));

    // A cancelled chooser changes nothing.
    color_answer_.reset();
    // The chooser is still opened, as color_titles_ shows, but the cancel leaves the colour as it
    // was.
    frame_->choose_fill();
    EXPECT_EQ(frame_->fill_color(), "#445566");
    EXPECT_EQ(color_titles_, (std::vector<QString>{QStringLiteral("Fill Color"), QStringLiteral("Line Color"),
                                                   QStringLiteral("Fill Color"), QStringLiteral("Fill Color")}));

    // A new shape takes the current colours.
    frame_->set_tool("ellipse");
    // The new ellipse uses the last accepted fill and line colours.
    drag(600, 300, 700, 400);
    EXPECT_EQ(frame_->drawing().shapes.back().fill, "#445566");
    EXPECT_EQ(frame_->drawing().shapes.back().outline, "#aabbcc");
}

// Once a drawing holds MAX_SHAPES, further shapes are refused with a warning, whether by drag or
// by the text tool, until one is deleted.
TEST_F(DrawViewTest, CreationStopsAtTheShapeLimitWithAMessage) {
    Drawing drawing;
    drawing.shapes.reserve(MAX_SHAPES);
    for (std::size_t i = 0; i < MAX_SHAPES; ++i) {
        // Short lines from (0, i % 700) to (5, 0) crowd the corner near the origin, so the click
        // at (2,3) lands on one of them.
        drawing.shapes.push_back(make_shape("s", "line", 0, static_cast<double>(i % 700), 5, 0));
    }
    open_fixture(drawing);
    frame_->set_tool("rectangle");
    drag(900, 100, 1000, 200);
    // The drag is refused: no shape is added, the dirty flag stays clear and no preview is left
    // behind.
    EXPECT_EQ(frame_->drawing().shapes.size(), MAX_SHAPES);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, MessageKind::Warning);
    EXPECT_EQ(shown_[0].title, QStringLiteral("Kestrova Draw"));
    EXPECT_TRUE(shown_[0].text.contains(QStringLiteral("20000 shapes")));
    EXPECT_FALSE(frame_->session().dirty());
    EXPECT_EQ(frame_->preview_item(), nullptr);

    frame_->set_tool("text");
    text_answer_ = QStringLiteral("one more");
    click(900, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame_->drawing().shapes.size(), MAX_SHAPES);
    // The limit is checked before the prompt, so no text is asked for.
    EXPECT_TRUE(prompts_.empty()) << "no text is asked for that could not be added";
    EXPECT_EQ(shown_.size(), 2u);

    // After a delete there is room for one.
    frame_->set_tool("select");
    // Selecting and deleting one line frees a slot, and the new rectangle brings the count back to
    // MAX_SHAPES.
    click(2, 3);
    ASSERT_TRUE(frame_->selected_index().has_value());
    frame_->delete_selected();
    frame_->set_tool("rectangle");
    drag(900, 100, 1000, 200);
    EXPECT_EQ(frame_->drawing().shapes.size(), MAX_SHAPES);
    EXPECT_EQ(frame_->drawing().shapes.back().kind, "rectangle");
}

// Colours that cannot be read do not stop drawing or selection: the background, the fill and the
// outline here all fail to parse.
TEST_F(DrawViewTest, UnreadableColoursDrawWithoutFailing) {
    Drawing drawing;
    drawing.background = "paper white";
    drawing.shapes = {make_shape("r", "rectangle", 100, 100, 200, 200, "not a colour", "#zzzzzz"),
                      make_shape("t", "text", 300, 100, 400, 200, "", "??")};
    drawing.shapes[1].text = "ink";
    open_fixture(drawing);
    QCoreApplication::processEvents();
    // The viewport is unscrolled here, so the rectangle spanning 100..200 appears at 160..260.
    const QImage image = frame_->canvas()->viewport()->grab().toImage();
    // No fill: the page shows through, in the default page colour.
    EXPECT_EQ(image.pixelColor(210, 210), QColor(QStringLiteral("#fdfcf8")));
    // The outline is drawn in the page outline grey.
    EXPECT_EQ(image.pixelColor(160, 210), QColor(QStringLiteral("#6d7480")));
    frame_->set_tool("select");
    // A click on the rectangle's left edge selects it.
    click(100, 150);
    EXPECT_EQ(frame_->selected_index(), std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace kestrova::draw::test
