/*
 * The suite's main window. The constructor repairs an interrupted restore, loads settings, applies
 * styles, and builds the menu bar, the sidebar with the stacked content area, one view per module
 * and the home page, in that order. It then queues delayed startup steps. Menu, sidebar and card
 * actions run through act and reach show_home, show_module or an optional hook in hooks_. Views
 * live both in the stacked layout and in frames_, keyed by module name. Closing always passes
 * through on_close, which may keep the window open.
 */
#include "app/kestrova_app.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "app/placeholder_view.h"
#include "app/resources.h"
#include "core/format_registry.h"
#include "core/profile.h"
#include "platform/platform.h"
#include "ui/messages.h"
#include "ui/palette.h"
#include "ui/styles.h"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

const QString SHELL_TITLE = QStringLiteral("Kestrova Suite");
// Appended to every module and document title; the leading character is an em dash.
const QString TITLE_SUFFIX = QStringLiteral(" \u2014 Kestrova Suite");

// Uses the explicit length, so the view does not need a NUL terminator.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }


// name is the key used in sidebar_buttons_ and passed to show_module; label is what the button
// shows.
struct SidebarEntry {
    const char* name;
    const char* label;
};

// Glyph, three blanks, name.
constexpr std::array<SidebarEntry, 9> SIDEBAR = {{
    {"Home", "\u2302   Home"},
    {"Writer", "\u25A4   Writer"},
    {"Sheets", "\u25A6   Sheets"},
    {"Slides", "\u25A3   Slides"},
    {"Notes", "\u2261   Notes"},
    {"Draw", "\u25C7   Draw"},
    {"Tasks", "\u2611   Tasks"},
    {"Calendar", "\u25A7   Calendar"},
    {"Contacts", "\u25CB   Contacts"},
}};

// The document modules: asked before closing, and opened by path.
constexpr std::array<const char*, 4> DOCUMENT_MODULES = {"Writer", "Sheets", "Slides", "Draw"};

}  // namespace

// Only "~" and a leading "~/" are expanded; for example, "~/docs" becomes home/docs, while "~user"
// and "a/~" are returned unchanged.
fs::path expand_home_marker(const std::string& argument) {
    if (argument == "~") return platform::home_dir();
    if (argument.starts_with("~/")) return platform::home_dir() / argument.substr(2);
    return fs::path(argument);
}

QString home_window_title() { return qtext(APP_NAME) + QLatin1Char(' ') + qtext(APP_VERSION); }

// An error from the status query also counts as existing, so callers go on and let the opener
// report the problem.
bool detail::exists_for_open(const fs::path& path) {
    std::error_code error;
    const platform::FileStatus status = platform::followed_status(path, error);
    return status.exists() || static_cast<bool>(error);
}

// A non-positive available size leaves wanted unchanged. Otherwise each dimension is capped on its
// own; for example, 1400x900 against 1280x1024 gives 1280x900.
QSize fit_to_available(QSize wanted, QSize available) {
    if (available.width() <= 0 || available.height() <= 0) return wanted;
    return wanted.boundedTo(available);
}

KestrovaApp::KestrovaApp() : KestrovaApp(Options{}) {}

namespace {

// A missing hook, or one that throws anything, yields an empty notice, and no warning is shown.
std::string repair_interrupted_restore(const ShellHooks& hooks) {
    if (!hooks.recover_interrupted_restore) return {};
    try {
        return hooks.recover_interrupted_restore();
    } catch (...) {
        return {};
    }
}

}  // namespace

