// The shared look: palette, suite styles and the ribbon and status widgets,
// checked on rendered pixels where the look is the point.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/qt_environment.h"
#include "ui/messages.h"
#include "ui/module_view.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"

namespace {

using namespace kestrova;

// One message as the recorder captured it.
struct Shown {
    MessageKind kind;
    QString title;
    QString text;
};

// Records messages instead of opening modal boxes.
class MessageRecorder {
public:
    MessageRecorder() {
        // Swaps in a handler that appends each message, and keeps the one it replaced.
        previous_ = set_message_handler([this](MessageKind kind, QWidget*, const QString& title, const QString& text) {
            shown.push_back({kind, title, text});
        });
    }
    // Put back so that later tests show messages in the usual way.
    ~MessageRecorder() { set_message_handler(std::move(previous_)); }
    std::vector<Shown> shown;

private:
    MessageHandler previous_;
};

// ensurePolished applies the style before grab renders the widget into an image, so the sampled
// pixel has the styled colour.
QColor pixel(QWidget& widget, QPoint at) {
    widget.ensurePolished();
    return widget.grab().toImage().pixelColor(at);
}

// Scans every pixel and returns on the first exact match, alpha included.
bool has_pixel(const QImage& image, QColor wanted) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == wanted) return true;
        }
    }
    return false;
}

// Applies the suite styles afresh for each test, since another test switches themes.
class SharedLook : public ::testing::Test {
protected:
    void SetUp() override { configure_suite_styles(*qApp); }
};

// COLORS is checked for its order, keys, hex strings and the colour looked up by each key.
TEST(Palette, HoldsTheSuiteColoursAndRefusesUnknownKeys) {
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"bg", "#111827"},     {"panel", "#172033"},  {"panel2", "#202b40"}, {"panel3", "#263246"},
        {"line", "#31405a"},   {"text", "#f4f1ea"},   {"muted", "#aeb8ca"},  {"cobalt", "#5f8dff"},
        {"copper", "#e18a4b"}, {"jade", "#55d6b0"},   {"amber", "#f3c35c"},  {"orchid", "#c78af0"},
        {"coral", "#f07e89"},  {"danger", "#f15b72"}, {"paper", "#fdfcf8"},  {"paper_text", "#202124"}};
    std::size_t count = 0;
    for (const PaletteColor& c : COLORS) {
        // Stops before indexing past the list if COLORS holds more entries.
        ASSERT_LT(count, expected.size());
        EXPECT_EQ(c.key, expected[count].first);
        EXPECT_EQ(c.hex, expected[count].second);
        EXPECT_EQ(COLORS.color(c.key), QColor(QString::fromLatin1(expected[count].second)));
        ++count;
    }
    // Together with the check above, COLORS holds exactly the 16 listed entries.
    EXPECT_EQ(count, expected.size());
    // Lookups are case-sensitive: "Panel" is not "panel".
    EXPECT_THROW((void)COLORS.at("Panel"), std::out_of_range);
    // An unknown key throws even when no widget is given.
    EXPECT_THROW(set_text_color(nullptr, "grey"), std::out_of_range);
}

// The family is checked only where one of the two named families is installed; elsewhere only
// weight and size are checked.
TEST(Palette, FontIsSegoeWhereInstalledElseTheNearestSans) {
    const QStringList installed = QFontDatabase::families();
    const QString family = suite_font_family();
    if (installed.contains(QStringLiteral("Segoe UI"))) {
        EXPECT_EQ(family, QStringLiteral("Segoe UI"));
    } else if (installed.contains(QStringLiteral("DejaVu Sans"))) {
        EXPECT_EQ(family, QStringLiteral("DejaVu Sans"));
    }
    // Semibold maps to DemiBold, and the default face keeps the size asked for.
    EXPECT_EQ(suite_font(9, FontFace::Semibold).weight(), QFont::DemiBold);
    EXPECT_EQ(suite_font(18, FontFace::Bold).weight(), QFont::Bold);
    EXPECT_EQ(suite_font(8).pointSizeF(), 8.0);
}

