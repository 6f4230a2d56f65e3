// The window around the Writer's text: the ribbon's tabs, groups and File
// menu, the ruler, zoom, focus mode, margins, the information dialogs, the
// keyboard shortcuts, and the page that keeps the caret in sight.

#include "writer/view/writer_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include "support/recording_opener.h"
#include "ui/styles.h"
#include "writer/view/writer_canvas.h"
#include "writer/view/writer_ribbon.h"
#include "writer/view/writer_ruler.h"

namespace kestrova::writer::view_test {
namespace {

using RibbonTest = WriterTest;

QPushButton* tab_control(WriterFrame& view, const QString& tab, const QString& text) {
    // The tab is shown first because a tab's controls exist only while it is shown; the Help check
    // below finds no family box.
    view.show_ribbon_tab(tab);
    return view.ribbon()->button(text);
}

void click(QPushButton* button) {
    // The ASSERT returns only from this helper, so a missing button fails the test without a
    // click.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The font the base text is drawn in where the character at `position`
// carries no font of its own.
QFont font_at(WriterFrame& view, int position) {
    QTextCursor cursor(view.document());
    // The char format at a cursor position is that of the character before it, so position + 1
    // reads the character at position.
    cursor.setPosition(position + 1);
    // resolve fills whatever the format leaves unset from the document's default font, which zoom
    // sets.
    return cursor.charFormat().font().resolve(view.document()->defaultFont());
}

// Groups of the shown tab as "title width".
QStringList groups_of(WriterFrame& view) {
    QStringList out;
    for (QFrame* group : view.ribbon()->groups()->findChildren<QFrame*>()) {
        // Only frames with the writer-group role count. Their accessible name ends in " group",
        // which is chopped off before the width is appended.
        if (group->property("role").toString() != u"writer-group") continue;
        out << group->accessibleName().chopped(int(QStringLiteral(" group").size())) + QStringLiteral(" %1").arg(group->width());
    }
    return out;
}

QStringList buttons_of(WriterFrame& view) {
    QStringList out;
    // Buttons come in findChildren order, which the tab-order test reuses as the expected reading
    // order.
    for (QPushButton* button : view.ribbon()->groups()->findChildren<QPushButton*>()) out << button->text();
    return out;
}

class FontChanges : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        // Only FontChange events are counted, and returning false lets every event still reach its
        // target.
        if (event->type() == QEvent::FontChange) ++count;
        return false;
    }
};

void wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
    // The event is sent at (20,20) of the target with an angle delta only; in Qt's units 120 is
    // one wheel notch.
    const QPointF at(20, 20);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

TEST_F(RibbonTest, StartsOnHomeWithTheInitialTexts) {
    // A new frame opens on Home with the ruler shown, no focus mode, 72px margins and 100% zoom.
    EXPECT_EQ(view->active_ribbon_tab(), "Home");
    EXPECT_TRUE(view->ribbon()->tab_button("Home")->isChecked());
    EXPECT_FALSE(view->ribbon()->tab_button("Insert")->isChecked());
    EXPECT_TRUE(view->ruler_visible());
    EXPECT_FALSE(view->focus_mode());
    EXPECT_EQ(view->page_margins(), 72);
    EXPECT_EQ(view->zoom_label()->text(), "100%");
    EXPECT_EQ(view->counts_text(), "0 words | 0 characters");
    EXPECT_EQ(view->path_text(), "Unsaved document");
    // Heights of the strips, top to bottom.
    EXPECT_EQ(view->ribbon()->file_button()->parentWidget()->height(), WriterRibbon::TAB_STRIP_HEIGHT);
    EXPECT_EQ(WriterRibbon::TAB_STRIP_HEIGHT, 45);
    EXPECT_EQ(view->ribbon()->body()->height(), 150);
    EXPECT_EQ(view->ruler()->height(), 28);
    EXPECT_EQ(view->findChild<QFrame*>("WriterStatusBar")->height(), 31);
    // The Writer draws its own ribbon, not the shared strip.
    for (QFrame* frame : view->findChildren<QFrame*>()) EXPECT_NE(frame->property("role"), "ribbon-strip");
}

TEST_F(RibbonTest, EveryTabHasItsGroupsAndControls) {
    struct Case {
        const char* tab;
        QStringList groups;
        QStringList buttons;
    };
    // Group widths are part of the expected strings, so any change to a group's width shows up
    // here.
    const std::vector<Case> cases = {
        {"Home",
         {"Clipboard 152", "Font 270", "Paragraph 282", "Styles 238", "Editing 106"},
         {"Paste", "Cut", "Copy", "Format Painter", "B", "I", "U", "S\u0336", "x\u2082", "x\u00b2", "A Color",
          "Highlight", "\u2022 List", "1. List", "\u21e4", "\u21e5", "Left", "Center", "Right", "Justify",
          "\u2195  1.15", "Normal", "Heading 1", "Heading 2", "Heading 3", "Title", "Find", "Replace",
          "Select All"}},
        {"Insert",
         {"Text and symbols 390", "Media 230", "Navigation 240"},
         {"Date / Time", "Horizontal Rule", "Page Break", "Symbol", "Link", "Text Table", "Image Reference",
          "File Path", "Document Start", "Document End"}},
        {"Layout",
         {"Spacing 350", "Indent and alignment 340", "Page view 230"},
         {"1.0", "1.15", "1.5", "2.0", "2.5", "Space Before", "Space After", "Clear Extra", "Indent \u2212",
          "Indent +", "Left", "Center", "Right", "Justify", "Narrow Margins", "Normal Margins"}},
        {"Review",
         {"Proofing 430", "Editing 360"},
         {"Check Document", "Next Error", "Personal Words", "Find / Replace", "Word Count", "Select All",
          "Clear Formatting"}},
        {"View",
         {"Document view 420", "Navigation 260"},
         {"Toggle Ruler", "Focus Mode", "Page Width", "75%", "100%", "125%", "Top", "Bottom", "Find"}},
        {"Help", {"Writer help 440", "Supported formats 390"}, {"Keyboard Shortcuts", "About Writer", "Data Folder"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.tab);
        // A real click switches the tab, and only that tab's button is checked.
        click(view->ribbon()->tab_button(row.tab));
        EXPECT_EQ(view->active_ribbon_tab(), row.tab);
        for (const QString& name : WriterRibbon::tab_names()) {
            EXPECT_EQ(view->ribbon()->tab_button(name)->isChecked(), name == row.tab) << name.toStdString();
        }
        EXPECT_EQ(groups_of(*view), row.groups);
        EXPECT_EQ(buttons_of(*view), row.buttons);
        // Every control names itself and says what it does.
        for (QWidget* control : view->ribbon()->findChildren<QWidget*>()) {
            // Only push buttons, combo boxes and check boxes count, and only those visible in the
            // frame.
            if (!qobject_cast<QPushButton*>(control) && !qobject_cast<QComboBox*>(control) &&
                !qobject_cast<QCheckBox*>(control))
                continue;
            if (!control->isVisibleTo(view.get())) continue;
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
            EXPECT_FALSE(control->toolTip().isEmpty()) << control->accessibleName().toStdString();
        }
    }
    view->show_ribbon_tab("Review");
    // The live spell check box lives on the Review tab and starts checked.
    ASSERT_NE(view->ribbon()->live_spell_box(), nullptr);
    EXPECT_TRUE(view->ribbon()->live_spell_box()->isChecked());
    view->show_ribbon_tab("Help");
    // Switching to Help drops the Home tab's controls, so the family box is gone.
    EXPECT_EQ(view->ribbon()->family_box(), nullptr);  // the Home tab's controls went
    bool found = false;
    // The supported formats appear as one label on the Help tab.
    for (QLabel* label : view->ribbon()->groups()->findChildren<QLabel*>()) {
        found = found || label->text() == QStringLiteral(
                                              "Native .kdoc \u2022 TXT \u2022 Markdown \u2022 HTML \u2022 RTF \u2022 "
                                              "basic DOCX \u2022 PDF export");
    }
    EXPECT_TRUE(found);
}

TEST_F(RibbonTest, ControlsCallTheirCommands) {
    struct Case {
        const char* tab;
        const char* button;
        const char* status;
    };
    // Two lines, so the line commands have a whole first line to work on.
    load("first line\nsecond");
    // Page Width chooses 115% at this size. The last zoom set is 125, and Normal Margins restores
    // 72.
    for (const Case& row : std::vector<Case>{{"Layout", "1.5", "Line spacing set to 1.5"},
                                             {"Layout", "Space Before", "Paragraph spacing added"},
                                             {"Layout", "Clear Extra", "Extra paragraph spacing removed"},
                                             {"Layout", "Narrow Margins", "Page margins set to 42px"},
                                             {"Layout", "Normal Margins", "Page margins set to 72px"},
                                             {"View", "Page Width", "Zoom 115%"},
                                             {"View", "75%", "Zoom 75%"},
                                             {"View", "125%", "Zoom 125%"},
                                             {"Home", "Format Painter",
                                              "Format Painter armed \u2014 select target text and click again"}}) {
        SCOPED_TRACE(std::string(row.tab) + " / " + row.button);
        click(tab_control(*view, row.tab, row.button));
        EXPECT_EQ(view->status_text(), QString::fromUtf8(row.status));
    }
    EXPECT_EQ(view->zoom(), 125);
    EXPECT_EQ(view->page_margins(), 72);

    caret(0);
    click(tab_control(*view, "Home", "B"));
    click(tab_control(*view, "Home", "Title"));
    EXPECT_EQ(ranges(), R({{"fmt_bold", "1.0", "2.0"}, {"heading_1", "1.0", "2.0"},
                           {"line_spacing_1_5", "1.0", "2.0"}}));

    click(tab_control(*view, "View", "Toggle Ruler"));
    EXPECT_FALSE(view->ruler_visible());
    EXPECT_FALSE(view->ruler()->isVisible());
    // A second click on Toggle Ruler shows the ruler again.
    click(tab_control(*view, "View", "Toggle Ruler"));
    EXPECT_TRUE(view->ruler()->isVisible());
    // Bottom moves the caret to the end and Top to offset 0.
    click(tab_control(*view, "View", "Bottom"));
    EXPECT_EQ(view->text_area()->textCursor().position(), text().size());
    click(tab_control(*view, "View", "Top"));
    EXPECT_EQ(view->text_area()->textCursor().position(), 0);
}

TEST_F(RibbonTest, LineSpacingMenu) {
    QMenu* menu = view->ribbon()->line_spacing_menu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    // Separators are listed as "-".
    for (QAction* action : menu->actions()) items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{"1.0", "1.15", "1.5", "2.0", "2.5", "3.0", "-", "Line Spacing Options...", "-",
                                  "Add Space Before Paragraph", "Add Space After Paragraph",
                                  "Remove Extra Paragraph Space"}));
    load("line");
    // Action 3 is "2.0". It sets the spacing on the loaded text and relabels the ribbon button.
    menu->actions()[3]->trigger();
    EXPECT_EQ(view->ribbon()->line_spacing_button()->text(), QStringLiteral("\u2195  2.0"));
    EXPECT_EQ(view->status_text(), "Line spacing set to 2.0");
    // The current choice is the marked one.
    emit menu->aboutToShow();
    QStringList marked;
    for (QAction* action : menu->actions()) {
        if (action->isChecked()) marked << action->text();
    }
    EXPECT_EQ(marked, QStringList{"2.0"});
}