KestrovaApp::KestrovaApp(Options options)
    : hooks_(std::move(options.hooks)),
      make_view_(std::move(options.make_view)),
      restore_notice_(repair_interrupted_restore(hooks_)),
      settings_(AppSettings::load()),
      recent_(),
      recovery_() {
    // The window: title, sizes fitted to the screen, background (from the
    // style sheet).
    setWindowTitle(home_window_title());
    // Without a screen, the default QSize is -1 by -1, so fit_to_available keeps the wanted sizes.
    const QSize available = screen() ? screen()->availableGeometry().size() : QSize();
    setMinimumSize(fit_to_available(MINIMUM_SIZE, available));
    resize(fit_to_available(START_SIZE, available));
    // The window icon, when present and readable.
    if (const QIcon icon = suite_window_icon(); !icon.isNull()) QApplication::setWindowIcon(icon);
    // The sweep of stale conversion folders; failures are ignored.
    if (hooks_.sweep_stale_conversion_folders) {
        try {
            hooks_.sweep_stale_conversion_folders();
        } catch (...) {
        }
    }
    // Settings, recent list and recovery store are members built above.
    // The update switch goes to the checker; read-only settings carry
    // defaults, not the user's choice: storing them would erase a stored
    // opt-out.
    if (hooks_.store_update_switch && !settings_.read_only()) {
        try {
            hooks_.store_update_switch(settings_.auto_check_updates);
        } catch (...) {
        }
    }
    // Styles before any view is built.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) configure_suite_styles(*app);
    // Menu bar, sidebar and content area, the eight views.
    build_menu_bar();
    // This must come before build_views and show_home, because it creates content_ and stack_,
    // which both use, and sidebar_buttons_, which set_active uses.
    build_sidebar_and_content();
    build_views();
    show_home();
    // What the repair of an interrupted restore found, before the offers.
    if (!restore_notice_.empty()) {
        // A delay of 0 puts the restore notice ahead of the recovery offer at 350 ms and the
        // update check at 1500 ms.
        schedule_startup_step(0, [this] {
            show_message(MessageKind::Warning, this, SHELL_TITLE, QString::fromStdString(restore_notice_));
        });
    }
    schedule_startup_step(350, [this] { run_hook(hooks_.offer_recovery); });
    schedule_startup_step(1500, [this] { run_hook(hooks_.automatic_update_check); });
    // closeEvent runs the close sequence.
}

KestrovaApp::~KestrovaApp() = default;

// Every user action goes through the shell's guard, with SHELL_TITLE as the title of its messages.
void KestrovaApp::act(const std::function<void()>& action) { guarded(this, SHELL_TITLE, action); }

// An empty hook does nothing; a set hook runs under the same guard as any action.
void KestrovaApp::run_hook(const std::function<void(KestrovaApp&)>& hook) {
    act([&] {
        if (hook) hook(*this);
    });
}

void KestrovaApp::schedule_startup_step(int delay_ms, std::function<void()> step) {
    // With this as the context object, Qt does not run the step once the window is destroyed.
    // profile_released_ is read when the step runs, not when it is scheduled.
    QTimer::singleShot(delay_ms, this, [this, step = std::move(step)] {
        // After a restore nothing of this session starts any more, not even
        // a step that waited behind it.
        startup_.run([this, step] {
            if (!profile_released_) step();
        });
    });
}

void KestrovaApp::open_path_later(fs::path path, int delay_ms) {
    // The path is moved into the step, so it outlives the caller. Like the other startup steps, it
    // is skipped after a profile release.
    schedule_startup_step(delay_ms, [this, path = std::move(path)] { act([&] { open_path(path); }); });
}

void KestrovaApp::build_menu_bar() {
    QMenuBar* bar = menuBar();
    // Each menu entry runs its action through act, so exceptions from actions reach the guard.
    auto add = [this](QMenu* menu, const QString& text, std::function<void()> action) {
        QAction* entry = menu->addAction(text);
        connect(entry, &QAction::triggered, this, [this, action = std::move(action)] { act(action); });
    };
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    add(file, QStringLiteral("Home"), [this] { show_home(); });
    file->addSeparator();
    add(file, QStringLiteral("New Writer Document"), [this] { show_module("Writer", true); });
    add(file, QStringLiteral("New Workbook"), [this] { show_module("Sheets", true); });
    add(file, QStringLiteral("New Presentation"), [this] { show_module("Slides", true); });
    add(file, QStringLiteral("New Drawing"), [this] { show_module("Draw", true); });
    file->addSeparator();
    add(file, QStringLiteral("Create Profile Backup..."), [this] { run_hook(hooks_.create_profile_backup); });
    add(file, QStringLiteral("Restore Profile Backup..."), [this] { run_hook(hooks_.restore_profile_backup); });
    add(file, QStringLiteral("Open Data Folder"), [this] { run_hook(hooks_.open_data_folder); });
    // Exit calls on_close directly; the quit hook, not a close event, ends the session.
    add(file, QStringLiteral("Exit"), [this] { on_close(); });
    QMenu* modules = bar->addMenu(QStringLiteral("Modules"));
    // One entry per name in MODULES, in that order.
    for (std::string_view module : MODULES) {
        const std::string name(module);
        add(modules, qtext(module), [this, name] { show_module(name); });
    }
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    add(help, QStringLiteral("Check for Updates"), [this] { run_hook(hooks_.check_for_updates); });
    help->addSeparator();
    add(help, QStringLiteral("Open README"), [this] { run_hook(hooks_.open_readme); });
    add(help, QStringLiteral("About"), [this] { run_hook(hooks_.show_about); });
}

