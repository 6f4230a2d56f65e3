/*
 * Builds the word processor's ribbon: a strip with a File button and one checkable button per tab
 * name, above a fixed-height body. show_tab tears down the body's groups and rebuilds them for the
 * named tab. Commands from buttons and menu items call the owning WriterFrame through run, which
 * passes them to guarded with the window title. add_group makes a titled, fixed-size frame with an
 * inner grid, which grid_of finds again by object name. make_button and add_rows fill that grid,
 * sizing buttons in widths of '0' and capping them to the group's column share. Each built control
 * is added to controls_ so that chain_focus can order keyboard focus as strip, then body, then
 * text. The body stays empty until show_tab is first called.
 */
#include "writer/view/writer_ribbon.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"
#include "ui/widgets.h"
#include "writer/model/text_model.h"
#include "writer/view/writer_frame.h"
#include "writer/view/writer_text_area.h"

namespace kestrova::writer {

namespace {

// Passed to guarded with every command that run executes.
const QString TITLE = QStringLiteral("Kestrova Writer");
constexpr int GROUP_GAP = 7;         // from the left neighbour, and from the body's top and bottom
constexpr int SEPARATOR_INSET = 14;  // the separator leaves this much at top and bottom
constexpr int GROUP_PADDING = 6;     // inside a group, left and right
// Spacing between the cells of each group's grid and between the two boxes of the Font row;
// add_rows and the Font and Styles caps subtract it once per gap between columns.
constexpr int CONTROL_GAP = 4;
constexpr int BUTTON_PADDING = 18;  // 9 pixels on either side of the characters
constexpr int STYLE_PADDING = 12;   // the style buttons' 6 on either side

// The sizes offered in the Font size box; a size typed outside this list is applied only through
// the Enter handler in build_home.
const QStringList SIZES = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "24", "28", "32", "36", "48", "60", "72"};
// Shared by the Home spacing menu, where all six are offered, and the Layout Spacing group, which
// takes only the first five.
const QStringList SPACINGS = {"1.0", "1.15", "1.5", "2.0", "2.5", "3.0"};

// Shrinks the button's font, down to 8 points, until its text fits `width`
// with `padding` beside it: widths set for a narrow face must not cut the
// captions of a wider one.
// Ribbon controls are reached with Tab, but a click leaves the keyboard in
// the text: clicking Bold or a tab and typing on must type into the document.
void leave_focus_in_text(QWidget* control) {
    // With TabFocus and not StrongFocus, a mouse press gives the control no focus, so the caret
    // stays in the text area.
    control->setFocusPolicy(Qt::TabFocus);
}

// Shrinks one point at a time and stops at 8 points even if the text still overflows. For example,
// with width 64 and padding 18, a caption 50 pixels wide shrinks until its advance is 46 or less.
void fit_text(QPushButton* button, int width, int padding) {
    QFont font = button->font();
    while (font.pointSize() > 8 && QFontMetrics(font).horizontalAdvance(button->text()) + padding > width) {
        font.setPointSize(font.pointSize() - 1);
    }
    // Set even when unchanged, so the caller's font choice stands if no shrinking was needed.
    button->setFont(font);
}

}  // namespace

// Function-local static: one list for the whole program, built on first use. Its order sets the
// order of the strip's buttons and of the Tab chain in chain_focus, and show_tab rejects any name
// not in it.
const QStringList& WriterRibbon::tab_names() {
    static const QStringList names = {"Home", "Insert", "Layout", "Review", "View", "Help"};
    return names;
}

// The frame is held by reference, so it must outlive the ribbon. The body is created empty here,
// and its groups appear only when show_tab runs.
WriterRibbon::WriterRibbon(WriterFrame& frame, QWidget* parent) : QFrame(parent), frame_(frame) {
    setObjectName(QStringLiteral("WriterRibbon"));
    setAccessibleName(QStringLiteral("Writer ribbon"));
    set_role(this, "writer-ribbon");
    // An ignored horizontal hint stops the ribbon's total control width from forcing the window's
    // minimum width; the height is pinned below to strip plus body.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The strip must be built first so it sits above the body in the vertical layout;
    // build_tab_strip adds itself through layout().
    build_tab_strip();
    body_ = new QFrame(this);
    body_->setObjectName(QStringLiteral("WriterRibbonBody"));
    body_->setAccessibleName(QStringLiteral("Ribbon body"));
    set_role(body_, "writer-ribbon-body");
    body_->setFixedHeight(BODY_HEIGHT);
    body_layout_ = new QHBoxLayout(body_);
    body_layout_->setContentsMargins(0, 0, 0, 0);
    body_layout_->setSpacing(0);
    layout->addWidget(body_);
    setFixedHeight(TAB_STRIP_HEIGHT + BODY_HEIGHT);
}

// ---- tab strip and File menu ---------------------------------------------------