TEST_F(RibbonTest, FileMenuItemsAndAltF) {
    QStringList items;
    for (QAction* action : view->ribbon()->file_menu()->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    // The shortcut labels are padded into the item texts themselves.
    EXPECT_EQ(items, (QStringList{"New document        Ctrl+N", "Open...                 Ctrl+O", "-",
                                  "Save                    Ctrl+S", "Save As...", "Export PDF...", "-", "Print...",
                                  "-", "Close document"}));
    // "Close document" starts a new one.
    load("kept");
    // The last item, Close document, leaves a new, empty document.
    view->ribbon()->file_menu()->actions().last()->trigger();
    EXPECT_EQ(text(), "");
    // Item 1 is Open..., which makes one open request.
    view->ribbon()->file_menu()->actions()[1]->trigger();
    EXPECT_EQ(dialogs_.open_requests.size(), 1u);

    // Alt+F needs an active window with the focus in the text.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->text_area()->setFocus();
    QTest::keyClick(view->text_area(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(view->ribbon()->file_menu()->isVisible());
    view->ribbon()->file_menu()->close();
}

TEST_F(RibbonTest, ZoomFollowsTheBaseFontTable) {
    // Pairs of zoom percent and base point size. 10 and 400 are outside the range and act as 50
    // and 200, giving 6 and 22.
    const std::vector<std::pair<int, int>> table = {
        {50, 6},   {60, 7},   {70, 8},   {75, 8},   {80, 9},   {90, 10},  {100, 11}, {110, 12}, {115, 13}, {120, 13},
        {125, 14}, {130, 14}, {140, 15}, {150, 16}, {160, 18}, {170, 19}, {180, 20}, {190, 21}, {200, 22},
        {10, 6},   {400, 22}};
    for (const auto& [zoom, points] : table) {
        SCOPED_TRACE(zoom);
        view->set_zoom(zoom);
        // Zoom is clamped to 50..200, and the label and status show the clamped value.
        const int clamped = std::clamp(zoom, 50, 200);
        EXPECT_EQ(view->zoom(), clamped);
        EXPECT_EQ(view->zoom_label()->text(), QStringLiteral("%1%").arg(clamped));
        EXPECT_EQ(view->status_text(), QStringLiteral("Zoom %1%").arg(clamped));
        // The base font changes only after the event loop has run.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->document()->defaultFont().pointSize(), points);
    }
    // "+" at 200 and "−" at 50 stay put.
    QPushButton* zoom_in = nullptr;
    QPushButton* zoom_out = nullptr;
    // The zoom buttons are found by accessible name, since their texts are only symbols.
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        if (button->accessibleName() == u"Zoom in") zoom_in = button;
        if (button->accessibleName() == u"Zoom out") zoom_out = button;
    }
    ASSERT_TRUE(zoom_in && zoom_out);
    EXPECT_EQ(zoom_in->text(), "+");
    EXPECT_EQ(zoom_out->text(), QStringLiteral("\u2212"));
    view->set_zoom(190);
    click(zoom_in);
    // Zoom moves in steps of 10: 190 goes to 200, then stays at 200.
    click(zoom_in);
    EXPECT_EQ(view->zoom_label()->text(), "200%");
    view->set_zoom(60);
    click(zoom_out);
    click(zoom_out);
    EXPECT_EQ(view->zoom_label()->text(), "50%");
    // From 50, one step up gives 60.
    click(zoom_in);
    EXPECT_EQ(view->zoom(), 60);
}

TEST_F(RibbonTest, ZoomChangesOnlyTheBaseFontAndTakesTheFamilyChoice) {
    // Only the first character is bold.
    load("ab", R({{"fmt_bold", "1.0", "1.1"}}));
    view->set_zoom(125);
    QCoreApplication::processEvents();
    // At 125% the plain character follows the base font to 14 points, while the bold one stays at
    // 11. Its own format therefore carries a size that zoom leaves alone.
    EXPECT_EQ(font_at(*view, 1).pointSize(), 14);
    EXPECT_EQ(font_at(*view, 0).pointSize(), 11);
    EXPECT_TRUE(font_at(*view, 0).bold());

    // A family chosen in the box becomes the base font at the next zoom.
    QComboBox* family = view->ribbon()->family_box();
    ASSERT_NE(family, nullptr);
    ASSERT_GT(family->count(), 1);
    const int index = family->count() - 1;
    const QString chosen = family->itemText(index);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to act like a pick.
    family->setCurrentIndex(index);
    emit family->activated(index);
    EXPECT_EQ(view->font_family_choice(), chosen);
    // The chosen family becomes the base font at the next zoom change and reaches untagged text.
    view->set_zoom(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->document()->defaultFont().family(), chosen);
    EXPECT_EQ(font_at(*view, 1).family(), chosen);
}

TEST_F(RibbonTest, ZoomChangesInOneTurnAreAppliedOnce) {
    FontChanges changes;
    view->text_area()->installEventFilter(&changes);
    // Five zoom changes happen within one turn of the event loop.
    for (int zoom : {110, 120, 130, 140, 150}) view->set_zoom(zoom);
    // The label and status follow at once; the font in the same turn of the loop.
    EXPECT_EQ(view->zoom_label()->text(), "150%");
    EXPECT_EQ(view->status_text(), "Zoom 150%");
    // The font is still 11 points, the size for 100%.
    EXPECT_EQ(view->document()->defaultFont().pointSize(), 11);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->document()->defaultFont().pointSize(), 16);
    // Once the loop runs, the last value, 150%, gives 16 points in one font change.
    EXPECT_EQ(changes.count, 1);
    view->text_area()->removeEventFilter(&changes);
}

TEST_F(RibbonTest, TheLiveSpellBoxFollowsTheSettingsPageSwitch) {
    view->show_ribbon_tab(QStringLiteral("Review"));
    QCheckBox* box = view->ribbon()->live_spell_box();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isChecked());
    // What the settings page does when its switch is saved off.
    settings_.live_spellcheck = false;
    view->toggle_live_spellcheck();
    EXPECT_FALSE(view->live_spellcheck());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(view->status_text(), "Live spell check off");
}