QPushButton* KestrovaApp::add_sidebar_button(QWidget* parent, const QString& label) {
    auto* button = new QPushButton(label, parent);
    set_role(button, "sidebar");
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

void KestrovaApp::build_sidebar_and_content() {
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("root"));
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QFrame(root);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    set_role(sidebar, "panel");
    // The sidebar keeps a fixed width of 196 px; the content area takes all the stretch.
    sidebar->setFixedWidth(196);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    auto* brand = new QWidget(sidebar);
    auto* brand_box = new QVBoxLayout(brand);
    brand_box->setContentsMargins(16, 18, 16, 20);
    brand_box->setSpacing(0);
    auto* name = new QLabel(QStringLiteral("KESTROVA"), brand);
    name->setFont(suite_font(18, FontFace::Bold));
    auto* version = new QLabel(QStringLiteral("SUITE ") + qtext(APP_VERSION), brand);
    version->setFont(suite_font(9, FontFace::Semibold));
    set_text_color(version, "copper");
    brand_box->addWidget(name);
    brand_box->addWidget(version);
    side->addWidget(brand);

    // 2 px above and below each button: 4 px between neighbours.
    auto* buttons = new QVBoxLayout();
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->setSpacing(4);
    for (const SidebarEntry& entry : SIDEBAR) {
        QPushButton* button = add_sidebar_button(sidebar, QString::fromUtf8(entry.label));
        const std::string target = entry.name;
        // target is captured by value in the slot, and the inner lambda's reference to it lives
        // only for the act call.
        connect(button, &QPushButton::clicked, this, [this, target] {
            act([&] { target == "Home" ? show_home() : show_module(target); });
        });
        // set_active relies on this map; only the nine SIDEBAR buttons go into it.
        sidebar_buttons_[target] = button;
        buttons->addWidget(button);
    }
    side->addSpacing(2);
    side->addLayout(buttons);
    side->addSpacing(2);

    auto* line_box = new QVBoxLayout();
    line_box->setContentsMargins(14, 14, 14, 14);
    auto* line = new QFrame(sidebar);
    set_role(line, "separator");
    line->setFixedHeight(1);
    line_box->addWidget(line);
    side->addLayout(line_box);

    auto* extra = new QVBoxLayout();
    extra->setContentsMargins(8, 2, 8, 2);
    extra->setSpacing(4);
    QPushButton* settings_button = add_sidebar_button(sidebar, QStringLiteral("\u2699   Settings"));
    // Settings and Help are not checkable and are not in sidebar_buttons_, so they never show as
    // active.
    settings_button->setCheckable(false);
    connect(settings_button, &QPushButton::clicked, this, [this] { run_hook(hooks_.show_settings_page); });
    QPushButton* help_button = add_sidebar_button(sidebar, QStringLiteral("?   Help"));
    help_button->setCheckable(false);
    connect(help_button, &QPushButton::clicked, this, [this] { run_hook(hooks_.open_readme); });
    extra->addWidget(settings_button);
    extra->addWidget(help_button);
    side->addLayout(extra);
    side->addStretch(1);

    auto* tagline = new QLabel(QStringLiteral("Local-first productivity"), sidebar);
    tagline->setFont(suite_font(8));
    set_text_color(tagline, "muted");
    auto* tagline_box = new QVBoxLayout();
    tagline_box->setContentsMargins(18, 16, 18, 16);
    tagline_box->addWidget(tagline);
    side->addLayout(tagline_box);

    // content_ is the parent of every view and home page; stack_ switches which one is visible.
    content_ = new QFrame(root);
    content_->setObjectName(QStringLiteral("content"));
    stack_ = new QStackedLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);

    row->addWidget(sidebar);
    row->addWidget(content_, 1);
    setCentralWidget(root);
}

// All views get title updates. The document modules and Notes share recent_, and only Writer gets
// settings_. Notes gets the recent list but no refresh callback; Tasks, Calendar and Contacts get
// neither.
ModuleViewInputs KestrovaApp::inputs_for(const std::string& module) {
    ModuleViewInputs inputs;
    inputs.on_title_changed = [this](const QString& title, bool dirty) { update_window_title(title, dirty); };
    if (module == "Writer" || module == "Sheets" || module == "Slides" || module == "Draw" || module == "Notes") {
        inputs.recent = &recent_;
    }
    if (module == "Writer") inputs.settings = &settings_;
    if (module != "Notes" && inputs.recent) {
        inputs.on_recent_changed = [this] { refresh_home_recent(); };
    }
    return inputs;
}

void KestrovaApp::build_views() {
    for (std::string_view module : MODULES) {
        const std::string name(module);
        // The injected factory wins when set; otherwise a placeholder is built. A null view throws
        // out of the constructor.
        ModuleView* view = make_view_ ? make_view_(name, inputs_for(name), content_)
                                      : new PlaceholderView(name, inputs_for(name), content_);
        if (view == nullptr) throw std::logic_error("No view was built for " + name + ".");
        view->setObjectName(QStringLiteral("view-") + qtext(name));
        stack_->addWidget(view);
        frames_[name] = view;
    }
}