TEST(SuiteStyles, ApplyWithAndWithoutTheFlatTheme) {
    for (const char* theme : {"NoSuchTheme", "Fusion"}) {
        // The return value says whether the named Qt style exists. The role colours below come out
        // the same either way.
        const bool found = configure_suite_styles(*qApp, theme);
        EXPECT_EQ(found, std::string(theme) == "Fusion") << theme;
        QWidget page;
        page.resize(200, 100);
        auto* panel = new QFrame(&page);
        // The suite styles pick a frame's colour by its role: "panel" paints the panel colour and
        // "card" paints panel2.
        set_role(panel, "panel");
        panel->setGeometry(0, 0, 100, 100);
        auto* card = new QFrame(&page);
        set_role(card, "card");
        card->setGeometry(100, 0, 100, 100);
        const QImage image = page.grab().toImage();
        EXPECT_EQ(image.pixelColor(50, 50), COLORS.color("panel")) << theme;
        EXPECT_EQ(image.pixelColor(150, 50), COLORS.color("panel2")) << theme;
    }
    // Configuring the styles also sets the application font to the suite family.
    EXPECT_EQ(QApplication::font().family(), suite_font_family());
}

TEST_F(SharedLook, RibbonButtonColoursAtRestAndPressed) {
    struct Case {
        bool accent;
        const char* rest;
        const char* pressed;
    };
    // A plain button is panel2 at rest and panel3 when pressed. An accent button is cobalt at rest
    // and the lighter #7da3ff when pressed.
    for (const Case& c : {Case{false, "#202b40", "#263246"}, Case{true, "#5f8dff", "#7da3ff"}}) {
        QWidget parent;
        // Arguments: parent, text, command (empty here), width (none), accent.
        QPushButton* button = ribbon_button(&parent, QStringLiteral("Bold"), {}, std::nullopt, c.accent);
        button->resize(80, 30);
        EXPECT_EQ(pixel(*button, {2, 2}), QColor(QString::fromLatin1(c.rest))) << c.accent;
        if (c.accent) {
            EXPECT_TRUE(has_pixel(button->grab().toImage(), Qt::white));  // white text on cobalt
        }
        // setDown shows the pressed look without a click, so no command runs.
        button->setDown(true);
        EXPECT_EQ(pixel(*button, {2, 2}), QColor(QString::fromLatin1(c.pressed))) << c.accent;
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        // The default font is 9 pt.
        EXPECT_EQ(button->font().pointSizeF(), 9.0);
    }
}

TEST_F(SharedLook, RibbonButtonRunsItsCommandThroughTheGuard) {
    MessageRecorder messages;
    QWidget parent;
    int runs = 0;
    // The width 6 is counted in characters: the check at the end requires at least the advance of
    // six "0"s.
    QPushButton* ok = ribbon_button(&parent, QStringLiteral("Run"), [&] { ++runs; }, 6);
    // The font and the title given here are used for the button's text and for its error message.
    QPushButton* failing = ribbon_button(
        &parent, QStringLiteral("Fail"), [] { throw std::runtime_error("The table is full."); }, std::nullopt, false,
        suite_font(12), QStringLiteral("Kestrova Sheets"));
    QTest::mouseClick(ok, Qt::LeftButton);
    // The failing command's throw is caught by the guard and turned into one error message; the
    // click itself never throws.
    QTest::mouseClick(failing, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("Kestrova Sheets"));
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("The table is full."));
    EXPECT_EQ(failing->font().pointSizeF(), 12.0);
    EXPECT_GE(ok->width(), QFontMetrics(ok->font()).horizontalAdvance(QStringLiteral("000000")));
}

TEST_F(SharedLook, ClickingARibbonButtonLeavesTheKeyboardWhereTheUserTyped) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    int runs = 0;
    QPushButton* command = ribbon_button(&window, QStringLiteral("Bold"), [&] { ++runs; });
    layout->addWidget(command);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // The command runs, but the button does not take focus, so typing still goes to the edit.
    QTest::mouseClick(command, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    // Tab still reaches it.
    EXPECT_EQ(command->focusPolicy(), Qt::TabFocus);
}