TEST_F(RibbonTest, StoredZoomAppliesWithoutAStatus) {
    settings_.default_zoom = 150;
    ModuleViewInputs inputs;
    inputs.settings = &settings_;
    // The stored default zoom is applied when the frame is built.
    WriterFrame zoomed(std::move(inputs), nullptr);
    EXPECT_EQ(zoomed.zoom(), 150);
    EXPECT_EQ(zoomed.zoom_label()->text(), "150%");
    EXPECT_EQ(zoomed.document()->defaultFont().pointSize(), 16);
    // Building the frame does not announce the zoom in the status.
    EXPECT_FALSE(zoomed.status_text().startsWith("Zoom"));
    // A stored 900 is clamped to 200.
    settings_.default_zoom = 900;
    ModuleViewInputs clamped;
    clamped.settings = &settings_;
    EXPECT_EQ(WriterFrame(std::move(clamped), nullptr).zoom_label()->text(), "200%");
}

TEST_F(RibbonTest, CtrlWheelZoomsOneStepPerNotch) {
    struct Case {
        const char* name;
        std::vector<int> deltas;
        Qt::KeyboardModifiers modifiers;
        int zoom;
    };
    // One notch is 120: two 60s add up to one step of 10, one 60 alone does nothing, and 360 makes
    // three steps to 130. In "back and forth" the leftover 60 does not offset the -120, which
    // still steps down to 90. Without Ctrl there is no zoom.
    for (const Case& row : std::vector<Case>{{"one notch away", {120}, Qt::ControlModifier, 110},
                                             {"one notch toward", {-120}, Qt::ControlModifier, 90},
                                             {"two halves make a notch", {60, 60}, Qt::ControlModifier, 110},
                                             {"a half is not a notch", {60}, Qt::ControlModifier, 100},
                                             {"a big turn", {360}, Qt::ControlModifier, 130},
                                             {"back and forth", {60, -120}, Qt::ControlModifier, 90},
                                             {"without Ctrl", {120}, Qt::NoModifier, 100}}) {
        SCOPED_TRACE(row.name);
        // A view of its own: nothing left over from the last case's turns.
        WriterFrame fresh({}, nullptr);
        // Wheel events are sent to the text area's viewport.
        for (int delta : row.deltas) wheel(fresh.text_area()->viewport(), delta, row.modifiers);
        EXPECT_EQ(fresh.zoom(), row.zoom);
    }
}

