// The home screen: header, the six module cards and the recent-files table.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <charconv>

#include "app/kestrova_app.h"
#include "core/format_registry.h"
#include "core/profile.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// Title used for every message box this screen shows.
const QString SHELL_TITLE = QStringLiteral("Kestrova Suite");

// name is the upper-case title, also used in the object names "card-" and "open-". accent is a
// palette colour name. module is what OPEN passes to show_module.
struct Card {
    const char* name;
    const char* description;
    std::string_view accent;
    const char* module;
};

// show_home places card i at row i / 3 and column i % 3; for example DRAW, at index 4, goes to row
// 1, column 1. ORGANIZER opens the "Tasks" module.
constexpr std::array<Card, 6> CARDS = {{
    {"WRITER", "Documents, offline spell checking, DOCX and PDF", "cobalt", "Writer"},
    {"SHEETS", "Formulas, multiple sheets, CSV and XLSX", "jade", "Sheets"},
    {"SLIDES", "Themes, presenter mode, images and PPTX", "amber", "Slides"},
    {"NOTES", "Markdown notes, notebooks, tags and preview", "orchid", "Notes"},
    {"DRAW", "Shapes, arrows, text, SVG and PNG export", "coral", "Draw"},
    {"ORGANIZER", "Tasks, calendar events and contacts", "copper", "Tasks"},
}};

// Column widths of the recent table: Module, File, Location, Last Opened.
constexpr std::array<int, 4> RECENT_COLUMNS = {90, 200, 570, 165};

}  // namespace

// Builds one card frame: the title and badge on a row, then the description, then an OPEN button.
// Every widget is parented to the card, so deleting the card deletes them all.
QWidget* KestrovaApp::build_card(QWidget* parent, const QString& name, const QString& description,
                                 std::string_view accent, const std::string& module) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card-") + name);
    set_role(card, "card");
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(16, 15, 15, 15);
    box->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    auto* title = new QLabel(name, card);
    title->setFont(suite_font(17, FontFace::Bold));
    set_text_color(title, accent);
    // The badge text is the same on every card; only its colour follows the accent.
    auto* badge = new QLabel(QStringLiteral("READY FOR TESTING"), card);
    badge->setFont(suite_font(8, FontFace::Semibold));
    set_text_color(badge, accent);
    auto* badge_box = new QVBoxLayout();
    badge_box->setContentsMargins(0, 2, 0, 0);  // 17 px from the card's top against the name's 15
    badge_box->addWidget(badge);
    badge_box->addStretch(1);
    top->addWidget(title, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addStretch(1);
    top->addLayout(badge_box);
    box->addLayout(top);
    box->addSpacing(4);

    auto* text = new QLabel(description, card);
    set_text_color(text, "muted");
    text->setWordWrap(true);
    text->setMaximumWidth(310);
    // Grid rows do not ask wrapped labels for their height; reserve it.
    text->setMinimumHeight(text->heightForWidth(310));
    // Top alignment keeps short descriptions at the top of the height reserved above.
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(text);
    box->addSpacing(12);

    auto* open = new QPushButton(QStringLiteral("OPEN"), card);
    open->setObjectName(QStringLiteral("open-") + name);
    open->setCursor(Qt::PointingHandCursor);
    // module is captured by value, because the referenced string does not outlive this call. The
    // click runs show_module through act, so an unknown module name goes to the shell's guard.
    connect(open, &QPushButton::clicked, this, [this, module] { act([&] { show_module(module); }); });
    box->addWidget(open, 0, Qt::AlignLeft);
    box->addStretch(1);
    return card;
}