TEST(Guard, TurnsEveryEscapingErrorIntoOneMessage) {
    MessageRecorder messages;
    // Returns true when nothing is thrown and false after reporting a throw.
    EXPECT_TRUE(guarded(nullptr, QStringLiteral("Kestrova Suite"), [] {}));
    EXPECT_FALSE(guarded(nullptr, QStringLiteral("Kestrova Suite"), [] { throw std::invalid_argument("Bad value."); }));
    // A throw that is not a standard exception still gives one message, with the generic text.
    EXPECT_FALSE(guarded(nullptr, QStringLiteral("Kestrova Suite"), [] { throw 7; }));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("Bad value."));
    EXPECT_EQ(messages.shown[1].text, QStringLiteral("An unexpected error occurred."));
}

TEST_F(SharedLook, StatusBarKeepsItsHeightAndStacksLabelsInward) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new StatusBar(&window);
    layout->addWidget(bar);
    QLabel* left1 = bar->add_left(QStringLiteral("Ready"));
    // true shows the label in the muted colour and sets its "fg" property to "muted".
    QLabel* left2 = bar->add_left(QStringLiteral("Page 1"), true);
    QLabel* right1 = bar->add_right(QStringLiteral("100%"));
    QLabel* right2 = bar->add_right(QStringLiteral("Words: 12"), true);
    // A 40 pt label must not make the bar taller than HEIGHT.
    left1->setFont(suite_font(40));
    window.resize(700, 200);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(bar->height(), StatusBar::HEIGHT);
    // Label positions are measured in the bar's coordinates.
    auto x = [bar](QLabel* label) { return label->mapTo(bar, QPoint(0, 0)).x(); };
    // Left labels stack from the left in the order they were added. Right labels stack from the
    // right edge inward, so the first one added sits at the far right.
    EXPECT_LT(x(left1), x(left2));
    EXPECT_LT(x(left2), x(right2));
    EXPECT_LT(x(right2), x(right1));
    // Both ends keep a 10 px margin.
    EXPECT_EQ(x(left1), 10);
    EXPECT_EQ(bar->width() - (x(right1) + right1->width()), 10);
    EXPECT_EQ(left2->property("fg").toString(), QStringLiteral("muted"));
    EXPECT_EQ(left2->palette().color(QPalette::WindowText), COLORS.color("muted"));
    EXPECT_EQ(right1->palette().color(QPalette::WindowText), COLORS.color("text"));
    // The bar's background is the bg colour.
    EXPECT_EQ(pixel(*bar, {bar->width() / 2, 2}), COLORS.color("bg"));
}

TEST_F(SharedLook, RibbonGroupPutsItsTitleUnderTheBody) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* group = new RibbonGroup(&window, QStringLiteral("Font"));
    layout->addWidget(group);
    auto* body_layout = new QVBoxLayout(group->body());
    body_layout->addWidget(new QPushButton(QStringLiteral("B"), group->body()));
    window.resize(200, 120);
    window.show();
    QApplication::processEvents();
    const QPoint body = group->body()->mapTo(group, QPoint(0, 0));
    // The body sits 7 px in from the left and 8 px down.
    EXPECT_EQ(body, QPoint(7, 8));
    // body.y + height - 1 is the body's last row, so the title starts below the body.
    EXPECT_GT(group->title_label()->mapTo(group, QPoint(0, 0)).y(), body.y() + group->body()->height() - 1);
    // 4 px of space stay under the title.
    EXPECT_EQ(group->height() - (group->title_label()->y() + group->title_label()->height()), 4);
    EXPECT_EQ(pixel(*group, {2, 2}), COLORS.color("panel"));
    EXPECT_EQ(group->title_label()->text(), QStringLiteral("Font"));
}