TEST_F(RibbonTest, FocusModeAndF11) {
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // F11 does nothing before focus mode was first entered.
    QTest::keyClick(view->text_area(), Qt::Key_F11);
    EXPECT_FALSE(view->focus_mode());

    // The ruler is hidden first to check that leaving focus mode restores the state from before.
    view->toggle_ruler();
    click(tab_control(*view, "View", "Focus Mode"));
    EXPECT_TRUE(view->focus_mode());
    EXPECT_FALSE(view->ribbon()->isVisible());
    EXPECT_FALSE(view->ruler()->isVisible());
    EXPECT_EQ(view->status_text(),
              QStringLiteral("Focus mode \u2014 press View > Focus Mode after restoring the ribbon with F11"));
    // F11 leaves focus mode and brings the ribbon back.
    QTest::keyClick(view->text_area(), Qt::Key_F11);
    EXPECT_FALSE(view->focus_mode());
    EXPECT_TRUE(view->ribbon()->isVisible());
    EXPECT_FALSE(view->ruler()->isVisible());  // hidden before, hidden after
    EXPECT_EQ(view->status_text(), "Focus mode closed");

    // Entering again binds nothing more: one F11, and it still fires.
    view->toggle_ruler();
    view->toggle_focus_mode();
    view->toggle_focus_mode();
    view->toggle_focus_mode();
    int bound = 0;
    // Only one F11 shortcut exists in the window, however often focus mode was entered.
    for (QShortcut* shortcut : view->window()->findChildren<QShortcut*>()) {
        bound += shortcut->key() == QKeySequence(Qt::Key_F11) ? 1 : 0;
    }
    EXPECT_EQ(bound, 1);
    // F11 leaves focus mode with the ruler shown as it was on entry, and a second F11 enters
    // again.
    QTest::keyClick(view->text_area(), Qt::Key_F11);
    EXPECT_FALSE(view->focus_mode());
    EXPECT_TRUE(view->ruler()->isVisible());
    QTest::keyClick(view->text_area(), Qt::Key_F11);
    EXPECT_TRUE(view->focus_mode());
}