void WriterRibbon::build_tab_strip() {
    // The strip's buttons live as long as the ribbon; only the body's groups are rebuilt on tab
    // changes.
    auto* strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("WriterTabStrip"));
    set_role(strip, "writer-tabs");
    strip->setFixedHeight(TAB_STRIP_HEIGHT);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(0);

    file_button_ = new QPushButton(QStringLiteral("File"), strip);
    set_role(file_button_, "writer-file");
    file_button_->setFlat(true);
    file_button_->setFont(suite_font(10, FontFace::Semibold));
    file_button_->setAccessibleName(QStringLiteral("File menu"));
    file_button_->setToolTip(QStringLiteral("File menu (Alt+F)"));
    file_button_->setCursor(Qt::PointingHandCursor);
    file_button_->setFixedHeight(TAB_STRIP_HEIGHT);
    leave_focus_in_text(file_button_);
    // Opens the menu as a popup below the button rather than running a command, so it does not go
    // through run.
    connect(file_button_, &QPushButton::clicked, this, [this] { open_file_menu(); });
    row->addWidget(file_button_);
    build_file_menu();

    // Each tab button is keyed by its name in tab_buttons_, which tab_button, show_tab and
    // chain_focus look up.
    for (const QString& name : tab_names()) {
        auto* tab = new QPushButton(name, strip);
        set_role(tab, "writer-tab");
        tab->setFlat(true);
        // A click toggles the button's own checked state, but show_tab later sets the checked
        // state of every tab from its name alone, so exactly one tab stays checked after a valid
        // switch.
        tab->setCheckable(true);
        tab->setFont(suite_font(10, FontFace::Semibold));
        tab->setAccessibleName(name + QStringLiteral(" tab"));
        tab->setToolTip(QStringLiteral("Show the %1 tab").arg(name));
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFixedHeight(TAB_STRIP_HEIGHT);
        leave_focus_in_text(tab);
        // The click goes to the frame's show_ribbon_tab, not straight to show_tab, and is wrapped
        // in run like every other command.
        connect(tab, &QPushButton::clicked, this, [this, name] { run([this, name] { frame_.show_ribbon_tab(name); }); });
        row->addWidget(tab);
        tab_buttons_[name] = tab;
    }
    row->addStretch(1);
    // layout() is the QVBoxLayout the constructor set before calling build_tab_strip, so the cast
    // holds only while that order is kept.
    static_cast<QVBoxLayout*>(layout())->addWidget(strip);
}

void WriterRibbon::build_file_menu() {
    file_menu_ = new QMenu(this);
    file_menu_->setObjectName(QStringLiteral("WriterFileMenu"));
    file_menu_->setAccessibleName(QStringLiteral("File menu"));
    set_role(file_menu_, "writer-menu");
    file_menu_->setFont(suite_font(10));
    WriterFrame* frame = &frame_;
    // The helper captures by reference, but it is only called within this function, so nothing it
    // captures outlives the call; each command is moved into the action's handler.
    const auto item = [&](const QString& text, std::function<void()> command) {
        QAction* action = file_menu_->addAction(text);
        connect(action, &QAction::triggered, this, [this, command = std::move(command)] { run(command); });
    };
    // The spaces in these captions line up the shortcut hints in a column within the menu's font.
    item(QStringLiteral("New document        Ctrl+N"), [frame] { frame->new_document(true); });
    item(QStringLiteral("Open...                 Ctrl+O"), [frame] { frame->open_document(); });
    file_menu_->addSeparator();
    item(QStringLiteral("Save                    Ctrl+S"), [frame] { frame->save(); });
    item(QStringLiteral("Save As..."), [frame] { frame->save_as(); });
    item(QStringLiteral("Export PDF..."), [frame] { frame->export_pdf(); });
    file_menu_->addSeparator();
    item(QStringLiteral("Print..."), [frame] { frame->print_document(); });
    file_menu_->addSeparator();
    item(QStringLiteral("Close document"), [frame] { frame->new_document(true); });
}

void WriterRibbon::open_file_menu() {
    // Maps the button's bottom-left corner to screen coordinates so the menu drops directly
    // beneath the File button.
    file_menu_->popup(file_button_->mapToGlobal(QPoint(0, file_button_->height())));
}

QPushButton* WriterRibbon::tab_button(const QString& name) const {
    const auto it = tab_buttons_.find(name);
    // Returns null for any name not in tab_names rather than inserting an entry, unlike
    // operator[].
    return it == tab_buttons_.end() ? nullptr : it->second;
}

void WriterRibbon::run(const std::function<void()>& command) {
    // The single route for every ribbon command, so all of them share one guarded call bearing the
    // window title.
    guarded(&frame_, TITLE, command);
}

// ---- the body --------------------------------------------------------------------