// Texts from files, paths or the network show literally wherever the views
// put them: plain labels and the status bar's labels.
TEST_F(SharedLook, HostileTextsShowLiterallyInLabels) {
    const std::vector<QString> hostile = {
        QStringLiteral("<b>x</b>.kdoc"),
        QStringLiteral("Update notes <img src=\"http://example.invalid/p.png\" width=400 height=400>"),
        QStringLiteral("<a href=\"file:///etc\">click</a>"),
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new StatusBar(&window);
    layout->addWidget(bar);
    for (const QString& text : hostile) {
        QLabel* plain = plain_label(&window, text);
        layout->addWidget(plain);
        QLabel* status = bar->add_left(text);
        // Both kinds of label use plain text and open no links.
        for (QLabel* label : {plain, status}) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
            EXPECT_FALSE(label->openExternalLinks());
            // Shown as the characters themselves: as wide as the literal text.
            EXPECT_NEAR(label->sizeHint().width() - label->contentsMargins().left() - label->contentsMargins().right(),
                        QFontMetrics(label->font()).horizontalAdvance(text), 2)
                << text.toStdString();
        }
    }
    // The optional third argument sets the accessible name.
    EXPECT_EQ(plain_label(&window, QStringLiteral("a.kdoc"), QStringLiteral("File name"))->accessibleName(),
              QStringLiteral("File name"));
}

TEST_F(SharedLook, RibbonStripKeepsItsHeightAndShowsTheModuleLabelAtTheRight) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Judged by the checks below: height 96, a jade label, 4 px on each side of every control, and
    // the label 18 px in from the right border.
    auto* strip = new RibbonStrip(&window, QStringLiteral("SHEETS"), {96, "jade", 18, 4, 18});
    layout->addWidget(strip);
    layout->addStretch(1);
    QPushButton* first = ribbon_button(nullptr, QStringLiteral("New"), {});
    QPushButton* second = ribbon_button(nullptr, QStringLiteral("Open"), {});
    first->setFont(suite_font(30));  // content larger than the strip must not grow it
    strip->add(first);
    strip->add(second);
    window.resize(900, 300);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(strip->height(), 96);
    EXPECT_EQ(strip->width(), 900);
    // 1-px border in the line colour around the panel colour.
    EXPECT_EQ(pixel(*strip, {0, 40}), COLORS.color("line"));
    EXPECT_EQ(pixel(*strip, {400, 0}), COLORS.color("line"));
    EXPECT_EQ(pixel(*strip, {400, 95}), COLORS.color("line"));
    EXPECT_EQ(pixel(*strip, {899, 40}), COLORS.color("line"));
    EXPECT_EQ(pixel(*strip, {600, 3}), COLORS.color("panel"));
    // Controls from the left with their margins, in order.
    const QPoint at_first = first->mapTo(strip, QPoint(0, 0));
    // 1 px of border plus the first control's 4 px left margin.
    EXPECT_EQ(at_first.x(), 1 + 4);
    // Then the first control's width plus its right margin and the second control's left margin.
    EXPECT_EQ(second->mapTo(strip, QPoint(0, 0)).x(), at_first.x() + first->width() + 4 + 4);
    // The label: right edge 18 px in from the border, in the module colour.
    QLabel* label = strip->label();
    EXPECT_EQ(label->text(), QStringLiteral("SHEETS"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // width - 1 is the inner edge of the right border.
    EXPECT_EQ(strip->width() - 1 - (label->mapTo(strip, QPoint(0, 0)).x() + label->width()), 18);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), COLORS.color("jade"));
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().pointSizeF(), 14.0);
    const QImage image = strip->grab().toImage();
    // The label's geometry is in strip coordinates, so the crop samples its glyphs.
    EXPECT_TRUE(has_pixel(image.copy(label->geometry()), COLORS.color("jade")));
    EXPECT_FALSE(strip->accessibleName().isEmpty());
}