TEST_F(RibbonTest, PageMargins) {
    // A margin below 20 is raised to 20, although the status reports the requested value.
    for (const auto& [requested, applied] : std::vector<std::pair<int, int>>{{42, 42}, {5, 20}, {72, 72}}) {
        view->set_page_margins(requested);
        EXPECT_EQ(view->status_text(), QStringLiteral("Page margins set to %1px").arg(requested));
        EXPECT_EQ(view->page_margins(), applied);
        // The text viewport is inset by the margin on the left and right, while its top stays at
        // 60.
        const QRect viewport = view->text_area()->viewport()->geometry();
        EXPECT_EQ(viewport.left(), applied);
        EXPECT_EQ(view->text_area()->width() - viewport.right() - 1, applied);
        EXPECT_EQ(viewport.top(), 60);
    }
}

TEST_F(RibbonTest, InformationDialogsAndTheDataFolder) {
    struct Case {
        const char* tab;
        const char* button;
        const char* title;
        const char* text;
    };
    // "a b\nc" has 3 words, 5 characters and 2 lines.
    load("a b\nc");
    for (const Case& row : std::vector<Case>{
             {"Review", "Word Count", "Word Count", "Words: 3\nCharacters: 5\nParagraph lines: 2"},
             {"Help", "Keyboard Shortcuts", "Writer Shortcuts",
              "Ctrl+N  New\nCtrl+O  Open\nCtrl+S  Save\nCtrl+F  Find\nCtrl+B  Bold\nCtrl+I  Italic\nCtrl+U  "
              "Underline\nCtrl+mouse wheel  Zoom"},
             {"Help", "About Writer", "About Kestrova Writer",
              "Kestrova Writer 0.8.0\n\nClean grouped ribbon, offline spell checking with personal dictionary, "
              "paragraph spacing, recovery, DOCX workflows, and PDF export."}}) {
        SCOPED_TRACE(row.button);
        messages.clear();
        click(tab_control(*view, row.tab, row.button));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Information);
        EXPECT_EQ(messages[0].title, row.title);
        EXPECT_EQ(messages[0].text, QString::fromUtf8(row.text));
    }
    // Counts with thousands separators.
    load(std::string(1234, 'x') + "\n" + std::string(999, '\n'));
    EXPECT_EQ(view->word_count_text(), "Words: 1\nCharacters: 2,234\nParagraph lines: 1,001");

    // The opener records what is asked to be opened.
    kestrova::test::RecordingOpener opener;
    // The profile folder is removed first, so the click has to create it.
    fs::remove_all(root_ / "profile");
    click(tab_control(*view, "Help", "Data Folder"));
    EXPECT_TRUE(fs::is_directory(root_ / "profile"));
    // The folder is opened by its path with a "folder:" prefix.
    EXPECT_EQ(opener.opened, std::vector<std::string>{"folder:" + (root_ / "profile").string()});
}