void WriterRibbon::show_tab(const QString& name) {
    // Unknown names leave the ribbon untouched, including the active tab and the checked button.
    if (!tab_names().contains(name)) return;
    active_ = name;
    for (const auto& [tab, button] : tab_buttons_) button->setChecked(tab == name);
    // Every control of the body goes; the named tab's groups come afresh.
    delete groups_;
    // Deleting the groups widget destroys every control parented under it, so the list is emptied
    // before it could be read with pointers to deleted widgets.
    controls_.clear();
    groups_ = new QWidget(body_);
    groups_->setObjectName(QStringLiteral("WriterRibbonGroups"));
    groups_layout_ = new QHBoxLayout(groups_);
    groups_layout_->setContentsMargins(0, 0, 0, 0);
    groups_layout_->setSpacing(0);
    // Any valid name not matched above falls through to Help, which the membership check at the
    // top makes the only remaining case.
    if (name == u"Home") build_home();
    else if (name == u"Insert") build_insert();
    else if (name == u"Layout") build_layout();
    else if (name == u"Review") build_review();
    else if (name == u"View") build_view();
    else build_help();
    // The trailing stretch keeps the groups packed to the left instead of spreading across the
    // body.
    groups_layout_->addStretch(1);
    body_layout_->addWidget(groups_);
    // An explicit show is needed because groups_ is created as a child of a body that may already
    // be visible.
    groups_->show();
    // Run after building, since the new controls are only now in controls_.
    chain_focus();
}