// A view that performs only what it declares.
class OpenOnlyView : public ModuleView {
public:
    using ModuleView::ModuleView;
    // Reports a title and a recent-list change through the base class, which calls only the
    // callbacks that were given.
    bool open_file(const std::filesystem::path&) override {
        report_title(QStringLiteral("plan.kdraw"), false);
        report_recent_changed();
        return true;
    }
    void flush_pending() override {}
    void suspend_timers() override {}
    void resume_timers() override {}
    void stop_timers() override {}

protected:
    // A bitmask of ViewOperation values with only OpenFile set, so has() is false for every other
    // operation.
    unsigned operations() const override { return static_cast<unsigned>(ViewOperation::OpenFile); }
};

TEST(ModuleViewContract, DeclaredOperationsAndOptionalCallbacks) {
    // Empty inputs and no parent: no callbacks are set.
    OpenOnlyView bare("Draw", {}, nullptr);
    EXPECT_EQ(bare.module_name(), "Draw");
    EXPECT_TRUE(bare.has(ViewOperation::OpenFile));
    for (ViewOperation op : {ViewOperation::NewItem, ViewOperation::ConfirmClose, ViewOperation::SaveNow,
                             ViewOperation::RecoverRecord, ViewOperation::Zoom, ViewOperation::LiveSpellcheck}) {
        EXPECT_FALSE(bare.has(op));
    }
    // Calling an operation the view does not declare throws logic_error.
    EXPECT_THROW(bare.confirm_close(), std::logic_error);
    EXPECT_THROW(bare.new_item(), std::logic_error);
    // With no callbacks given, the reports are simply dropped.
    EXPECT_TRUE(bare.open_file("plan.kdraw"));  // no callbacks given: nothing is called

    std::vector<std::pair<QString, bool>> titles;
    int recent_changes = 0;
    ModuleViewInputs inputs;
    inputs.on_title_changed = [&](const QString& title, bool dirty) { titles.emplace_back(title, dirty); };
    inputs.on_recent_changed = [&] { ++recent_changes; };
    OpenOnlyView wired("Draw", inputs, nullptr);
    wired.open_file("plan.kdraw");
    ASSERT_EQ(titles.size(), 1u);
    // The title arrives with the dirty flag as reported, false.
    EXPECT_EQ(titles[0], std::make_pair(QStringLiteral("plan.kdraw"), false));
    EXPECT_EQ(recent_changes, 1);
}

// A view that writes each timer call into a log shared with other views.
class TimerLogView : public ModuleView {
public:
    // The log is held by reference and must outlive the view.
    TimerLogView(std::string module, std::vector<std::string>& log) : ModuleView(std::move(module), {}, nullptr), log_(log) {}
    void flush_pending() override { log_.push_back("flush " + module_name()); }
    void suspend_timers() override { log_.push_back("suspend " + module_name()); }
    void resume_timers() override { log_.push_back("resume " + module_name()); }
    void stop_timers() override { log_.push_back("stop " + module_name()); }

protected:
    // Declares no operations; only the timer hooks are used.
    unsigned operations() const override { return 0; }

private:
    std::vector<std::string>& log_;
};

TEST(ModuleViewContract, TimersStaySuspendedForTheWholeWorkHoweverItEnds) {
    std::vector<std::string> log;
    TimerLogView writer("Writer", log);
    TimerLogView notes("Notes", log);
    {
        // Skips the null entry and suspends each view in list order when constructed.
        const TimersSuspended held({&writer, nullptr, &notes});
        EXPECT_EQ(log, (std::vector<std::string>{"suspend Writer", "suspend Notes"}));
    }
    // On leaving the scope the views resume in the same order they were suspended in, not in
    // reverse.
    EXPECT_EQ(log, (std::vector<std::string>{"suspend Writer", "suspend Notes", "resume Writer", "resume Notes"}));

    // Work that fails still gives the timers back.
    log.clear();
    try {
        const TimersSuspended held({&notes});
        // The throw leaves the scope, and the destructor resumes the timers during unwinding.
        throw std::runtime_error("the backup failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(log, (std::vector<std::string>{"suspend Notes", "resume Notes"}));
}

}  // namespace