TEST_F(RibbonTest, FontChoicesSurviveTabSwitchesAndTheListIsReadOnce) {
    QComboBox* size = view->ribbon()->size_box();
    ASSERT_NE(size, nullptr);
    size->lineEdit()->selectAll();
    // The size box is editable; "13" replaces its text.
    QTest::keyClicks(size->lineEdit(), "13");
    QComboBox* family = view->ribbon()->family_box();
    family->setCurrentIndex(0);
    // activated is emitted by hand, as a user's pick would emit it.
    emit family->activated(0);
    const QString chosen = family->itemText(0);
    // Home is rebuilt twice here, and each rebuild must show the choices again.
    for (const char* tab : {"Insert", "Home", "View", "Home"}) view->show_ribbon_tab(tab);
    EXPECT_EQ(view->ribbon()->family_box()->currentText(), chosen);
    EXPECT_EQ(view->ribbon()->size_box()->currentText(), "13");
    // The font family list is read only once despite the rebuilds.
    EXPECT_EQ(view->ribbon()->font_family_reads(), 1);
    QStringList sizes;
    for (int i = 0; i < view->ribbon()->size_box()->count(); ++i) sizes << view->ribbon()->size_box()->itemText(i);
    EXPECT_EQ(sizes, (QStringList{"8", "9", "10", "11", "12", "14", "16", "18", "20", "24", "28", "32", "36", "48",
                                  "60", "72"}));
    QStringList sorted = view->ribbon()->font_families();
    sorted.removeDuplicates();
    // Removing duplicates from a copy leaves its size unchanged, so the family list has no
    // duplicates.
    EXPECT_EQ(sorted.size(), view->ribbon()->font_families().size());

    // Enter in the size box applies a size that is not listed.
    load("word");
    caret(0);
    size = view->ribbon()->size_box();
    size->lineEdit()->selectAll();
    QTest::keyClicks(size->lineEdit(), "13");
    // Return applies 13 even though it is not listed. At caret 0 on the one-line "word" that
    // covers 1.0..1.4.
    QTest::keyClick(size->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(ranges(), R({{"size_13", "1.0", "1.4"}}));
}

TEST_F(RibbonTest, DocumentStartAndEndMoveTheCaretQuietly) {
    std::string lines;
    // 300 lines give the text area room to scroll.
    for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + "\n";
    load(lines);
    QCoreApplication::processEvents();
    QScrollBar* bar = view->text_area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The view is scrolled to the middle, and this value must survive both jumps.
    bar->setValue(bar->maximum() / 2);
    const int before = bar->value();
    view->show_ribbon_tab("Insert");
    QPushButton* end = view->ribbon()->button("Document End");
    // The button holds the focus, and the jump must not move it into the text.
    end->setFocus();
    click(end);
    EXPECT_EQ(view->text_area()->textCursor().position(), text().size());
    EXPECT_EQ(bar->value(), before);
    EXPECT_FALSE(view->text_area()->hasFocus());
    click(view->ribbon()->button("Document Start"));
    EXPECT_EQ(view->text_area()->textCursor().position(), 0);
    EXPECT_EQ(bar->value(), before);
    // The canvas's scroll bar is the text area's.
    auto* outer = view->findChild<QScrollBar*>("WriterScrollBar");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->maximum(), bar->maximum());
    EXPECT_EQ(outer->value(), before);
    // Moving the outer bar moves the text area's bar too.
    outer->setValue(10);
    EXPECT_EQ(bar->value(), 10);
}

TEST_F(RibbonTest, ClickingTheRibbonLeavesTheKeyboardInTheText) {
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    load("ab");
    caret(2);
    // The caret sits at the end of "ab" with the focus in the text.
    view->text_area()->setFocus();
    // A tab, a command button and the check box: after the clicks, typing
    // goes on in the text.
    click(view->ribbon()->tab_button(QStringLiteral("Insert")));
    click(tab_control(*view, QStringLiteral("Home"), QStringLiteral("B")));
    view->show_ribbon_tab(QStringLiteral("Review"));
    auto* live = view->ribbon()->groups()->findChild<QCheckBox*>();
    ASSERT_NE(live, nullptr);
    // The Review tab has one check box, the live spell box.
    QTest::mouseClick(live, Qt::LeftButton);
    // None of the three clicks took the focus from the text.
    EXPECT_EQ(QApplication::focusWidget(), view->text_area());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
    EXPECT_EQ(text(), "abcd");
    // Tab still reaches the controls.
    for (QWidget* control : {static_cast<QWidget*>(view->ribbon()->tab_button(QStringLiteral("Home"))),
                             static_cast<QWidget*>(live)}) {
        // TabFocus lets Tab reach these controls while mouse clicks do not take the focus.
        EXPECT_EQ(control->focusPolicy(), Qt::TabFocus);
    }
}