// Rebuilds the whole home page on each call. The previous page is taken out of the stack and
// hidden, and deleteLater defers its deletion until control returns to the event loop.
void KestrovaApp::show_home() {
    // Checks the Home sidebar button and unchecks all the others.
    set_active("Home");
    if (home_frame_) {
        stack_->removeWidget(home_frame_);
        home_frame_->hide();
        home_frame_->deleteLater();
    }
    auto* home = new QWidget(content_);
    home->setObjectName(QStringLiteral("home"));
    auto* page = new QVBoxLayout(home);
    page->setContentsMargins(28, 24, 28, 24);
    page->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Kestrova tools. Fast work."), home);
    set_role(title, "title");
    auto* subtitle = new QLabel(QStringLiteral("A focused local productivity suite with documents, spreadsheets, "
                                               "presentations, notes, drawings, and personal organization."),
                                home);
    set_role(subtitle, "subtitle");
    subtitle->setWordWrap(true);
    page->addWidget(title);
    page->addSpacing(2);
    page->addWidget(subtitle);
    page->addSpacing(16);

    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    for (std::size_t i = 0; i < CARDS.size(); ++i) {
        const Card& card = CARDS[i];
        grid->addWidget(build_card(home, QString::fromUtf8(card.name), QString::fromUtf8(card.description),
                                   card.accent, card.module),
                        static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    // Equal stretch makes the three card columns share the width evenly.
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    page->addLayout(grid);
    page->addSpacing(18);

    auto* panel = new QFrame(home);
    panel->setObjectName(QStringLiteral("recent-panel"));
    set_role(panel, "panel");
    auto* panel_box = new QVBoxLayout(panel);
    panel_box->setContentsMargins(16, 14, 16, 16);
    panel_box->setSpacing(0);
    auto* header = new QHBoxLayout();
    auto* heading = new QLabel(QStringLiteral("RECENT FILES"), panel);
    heading->setFont(suite_font(11, FontFace::Semibold));
    set_text_color(heading, "copper");
    auto* clean = new QPushButton(QStringLiteral("Clean Missing"), panel);
    clean->setObjectName(QStringLiteral("clean-missing"));
    connect(clean, &QPushButton::clicked, this, [this] { act([this] { clean_missing(); }); });
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(clean);
    panel_box->addLayout(header);
    panel_box->addSpacing(8);

    auto* tree = new QTreeWidget(panel);
    tree->setObjectName(QStringLiteral("recent-files"));
    tree->setColumnCount(4);
    tree->setHeaderLabels({QStringLiteral("Module"), QStringLiteral("File"), QStringLiteral("Location"),
                           QStringLiteral("Last Opened")});
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With the last section not stretched, the columns keep the fixed RECENT_COLUMNS widths, 1025
    // px in total.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    for (int column = 0; column < static_cast<int>(RECENT_COLUMNS.size()); ++column) {
        tree->setColumnWidth(column, RECENT_COLUMNS[static_cast<std::size_t>(column)]);
    }
    // A double-click opens whatever row is selected; with row selection, that is the clicked row.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { act([this] { open_selected_recent(); }); });
    panel_box->addWidget(tree, 1);
    page->addWidget(panel, 1);

    // The pointers move to the new page before refresh_home_recent, which does nothing while
    // recent_tree_ is null.
    home_frame_ = home;
    recent_tree_ = tree;
    stack_->addWidget(home);
    stack_->setCurrentWidget(home);

    refresh_home_recent();
    setWindowTitle(home_window_title());
}

// Reloads the recent list from storage and refills the table from it. Each row's UserRole data,
// "recent-<index>", ties the row to its position in entries() as of this load.
void KestrovaApp::refresh_home_recent() {
    if (!recent_tree_) return;
    recent_.load();
    recent_tree_->clear();
    const std::vector<RecentEntry>& entries = recent_.entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const RecentEntry& entry = entries[index];
        // With no display name, the last path component is shown; for example, "/a/b/report.docx"
        // shows as "report.docx".
        const QString name = entry.display_name.empty()
                                 ? QString::fromStdString(fs::path(entry.path).filename().string())
                                 : QString::fromStdString(entry.display_name);
        auto* item = new QTreeWidgetItem(recent_tree_);
        item->setText(0, QString::fromStdString(entry.module));
        item->setText(1, name);
        item->setText(2, QString::fromStdString(entry.path));
        // Only the character 'T' in the stored timestamp is turned into a space, so an ISO form
        // such as "2024-01-02T10:00" shows as "2024-01-02 10:00".
        item->setText(3, QString::fromStdString(entry.opened_at).replace(QLatin1Char('T'), QLatin1Char(' ')));
        item->setData(0, Qt::UserRole, QStringLiteral("recent-%1").arg(index));
    }
}

void KestrovaApp::clean_missing() {
    // Start from the file, so that the read-only state is the current one.
    recent_.load();
    // A read-only list is never pruned; the table is still refreshed from the fresh load before
    // the notice.
    if (recent_.read_only()) {
        refresh_home_recent();
        show_message(MessageKind::Information, this, SHELL_TITLE,
                     QStringLiteral("The recent-files list could not be read safely, so nothing was removed."));
        return;
    }
    // The table is refreshed after removal, so the row ids match the shrunken list. The message
    // picks the singular only for exactly one removal.
    const int removed = recent_.remove_missing();
    refresh_home_recent();
    show_message(MessageKind::Information, this, SHELL_TITLE,
                 removed == 1 ? QStringLiteral("Removed 1 missing recent-file entry.")
                              : QStringLiteral("Removed %1 missing recent-file entries.").arg(removed));
}

// Recovers the entry index from the selected row's id and opens that entry. For example,
// "recent-12" has its last dash at 6 and gives index 12. Every check that fails returns without a
// message.
void KestrovaApp::open_selected_recent() {
    if (!recent_tree_) return;
    const QList<QTreeWidgetItem*> selected = recent_tree_->selectedItems();
    if (selected.isEmpty()) return;
    const std::string identifier = selected.front()->data(0, Qt::UserRole).toString().toStdString();
    const std::size_t dash = identifier.rfind('-');
    if (dash == std::string::npos) return;
    std::size_t index = 0;
    const char* first = identifier.data() + dash + 1;
    const char* last = identifier.data() + identifier.size();
    const auto [end, error] = std::from_chars(first, last, index);
    // The whole suffix after the dash must be digits; "recent-" and "recent-3x" are both rejected.
    if (error != std::errc() || end != last || first == last) return;
    const std::vector<RecentEntry>& entries = recent_.entries();
    // The index is checked against the current list, since storage may have changed the list since
    // the table was filled.
    if (index >= entries.size()) return;
    const RecentEntry entry = entries[index];  // a copy: opening may change the list
    const fs::path path(entry.path);
    // exists_for_open also returns true when the status query itself fails, so only a definite
    // absence shows this warning.
    if (!detail::exists_for_open(path)) {
        show_message(MessageKind::Warning, this, SHELL_TITLE, QStringLiteral("That file no longer exists."));
        return;
    }
    // An unknown stored module name falls back to choosing the module from the path.
    const std::string module = is_module_name(entry.module) ? entry.module : kestrova::module_for_path(path);
    show_module(module);
    // show_module throws for an unknown module, so target is never null here. Only the four
    // document modules are asked to open the file; the others are just shown.
    const bool opens = module == "Writer" || module == "Sheets" || module == "Slides" || module == "Draw";
    ModuleView* target = view(module);
    if (opens && target->has(ViewOperation::OpenFile)) target->open_file(path);
}

}  // namespace kestrova