// Returns null for any name not built by build_views.
ModuleView* KestrovaApp::view(const std::string& module) const {
    const auto it = frames_.find(module);
    return it == frames_.end() ? nullptr : it->second;
}

QPushButton* KestrovaApp::sidebar_button(const std::string& name) const {
    const auto it = sidebar_buttons_.find(name);
    return it == sidebar_buttons_.end() ? nullptr : it->second;
}

void KestrovaApp::set_active(const std::string& name) {
    active_module_ = name;
    // Exactly the button whose name matches is checked; a name without a button unchecks them all.
    for (const auto& [button_name, button] : sidebar_buttons_) button->setChecked(button_name == name);
}

std::string KestrovaApp::module_for_path(const fs::path& path) { return kestrova::module_for_path(path); }

void KestrovaApp::show_module(const std::string& name, bool make_new) {
    ModuleView* target = view(name);
    // The invalid_argument reaches the caller's guard when the call comes through act.
    if (target == nullptr) throw std::invalid_argument("Unknown module: " + name);
    stack_->setCurrentWidget(target);
    set_active(name);
    // Keys typed next go to the module (its focus proxy, where typing starts),
    // not to the sidebar button that was clicked.
    target->setFocus(Qt::OtherFocusReason);
    if (make_new && target->has(ViewOperation::NewItem)) target->new_item();
    // For example, "Sheets" gives "Kestrova Sheets" plus the suffix; open documents can replace
    // this later through on_title_changed.
    setWindowTitle(QStringLiteral("Kestrova ") + QString::fromStdString(name) + TITLE_SUFFIX);
}

void KestrovaApp::update_window_title(const QString& title, bool dirty) {
    // A dirty document gets a "* " prefix before its title and the suffix.
    setWindowTitle((dirty ? QStringLiteral("* ") : QString()) + title + TITLE_SUFFIX);
}

void KestrovaApp::open_path(const fs::path& path) {
    if (!detail::exists_for_open(path)) {
        show_message(MessageKind::Error, this, SHELL_TITLE,
                     QStringLiteral("File not found:\n") + QString::fromStdString(path.string()));
        return;
    }
    // module_for_path may name a module with no view; show_module then throws before target is
    // used.
    const std::string module = module_for_path(path);
    show_module(module);
    ModuleView* target = view(module);
    if (target->has(ViewOperation::OpenFile)) target->open_file(path);
}

bool KestrovaApp::confirm_document_views() {
    // Asked in the order Writer, Sheets, Slides, Draw; the first refusal stops the loop, and later
    // views are not asked.
    for (const char* module : DOCUMENT_MODULES) {
        ModuleView* target = view(module);
        if (target && target->has(ViewOperation::ConfirmClose) && !target->confirm_close()) return false;
    }
    return true;
}

std::vector<ModuleView*> KestrovaApp::all_views() const {
    std::vector<ModuleView*> views;
    // Follows MODULES order; an entry is null only for a module that has no built view.
    for (std::string_view module : MODULES) views.push_back(view(std::string(module)));
    return views;
}

bool KestrovaApp::on_close() {
    // The order matters: documents are confirmed first, then Notes saves, then Writer's zoom is
    // copied into settings_ before settings_ is saved.
    if (!confirm_document_views()) return false;
    if (ModuleView* notes = view("Notes"); notes && notes->has(ViewOperation::SaveNow)) {
        try {
            notes->save_now();
        } catch (...) {
            // Notes reports its own save failures in its status line.
        }
    }
    if (ModuleView* writer = view("Writer"); writer && writer->has(ViewOperation::Zoom)) {
        // The zoom is stored only when the Writer view supports Zoom.
        settings_.default_zoom = writer->zoom();
    }
    try {
        settings_.save();
    } catch (const std::exception& error) {
        // The window stays open so that nothing more is lost; say why.
        show_message(MessageKind::Error, this, SHELL_TITLE,
                     QStringLiteral("The settings could not be saved, so Kestrova Suite stays open.\n") +
                         QString::fromUtf8(error.what()));
        return false;
    }
    // Once this is set, any later close event is accepted without running the sequence again.
    closing_ = true;
    hide();
    if (hooks_.quit) hooks_.quit();
    return true;
}

void KestrovaApp::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The sequence decides; the window itself never closes on its own.
    event->ignore();
    act([this] { on_close(); });
}

}  // namespace kestrova