TEST_F(RibbonTest, ShortcutsWorkWithAndWithoutCapsLock) {
    struct Case {
        char key;  // an upper-case letter is what Caps Lock gives
        const char* effect;
    };
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Each shortcut is tried with the lower-case letter and the upper-case one that Caps Lock
    // gives.
    for (const Case& row : std::vector<Case>{{'b', "fmt_bold"}, {'B', "fmt_bold"},           {'i', "fmt_italic"},
                                             {'I', "fmt_italic"}, {'u', "fmt_underline"}, {'U', "fmt_underline"},
                                             {'s', "save"},     {'S', "save"},             {'o', "open"},
                                             {'O', "open"},     {'n', "new"},              {'N', "new"},
                                             {'f', "find"},     {'F', "find"}}) {
        SCOPED_TRACE(std::string(1, row.key));
        load("text");
        caret(0);
        dialogs_.open_requests.clear();
        dialogs_.save_requests.clear();
        view->text_area()->setFocus();
        QTest::keyClick(view->text_area(), row.key, Qt::ControlModifier);
        const std::string effect = row.effect;
        if (effect.rfind("fmt_", 0) == 0) {
            // At caret 0 on the one-line "text", the format covers 1.0..1.4.
            EXPECT_EQ(ranges(), R({{row.effect, "1.0", "1.4"}}));
        } else if (effect == "save") {
            EXPECT_EQ(dialogs_.save_requests.size(), 1u);
        } else if (effect == "open") {
            EXPECT_EQ(dialogs_.open_requests.size(), 1u);
        } else if (effect == "new") {
            // New leaves an empty document.
            EXPECT_EQ(text(), "");
        } else {
            ASSERT_NE(view->find_window(), nullptr);
            EXPECT_TRUE(view->find_window()->isVisible());
            view->find_window()->close();
        }
        // The key's own handling stopped: nothing was typed.
        if (effect != "new") EXPECT_EQ(text(), "text");
    }
}

TEST_F(RibbonTest, TabMovesThroughTheRibbonInReadingOrder) {
    for (const QString& tab : {QStringLiteral("Insert"), QStringLiteral("Home")}) {
        SCOPED_TRACE(tab.toStdString());
        view->show_ribbon_tab(tab);
        QStringList order;
        QWidget* at = view->ribbon()->file_button();
        // The walk follows the focus chain from the File button to the text area; the 200-step cap
        // guards against a chain that never reaches it.
        for (int step = 0; step < 200 && at != view->text_area(); ++step) {
            // Only widgets that Tab can land on are collected: those with tab focus, visible in
            // the frame and with no focus proxy.
            if (at->focusPolicy() & Qt::TabFocus && at->isVisibleTo(view.get()) && !at->focusProxy()) {
                if (auto* button = qobject_cast<QPushButton*>(at)) order << button->text();
            }
            at = at->nextInFocusChain();
        }
        ASSERT_EQ(at, view->text_area());
        // The File button comes first, then the tab buttons, then the group buttons in their
        // listed order.
        QStringList expected = {"File", "Home", "Insert", "Layout", "Review", "View", "Help"};
        expected += buttons_of(*view);
        EXPECT_EQ(order, expected);
    }
}

TEST_F(RibbonTest, TheRulerIsDrawnOnce) {
    // drawing is the ruler's ready-made pixmap, at least 1200 wide.
    const QImage drawing = view->ruler()->drawing().toImage();
    EXPECT_GE(drawing.width(), 1200);
    struct Case {
        int x, y;
        QRgb color;
    };
    // Inch marks fall every 70 pixels from x 38, so inch 18 is at 38 + 1260 = 1298, and a half
    // inch lies 35 further on, at 73 and 143. Inch marks start at row 8 and half-inch marks at row
    // 19; the row above each shows the background.
    for (const Case& row : std::vector<Case>{{38, 8, 0x706b62},         // inch 0
                                             {38 + 70 * 18, 27, 0x706b62},  // inch 18
                                             {38, 7, 0xe8e4d9},          // above the inch mark
                                             {73, 19, 0x8c877e},         // the half inch, 9 long
                                             {73, 18, 0xe8e4d9},
                                             {143, 19, 0x8c877e},        // the half of inch 1
                                             {143, 18, 0xe8e4d9},
                                             {110, 9, 0x385b91},         // the first-line triangle
                                             {800, 19, 0x385b91}}) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        EXPECT_EQ(drawing.pixel(row.x, row.y) & 0xffffff, row.color);
    }
    // cacheKey changes only when the pixmap is replaced. An unchanged key after resizing and
    // zooming means the ruler was not redrawn.
    const qint64 key = view->ruler()->drawing().cacheKey();
    view->resize(1400, 800);
    view->set_zoom(150);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->ruler()->drawing().cacheKey(), key);
}