QPushButton* WriterRibbon::button(const QString& text) const {
    // Null before any tab has been shown.
    if (!groups_) return nullptr;
    for (QPushButton* candidate : groups_->findChildren<QPushButton*>()) {
        // Matches the exact caption, so a button whose font was shrunk still matches, but a
        // caption shared by two buttons returns whichever findChildren yields first.
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

void WriterRibbon::chain_focus() {
    // Tab moves through the strip, then the shown tab's controls in reading
    // order, then into the text: rebuilt controls would otherwise come last.
    QWidget* previous = file_button_;
    for (const QString& name : tab_names()) {
        // setTabOrder links pairs, so walking from the File button chains the tab buttons in
        // tab_names order.
        QWidget::setTabOrder(previous, tab_buttons_[name]);
        previous = tab_buttons_[name];
    }
    for (QWidget* control : controls_) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    // The link into the text is skipped while the frame has no text area.
    if (frame_.text_area()) QWidget::setTabOrder(previous, frame_.text_area());
}

QFrame* WriterRibbon::add_group(const QString& title, int width) {
    // The gap goes before each group, so the first group also sits GROUP_GAP pixels from the
    // body's left edge.
    groups_layout_->addSpacing(GROUP_GAP);
    auto* group = new QFrame(groups_);
    set_role(group, "writer-group");
    group->setAccessibleName(title + QStringLiteral(" group"));
    // The group fills the body less GROUP_GAP above and below; its width is fixed by the caller
    // and is the basis for every cap computed from group->width().
    group->setFixedSize(width, BODY_HEIGHT - 2 * GROUP_GAP);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(GROUP_PADDING, 2, GROUP_PADDING, 0);
    column->setSpacing(0);
    auto* controls = new QWidget(group);
    // grid_of finds the grid again by this object name, so it must stay unique among the group's
    // descendants.
    controls->setObjectName(QStringLiteral("controls"));
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(CONTROL_GAP);
    column->addWidget(controls);
    // The stretch pushes the title label to the bottom of the group, however few rows the grid
    // has.
    column->addStretch(1);
    QLabel* label = plain_label(group, title);
    set_role(label, "writer-group-title");
    label->setFont(suite_font(8));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    column->addWidget(label);
    groups_layout_->addWidget(group, 0, Qt::AlignVCenter);

    // Every group, the last included, is followed by a separator that is SEPARATOR_INSET shorter
    // at each end than the body.
    auto* separator = new QFrame(groups_);
    set_role(separator, "writer-separator");
    separator->setFixedSize(1, BODY_HEIGHT - 2 * SEPARATOR_INSET);
    groups_layout_->addWidget(separator, 0, Qt::AlignVCenter);
    return group;
}

QGridLayout* WriterRibbon::grid_of(QFrame* group) {
    // Precondition: group must come from add_group, since any other frame has no "controls" child
    // and the lookup result is dereferenced directly.
    return static_cast<QGridLayout*>(group->findChild<QWidget*>(QStringLiteral("controls"))->layout());
}

// A cap of zero or less means no cap. The button goes into controls_ for focus ordering, but the
// caller must place it in a layout.
QPushButton* WriterRibbon::make_button(QWidget* parent, const Button& entry, int cap) {
    auto* button = new QPushButton(entry.text, parent);
    set_role(button, "writer-button");
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(suite_font(10));
    leave_focus_in_text(button);
    // Empty accessible names and tooltips fall back to the caption, so short glyph captions set
    // explicit ones.
    button->setAccessibleName(entry.accessible.isEmpty() ? entry.text : entry.accessible);
    button->setToolTip(entry.tooltip.isEmpty() ? entry.text : entry.tooltip);
    if (entry.width > 0) {
        // Width is measured in advances of the digit zero. If '0' is 7 pixels and entry.width is
        // 13, then wanted is 7 × 13 + 18 = 109, which a cap of 94 cuts to 94.
        const int wanted =
            QFontMetrics(button->font()).horizontalAdvance(QLatin1Char('0')) * entry.width + BUTTON_PADDING;
        // A width in characters of a wider face than the one it was set for
        // must still leave the group's other controls in sight.
        button->setFixedWidth(cap > 0 ? std::min(wanted, cap) : wanted);
        // After capping, the caption may no longer fit, so the font is shrunk to the actual fixed
        // width.
        fit_text(button, button->width(), BUTTON_PADDING);
    } else if (cap > 0) {
        // Without a width in characters, the button keeps its natural width but may not grow past
        // the group's column share.
        button->setMaximumWidth(cap);
    }
    if (entry.command) {
        // The command is copied into the handler, so the Button entry need not outlive the call.
        connect(button, &QPushButton::clicked, this, [this, command = entry.command] { run(command); });
    }
    controls_ << button;
    return button;
}

void WriterRibbon::add_rows(QFrame* group, const QList<Button>& buttons, int per_row) {
    QGridLayout* grid = grid_of(group);
    // Example: Paragraph is 282 wide, so inner is 270, and with four per row the cap is (270 − 3 ×
    // 4) / 4 = 64.
    const int inner = group->width() - 2 * GROUP_PADDING;
    const int cap = (inner - CONTROL_GAP * (per_row - 1)) / per_row;
    // A fresh QGridLayout reports one row while empty, so rows start at 0 there and below the last
    // used row otherwise. In Layout's Spacing group, the second call therefore starts at row 1.
    const int first_row = grid->rowCount() == 1 && grid->count() == 0 ? 0 : grid->rowCount();
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* button = make_button(group, buttons[i], cap);
        // Buttons fill left to right, then wrap: with per_row 4, indices 0 to 3 go to the first
        // row and 4 to 7 to the next.
        grid->addWidget(button, first_row + i / per_row, i % per_row, Qt::AlignLeft);
    }
}

// ---- Home ------------------------------------------------------------------------

const QStringList& WriterRibbon::font_families() {
    // The list is read once per ribbon and reused by every rebuild of the Home tab;
    // font_family_reads_ counts the reads.
    if (!families_read_) {
        // Reading the families walks every font of the system: once per view.
        QStringList families = QFontDatabase::families();
        // Sorting first places exact duplicates next to each other; removeDuplicates drops only
        // exact matches, so names differing only in case both stay.
        families.sort(Qt::CaseInsensitive);
        families.removeDuplicates();
        families_ = families;
        families_read_ = true;
        ++font_family_reads_;
    }
    return families_;
}

void WriterRibbon::refresh_spacing_caption() {
    // Does nothing when no spacing button is held.
    if (spacing_button_) spacing_button_->setText(frame_.line_spacing_label());
}

void WriterRibbon::build_home() {
    WriterFrame* f = &frame_;

    QFrame* clipboard = add_group(QStringLiteral("Clipboard"), 152);
    {
        QGridLayout* grid = grid_of(clipboard);
        // The size and tooltip come from a Button aggregate whose fields run caption, command,
        // width in characters, tooltip, accessible name; an empty accessible name falls back to
        // the caption.
        QPushButton* paste = make_button(clipboard, {"Paste", [f] { f->paste_text(); }, 6, "Paste (Ctrl+V)", {}}, 0);
        paste->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // Paste spans two rows of column 0 and expands vertically to sit beside Cut above Copy.
        grid->addWidget(paste, 0, 0, 2, 1);
        grid->addWidget(make_button(clipboard, {"Cut", [f] { f->cut_text(); }, 5, "Cut (Ctrl+X)", {}}, 0), 0, 1);
        grid->addWidget(make_button(clipboard, {"Copy", [f] { f->copy_text(); }, 5, "Copy (Ctrl+C)", {}}, 0), 1, 1);
        QPushButton* painter =
            make_button(clipboard,
                        {"Format Painter", [f] { f->format_painter(); }, 13,
                         "Format Painter: pick up formatting, select the target, click again", {}},
                        clipboard->width() - 2 * GROUP_PADDING);
        grid->addWidget(painter, 2, 0, 1, 2);
    }

    QFrame* font = add_group(QStringLiteral("Font"), 270);
    {
        QGridLayout* grid = grid_of(font);
        auto* boxes = new QHBoxLayout;
        boxes->setSpacing(CONTROL_GAP);
        // Read-only family box: it shows the choice even when the system
        // lacks that face, and offers only the installed ones.
        auto* family = new QComboBox(font);
        set_role(family, "writer-combo");
        family->setEditable(true);
        // Editable but with a read-only line edit, so setEditText can show a family missing from
        // the list while the user can still only pick listed ones.
        family->lineEdit()->setReadOnly(true);
        family->setInsertPolicy(QComboBox::NoInsert);
        family->setFont(suite_font(9));
        family->addItems(font_families());
        // Shows the frame's stored choice, which need not be an installed family.
        family->setEditText(frame_.font_family_choice());
        family->setAccessibleName(QStringLiteral("Font family"));
        family->setToolTip(QStringLiteral("Font family"));
        const int digit = QFontMetrics(family->font()).horizontalAdvance(QLatin1Char('0'));
        // Sized in digit advances: about 18 characters plus 30 pixels for the drop-down arrow and
        // frame.
        family->setFixedWidth(digit * 18 + 30);
        connect(family, &QComboBox::activated, this, [this, family](int index) {
            run([this, family, index] {
                frame_.set_font_family_choice(family->itemText(index));
                // The box is reset from the frame, so it shows whatever name the frame kept after
                // setting it.
                family->setEditText(frame_.font_family_choice());
                frame_.apply_font_family();
            });
            // Back to typing once a face is chosen.
            frame_.text_area()->setFocus(Qt::OtherFocusReason);
        });
        boxes->addWidget(family);
        controls_ << family;
        family_box_ = family;

        auto* size = new QComboBox(font);
        set_role(size, "writer-combo");
        size->setEditable(true);
        // NoInsert keeps typed sizes out of the list, so findText below tells typed sizes from
        // listed ones.
        size->setInsertPolicy(QComboBox::NoInsert);
        size->setFont(suite_font(9));
        size->addItems(SIZES);
        size->setEditText(frame_.font_size_choice());
        size->setAccessibleName(QStringLiteral("Font size"));
        size->setToolTip(QStringLiteral("Font size (choose, or type and press Enter)"));
        size->setFixedWidth(digit * 5 + 30);
        const auto apply_size = [this, size] {
            run([this, size] {
                frame_.apply_font_size();
                // The edit text is reset from the frame, so it shows whatever size the frame kept.
                size->setEditText(frame_.font_size_choice());
            });
            frame_.text_area()->setFocus(Qt::OtherFocusReason);
        };
        connect(size->lineEdit(), &QLineEdit::textEdited, this,
                [this](const QString& text) { frame_.set_font_size_choice(text); });
        connect(size, &QComboBox::activated, this, [this, size, apply_size](int index) {
            // A list pick overrides anything typed so far before applying.
            frame_.set_font_size_choice(size->itemText(index));
            apply_size();
        });
        // Enter on a listed size already came through activated.
        connect(size->lineEdit(), &QLineEdit::returnPressed, this, [this, size, apply_size] {
            frame_.set_font_size_choice(size->currentText());
            // Applies only text not found exactly in the list, so a listed size is not applied
            // twice.
            if (size->findText(size->currentText()) < 0) apply_size();
        });
        boxes->addWidget(size);
        controls_ << size;
        size_box_ = size;
        boxes->addStretch(1);
        // The two boxes span all six columns of row 0, above the six format buttons.
        grid->addLayout(boxes, 0, 0, 1, 6);

        // Each call builds a command bound to one tag name; the names are string literals, so the
        // pointers stay valid.
        const auto tag = [f](const char* name) { return [f, name] { f->toggle_tag(QString::fromLatin1(name)); }; };
        const QList<Button> row = {
            {"B", tag("fmt_bold"), 0, "Bold (Ctrl+B)", "Bold"},
            {"I", tag("fmt_italic"), 0, "Italic (Ctrl+I)", "Italic"},
            {"U", tag("fmt_underline"), 0, "Underline (Ctrl+U)", "Underline"},
            {QStringLiteral("S\u0336"), tag("fmt_strike"), 0, "Strikethrough", "Strikethrough"},
            {QStringLiteral("x\u2082"), tag("fmt_subscript"), 0, "Subscript", "Subscript"},
            {QStringLiteral("x\u00b2"), tag("fmt_superscript"), 0, "Superscript", "Superscript"},
            {"A Color", [f] { f->choose_color(); }, 0, "Text colour", {}},
            {"Highlight", [f] { f->choose_highlight(); }, 0, "Highlight colour", {}},
        };
        // The six glyph buttons share the inner width: (270 − 12 − 20) / 6 = 39 pixels each, in
        // integer division.
        const int cap = (font->width() - 2 * GROUP_PADDING - 5 * CONTROL_GAP) / 6;
        for (int i = 0; i < row.size(); ++i) {
            // Only the first six are capped; the two colour buttons span three columns each and
            // keep their natural width.
            QPushButton* button = make_button(font, row[i], i < 6 ? cap : 0);
            // Index 1 is the italic button, given a serif italic face so its glyph looks italic.
            if (i == 1) {
                QFont italic(QStringLiteral("Georgia"));
                italic.setStyleHint(QFont::Serif);
                italic.setPointSize(12);
                italic.setItalic(true);
                button->setFont(italic);
            }
            if (i < 6) {
                grid->addWidget(button, 1, i);
            } else {
                // Colour goes to columns 0 to 2 and Highlight to columns 3 to 5 of row 2.
                grid->addWidget(button, 2, (i - 6) * 3, 1, 3);
            }
        }
    }

    QFrame* paragraph = add_group(QStringLiteral("Paragraph"), 282);
    {
        const auto align = [f](const char* name) { return [f, name] { f->apply_alignment(QString::fromLatin1(name)); }; };
        // Eight buttons at four per row fill rows 0 and 1, leaving row 2 for the spacing button.
        add_rows(paragraph,
                 {{QStringLiteral("\u2022 List"), [f] { f->toggle_bullets(); }, 0, "Bulleted list", "Bulleted list"},
                  {"1. List", [f] { f->toggle_numbers(); }, 0, "Numbered list", "Numbered list"},
                  {QStringLiteral("\u21e4"), [f] { f->decrease_indent(); }, 0, "Decrease indent", "Decrease indent"},
                  {QStringLiteral("\u21e5"), [f] { f->increase_indent(); }, 0, "Increase indent", "Increase indent"},
                  {"Left", align("align_left"), 0, "Align left", "Align left"},
                  {"Center", align("align_center"), 0, "Centre", "Align center"},
                  {"Right", align("align_right"), 0, "Align right", "Align right"},
                  {"Justify", align("align_justify"), 0, "Justify", "Justify"}},
                 4);
        // Its caption is the frame's current spacing label, refreshed by refresh_spacing_caption
        // after each menu command.
        auto* spacing = new QPushButton(frame_.line_spacing_label(), paragraph);
        set_role(spacing, "writer-menu-button");
        spacing->setFlat(true);
        spacing->setCursor(Qt::PointingHandCursor);
        spacing->setFont(suite_font(10));
        spacing->setAccessibleName(QStringLiteral("Line spacing"));
        spacing->setToolTip(QStringLiteral("Line and paragraph spacing"));
        auto* menu = new QMenu(spacing);
        set_role(menu, "writer-menu");
        menu->setFont(suite_font(10));
        menu->setAccessibleName(QStringLiteral("Line spacing menu"));
        // An exclusive group keeps at most one spacing value checked at a time.
        auto* choices = new QActionGroup(menu);
        choices->setExclusive(true);
        const auto item = [this, menu](const QString& text, std::function<void()> command) {
            QAction* action = menu->addAction(text);
            connect(action, &QAction::triggered, this, [this, command = std::move(command)] {
                run(command);
                // The caption is refreshed whether or not the command succeeded.
                refresh_spacing_caption();
            });
            return action;
        };
        for (const QString& value : SPACINGS) {
            QAction* action = item(value, [f, value] { f->apply_line_spacing(value); });
            action->setCheckable(true);
            choices->addAction(action);
        }
        // The current choice is marked each time the menu opens.
        connect(menu, &QMenu::aboutToShow, this, [this, choices] {
            // Compares each action's text with the frame's choice, so only choices spelled exactly
            // as in SPACINGS get a mark.
            for (QAction* action : choices->actions()) action->setChecked(action->text() == frame_.line_spacing_choice());
        });
        menu->addSeparator();
        item(QStringLiteral("Line Spacing Options..."), [f] { f->line_spacing_options(); });
        menu->addSeparator();
        item(QStringLiteral("Add Space Before Paragraph"), [f] { f->apply_paragraph_spacing(true); });
        item(QStringLiteral("Add Space After Paragraph"), [f] { f->apply_paragraph_spacing(false); });
        item(QStringLiteral("Remove Extra Paragraph Space"), [f] { f->remove_paragraph_spacing(); });
        // Clicking pops the menu below the button rather than applying a spacing directly.
        connect(spacing, &QPushButton::clicked, this, [spacing, menu] {
            menu->popup(spacing->mapToGlobal(QPoint(0, spacing->height())));
        });
        // Spans the four columns of row 2, under the eight paragraph buttons.
        grid_of(paragraph)->addWidget(spacing, 2, 0, 1, 4, Qt::AlignLeft);
        // Recorded for focus order, but it does not use leave_focus_in_text, so a click gives it
        // focus.
        controls_ << spacing;
        spacing_button_ = spacing;
        spacing_menu_ = menu;
    }

    QFrame* styles = add_group(QStringLiteral("Styles"), 238);
    {
        QGridLayout* grid = grid_of(styles);
        const auto style = [f](const char* tag) { return [f, tag] { f->apply_paragraph_style(QString::fromLatin1(tag)); }; };
        const QList<Button> buttons = {{"Normal", style("normal"), 0, "Paragraph style: Normal", {}},
                                       {"Heading 1", style("heading_1"), 0, "Paragraph style: Heading 1", {}},
                                       {"Heading 2", style("heading_2"), 0, "Paragraph style: Heading 2", {}},
                                       {"Heading 3", style("heading_3"), 0, "Paragraph style: Heading 3", {}},
                                       {"Title", style("heading_1"), 0, "Paragraph style: Title", {}}};
        for (int i = 0; i < buttons.size(); ++i) {
            QPushButton* button = make_button(styles, buttons[i], 0);
            set_role(button, i == 0 ? "writer-style-normal" : "writer-style");
            button->setFont(suite_font(10, i == 0 ? FontFace::Regular : FontFace::Bold));
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            // Fits each caption to a third of the inner width: (238 − 12 − 8) / 3 = 72 pixels,
            // with 12 of padding.
            fit_text(button, (styles->width() - 2 * GROUP_PADDING - 2 * CONTROL_GAP) / 3, STYLE_PADDING);
            // Three per row: Normal, Heading 1 and Heading 2 in row 0; Heading 3 and Title in row
            // 1.
            grid->addWidget(button, i / 3, i % 3);
        }
        // Three to a row, the columns of equal share.
        for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    }

    QFrame* editing = add_group(QStringLiteral("Editing"), 106);
    // One per row, so each button is capped to the inner width of 106 − 12 = 94 pixels.
    add_rows(editing,
             {{"Find", [f] { f->open_find(); }, 12, "Find (Ctrl+F)", {}},
              {"Replace", [f] { f->open_find(); }, 12, "Find and replace (Ctrl+F)", {}},
              {"Select All", [f] { f->select_all(); }, 12, "Select all (Ctrl+A)", {}}},
             1);
}

// ---- Insert, Layout, Review, View, Help ------------------------------------------------

void WriterRibbon::build_insert() {
    WriterFrame* f = &frame_;
    // Six buttons at three per row make two rows, each button capped to (378 − 8) / 3 = 123
    // pixels.
    add_rows(add_group(QStringLiteral("Text and symbols"), 390),
             {{"Date / Time", [f] { f->insert_datetime(); }, 13, "Insert the date and time", {}},
              {"Horizontal Rule", [f] { f->insert_rule(); }, 13, "Insert a horizontal rule", {}},
              {"Page Break", [f] { f->insert_page_break(); }, 13, "Insert a page break", {}},
              {"Symbol", [f] { f->insert_symbol(); }, 13, "Insert a symbol or special character", {}},
              {"Link", [f] { f->insert_link(); }, 13, "Insert a link as text", {}},
              {"Text Table", [f] { f->insert_text_table(); }, 13, "Insert a table drawn in text", {}}},
             3);
    add_rows(add_group(QStringLiteral("Media"), 230),
             {{"Image Reference", [f] { f->insert_image_reference(); }, 16, "Insert a reference to an image file", {}},
              {"File Path", [f] { f->insert_file_reference(); }, 12, "Insert a reference to a file", {}}},
             1);
    add_rows(add_group(QStringLiteral("Navigation"), 240),
             {{"Document Start", [f] { f->move_caret_quietly(0); }, 14, "Move the caret to the start of the text", {}},
              {"Document End", [f] { f->move_caret_quietly(int(f->plain_text().size())); }, 14,
               "Move the caret to the end of the text", {}}},
             1);
}

void WriterRibbon::build_layout() {
    WriterFrame* f = &frame_;
    QFrame* spacing = add_group(QStringLiteral("Spacing"), 350);
    QList<Button> values;
    // Takes the first five values, so "3.0" appears only in the Home menu.
    for (const QString& value : SPACINGS.mid(0, 5)) {
        values.push_back({value, [f, value] { f->apply_line_spacing(value); }, 5,
                          QStringLiteral("Line spacing %1").arg(value), QStringLiteral("Line spacing %1").arg(value)});
    }
    // Five per row fits all five in row 0, each capped to (338 − 16) / 5 = 64 pixels.
    add_rows(spacing, values, 5);
    // Appended below the spacing values, starting at row 1 as add_rows computes.
    add_rows(spacing,
             {{"Space Before", [f] { f->apply_paragraph_spacing(true); }, 12, "Add space before the paragraph", {}},
              {"Space After", [f] { f->apply_paragraph_spacing(false); }, 12, "Add space after the paragraph", {}},
              {"Clear Extra", [f] { f->remove_paragraph_spacing(); }, 10, "Remove extra paragraph space", {}}},
             3);
    const auto align = [f](const char* name) { return [f, name] { f->apply_alignment(QString::fromLatin1(name)); }; };
    add_rows(add_group(QStringLiteral("Indent and alignment"), 340),
             {{QStringLiteral("Indent \u2212"), [f] { f->decrease_indent(); }, 9, "Decrease indent", "Decrease indent"},
              {"Indent +", [f] { f->increase_indent(); }, 9, "Increase indent", "Increase indent"},
              {"Left", align("align_left"), 9, "Align left", "Align left"},
              {"Center", align("align_center"), 9, "Centre", "Align center"},
              {"Right", align("align_right"), 9, "Align right", "Align right"},
              {"Justify", align("align_justify"), 9, "Justify", "Justify"}},
             3);
    add_rows(add_group(QStringLiteral("Page view"), 230),
             {{"Narrow Margins", [f] { f->set_page_margins(42); }, 14, "Page margins of 42 pixels", {}},
              {"Normal Margins", [f] { f->set_page_margins(72); }, 14, "Page margins of 72 pixels", {}}},
             1);
}

void WriterRibbon::build_review() {
    WriterFrame* f = &frame_;
    QFrame* proofing = add_group(QStringLiteral("Proofing"), 430);
    add_rows(proofing,
             {{"Check Document", [f] { f->check_document_spelling(); }, 15, "Check the spelling of the whole text", {}},
              {"Next Error", [f] { f->next_misspelling(); }, 12, "Select the next misspelt word", {}},
              {"Personal Words", [f] { (void)f->manage_personal_dictionary(); }, 14,
               "Manage the personal dictionary", {}}},
             3);
    auto* row = new QHBoxLayout;
    row->setSpacing(CONTROL_GAP);
    auto* live = new QCheckBox(QStringLiteral("Live spell check"), proofing);
    set_role(live, "writer-check");
    live->setFont(suite_font(9));
    leave_focus_in_text(live);
    live->setAccessibleName(QStringLiteral("Live spell check"));
    live->setToolTip(QStringLiteral("Check spelling while typing"));
    live->setChecked(frame_.live_spellcheck());
    connect(live, &QCheckBox::toggled, this, [this](bool on) {
        run([this, on] {
            // The frame is called only on a real change, so resyncing the box below does not
            // re-run the command.
            if (frame_.live_spellcheck() != on) frame_.set_live_spellcheck(on);
        });
        // If the frame kept its old state, the box is set back to match. The toggled signal that
        // follows finds box and frame equal, so it stops there.
        if (live_spell_box_ && live_spell_box_->isChecked() != frame_.live_spellcheck()) {
            live_spell_box_->setChecked(frame_.live_spellcheck());
        }
    });
    row->addWidget(live);
    controls_ << live;
    live_spell_box_ = live;
    QLabel* engine = plain_label(
        proofing, QStringLiteral("Offline dictionary: ") + QString::fromStdString(frame_.spell_service().engine_name()),
        QStringLiteral("Offline dictionary"));
    set_role(engine, "writer-engine");
    engine->setFont(suite_font(8));
    engine->setWordWrap(true);
    row->addWidget(engine);
    row->addStretch(1);
    QGridLayout* grid = grid_of(proofing);
    // The checkbox row goes below the proofing buttons and spans their three columns.
    grid->addLayout(row, grid->rowCount(), 0, 1, 3);

    // Four buttons at two per row make a 2 by 2 grid.
    add_rows(add_group(QStringLiteral("Editing"), 360),
             {{"Find / Replace", [f] { f->open_find(); }, 14, "Find and replace (Ctrl+F)", {}},
              {"Word Count", [f] { f->show_word_count(); }, 14, "Count words, characters and lines", {}},
              {"Select All", [f] { f->select_all(); }, 14, "Select all (Ctrl+A)", {}},
              {"Clear Formatting", [f] { f->clear_formatting(); }, 14, "Remove the formatting of the selection", {}}},
             2);
}

void WriterRibbon::build_view() {
    WriterFrame* f = &frame_;
    // Six buttons at three per row: view toggles in row 0, zoom levels in row 1.
    add_rows(add_group(QStringLiteral("Document view"), 420),
             {{"Toggle Ruler", [f] { f->toggle_ruler(); }, 11, "Show or hide the ruler", {}},
              {"Focus Mode", [f] { f->toggle_focus_mode(); }, 11, "Hide the ribbon and ruler (F11 brings them back)", {}},
              {"Page Width", [f] { f->set_zoom(115); }, 11, "Zoom to page width (115%)", {}},
              {"75%", [f] { f->set_zoom(75); }, 11, "Zoom to 75% (Ctrl+mouse wheel zooms in steps)", "Zoom 75%"},
              {"100%", [f] { f->set_zoom(100); }, 11, "Zoom to 100% (Ctrl+mouse wheel zooms in steps)", "Zoom 100%"},
              {"125%", [f] { f->set_zoom(125); }, 11, "Zoom to 125% (Ctrl+mouse wheel zooms in steps)", "Zoom 125%"}},
             3);
    add_rows(add_group(QStringLiteral("Navigation"), 260),
             {{"Top", [f] { f->goto_index(0); }, 9, "Go to the start of the text (Ctrl+Home)", {}},
              {"Bottom", [f] { f->goto_index(int(f->plain_text().size())); }, 9, "Go to the end of the text (Ctrl+End)", {}},
              {"Find", [f] { f->open_find(); }, 9, "Find (Ctrl+F)", {}}},
             3);
}

void WriterRibbon::build_help() {
    WriterFrame* f = &frame_;
    add_rows(add_group(QStringLiteral("Writer help"), 440),
             {{"Keyboard Shortcuts", [f] { f->show_shortcuts(); }, 18, "List the keyboard shortcuts", {}},
              {"About Writer", [f] { f->show_writer_about(); }, 14, "About Kestrova Writer", {}},
              {"Data Folder", [f] { f->open_writer_data_folder(); }, 13, "Open the suite's data folder", {}}},
             3);
    // Holds a single wrapped label instead of buttons, so it adds nothing to controls_ and is
    // skipped in the Tab chain.
    QFrame* formats = add_group(QStringLiteral("Supported formats"), 390);
    QLabel* text = plain_label(formats,
                               QStringLiteral("Native .kdoc \u2022 TXT \u2022 Markdown \u2022 HTML \u2022 RTF \u2022 basic "
                                              "DOCX \u2022 PDF export"),
                               QStringLiteral("Supported formats"));
    set_role(text, "writer-formats");
    text->setFont(suite_font(9));
    text->setWordWrap(true);
    // Fixed under the group's inner width of 390 − 12 = 378, so the wrapped text stays inside the
    // group.
    text->setFixedWidth(350);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid_of(formats)->addWidget(text, 0, 0);
}

}  // namespace kestrova::writer