// The Writer's fixed colours come from the suite's one style sheet, by role.
TEST_F(RibbonTest, TheLookComesFromTheSuiteStyleSheet) {
    // The suite's style sheet is applied to the whole application and cleared at the end, so later
    // tests see none.
    qApp->setStyleSheet(suite_style_sheet());
    view->resize(1400, 800);
    QCoreApplication::processEvents();
    const QImage shot = view->grab().toImage();
    QPushButton* home = view->ribbon()->tab_button("Home");
    // Sample points sit a few pixels inside each widget, away from borders.
    const QPoint home_corner = home->mapTo(view.get(), QPoint(3, 3));
    const QPoint page_corner = view->page()->mapTo(view.get(), QPoint(6, 6));
    const QPoint canvas_corner = view->canvas()->mapTo(view.get(), QPoint(4, 4));
    struct Case {
        const char* what;
        QPoint at;
        QRgb color;
    };
    // The tab strip spans rows 0..45, the body 45..195 (45 + 75 is its middle), the ruler starts
    // at 195, and the status bar sits at the bottom of the 800-pixel window.
    for (const Case& row : std::vector<Case>{{"tab strip", {1390, 20}, 0x111827},
                                             {"shown tab", home_corner, 0x1a263a},
                                             {"ribbon body", {1390, 45 + 75}, 0x172033},
                                             {"ruler", {1390, 195 + 4}, 0xe8e4d9},
                                             {"canvas", canvas_corner, 0x263044},
                                             {"page", page_corner, 0xfdfcf8},
                                             {"status bar", {1300, 800 - 2}, 0x111827}}) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(shot.pixel(row.at) & 0xffffff, row.color) << std::hex << (shot.pixel(row.at) & 0xffffff);
    }
    qApp->setStyleSheet(QString());
}

TEST_F(RibbonTest, SpellingMenuAndDictionaryWindowTakeTheirLookFromTheSuiteStyleSheet) {
    qApp->setStyleSheet(suite_style_sheet());
    load("teh");
    // spelling_menu(1) is the menu for offset 1 inside "teh". The test owns and deletes the
    // returned menu.
    std::unique_ptr<QMenu> menu(view->spelling_menu(1));
    QWidget* window = view->manage_personal_dictionary();
    ASSERT_NE(window, nullptr);
    window->show();
    QCoreApplication::processEvents();
    std::vector<QWidget*> all{menu.get(), window};
    for (QWidget* child : window->findChildren<QWidget*>()) all.push_back(child);
    // No widget carries a style sheet of its own, so their look can only come from the
    // application's.
    for (QWidget* widget : all) EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->metaObject()->className();
    const QImage shot = window->grab().toImage();
    auto* list = window->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    // The sample point lies near the bottom of the list, inside it.
    const QPoint inside_list = list->mapTo(window, QPoint(list->width() / 2, list->height() - 4));
    // The window's corner and the list inside it have different colours from the suite sheet.
    EXPECT_EQ(shot.pixel(3, 3) & 0xffffff, 0x172033u);
    EXPECT_EQ(shot.pixel(inside_list) & 0xffffff, 0x101827u);
    window->close();
    qApp->setStyleSheet(QString());
}

// Typing far past the first screenful at the largest zoom in the smallest
// window: the page stays inside the canvas and the text scrolls within it,
// so the caret and the end of a long line stay in sight.
TEST_F(RibbonTest, CaretAndLineEndsStayInsideTheCanvas) {
    // A mid-sized window and a smaller one are both checked.
    for (const QSize size : {QSize(1180, 720), QSize(984, 690)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        load("");
        view->set_zoom(200);
        QCoreApplication::processEvents();
        view->text_area()->setFocus();
        // Two hundred typed lines push the caret well past the first screenful before a long last
        // line is typed.
        for (int i = 0; i < 200; ++i) {
            QTest::keyClicks(view->text_area(), QStringLiteral("line %1").arg(i));
            QTest::keyClick(view->text_area(), Qt::Key_Return);
        }
        QTest::keyClicks(view->text_area(), QString(40, u'w') + " " + QString(30, u'e') + " end");
        QCoreApplication::processEvents();

        QWidget* canvas = view->canvas();
        const QRect visible = canvas->rect();
        const QRect page = view->page()->geometry();
        // The page stays within the canvas's own rectangle.
        EXPECT_TRUE(visible.contains(page)) << page.x() << "," << page.y() << " " << page.width() << "x"
                                            << page.height();
        QWidget* viewport = view->text_area()->viewport();
        const QRect shown(viewport->mapTo(canvas, QPoint(0, 0)), viewport->size());
        // The shown part of the text, mapped onto the canvas, stays inside it too.
        EXPECT_TRUE(visible.contains(shown));
        const QRect caret = view->text_area()->cursorRect();
        const QRect caret_on_canvas(viewport->mapTo(canvas, caret.topLeft()), caret.size());
        // The caret, mapped onto the canvas, lies within the shown part of the text.
        EXPECT_TRUE(shown.contains(caret_on_canvas)) << caret_on_canvas.x() << "," << caret_on_canvas.y();
        // The long line wraps inside the page: its last character is the caret's.
        QTextCursor last(view->document());
        last.movePosition(QTextCursor::End);
        // The caret sits at the end of the document, so the end of the long line is what is in
        // sight.
        EXPECT_EQ(view->text_area()->textCursor().position(), last.position());
        // At 200% the base font is 22 points, matching the zoom table.
        EXPECT_EQ(view->document()->defaultFont().pointSize(), 22);
    }
}

}  // namespace
}  // namespace kestrova::writer::view_test
