// The default view factory, the standard shortcuts routed to the shown
// document view, and the timer operations of the contract on placeholders.

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/module_views.h"
#include "app/placeholder_view.h"
#include "shell_fixture.h"

namespace kestrova_test {
namespace {

using kestrova::PlaceholderView;
using kestrova::StandardCommands;

// The eight module names the tests walk so that each module's view is checked; shell.view()
// results are dereferenced without a null check, so every name here must have a view in the shell.
const std::vector<std::string> MODULE_ORDER = {"Writer", "Sheets", "Slides", "Notes",
                                                "Draw",   "Tasks",  "Calendar", "Contacts"};

// A document view that binds the standard shortcuts to logging commands;
// with_open false leaves Ctrl+O unbound.
class ShortcutView : public RecordingView {
public:
    // Each bound command logs "<module>.<command>", so a test can tell which view a key reached;
    // the lambdas hold this and log, so the log must outlive the view.
    ShortcutView(const std::string& module, ModuleViewInputs inputs, QWidget* parent, Log* log, bool with_open = true)
        : RecordingView(module, std::move(inputs), parent, {}, log) {
        // Members left unassigned stay empty; the Sheets case relies on this, because an empty
        // open leaves Ctrl+O unbound for that view.
        StandardCommands commands;
        commands.new_document = [this, log] { log->push_back(module_name() + ".new"); };
        if (with_open) commands.open = [this, log] { log->push_back(module_name() + ".open"); };
        commands.save = [this, log] { log->push_back(module_name() + ".save"); };
        commands.save_as = [this, log] { log->push_back(module_name() + ".save_as"); };
        // Bound once, at construction, so each document view carries its own set of shortcuts.
        bind_standard_shortcuts(std::move(commands));
    }
};

class ModuleViewsTest : public ShellTest {
protected:
    // Replaces any earlier app. The recovery hook is a no-op so start-up never consults the
    // recovery store, and quit only logs, so the process and the event loop keep running.
    KestrovaApp& start_with(KestrovaApp::ViewFactory factory) {
        KestrovaApp::Options options;
        options.hooks.offer_recovery = [](KestrovaApp&) {};
        options.hooks.quit = [this] { log.push_back("quit"); };
        options.make_view = std::move(factory);
        app = std::make_unique<KestrovaApp>(std::move(options));
        return *app;
    }
};

// Only Sheets is registered; every other module must fall back to a PlaceholderView that still
// reports its own module name.
TEST_F(ModuleViewsTest, ARegisteredViewReplacesThePlaceholderOfItsModuleOnly) {
    std::map<std::string, KestrovaApp::ViewFactory> views;
    views["Sheets"] = [this](const std::string& module, ModuleViewInputs inputs, QWidget* parent) -> ModuleView* {
        log.push_back("made:" + module + (inputs.recent ? ":recent" : ""));
        return new RecordingView(module, std::move(inputs), parent, {}, &log);
    };
    KestrovaApp& shell = start_with(kestrova::module_view_factory(std::move(views)));
    // The registered factory runs exactly once and is never asked about other modules;
    // inputs.recent is set for the view it builds, which is why ":recent" appears.
    EXPECT_EQ(log, Log{"made:Sheets:recent"});
    for (const std::string& module : MODULE_ORDER) {
        const bool real = module == "Sheets";
        // The two casts exclude each other: each module is either the registered view or a
        // placeholder, never both or neither.
        EXPECT_EQ(dynamic_cast<RecordingView*>(shell.view(module)) != nullptr, real) << module;
        EXPECT_EQ(dynamic_cast<PlaceholderView*>(shell.view(module)) != nullptr, !real) << module;
        EXPECT_EQ(shell.view(module)->module_name(), module);
    }
    shell.show_module("Sheets");
    // Once Sheets is shown, the window title names that module.
    EXPECT_EQ(shell.windowTitle(), QStringLiteral("Kestrova Sheets — Kestrova Suite"));
}

TEST_F(ModuleViewsTest, TheProgramsFactoryBuildsEachBuiltViewAndPlaceholdersForTheRest) {
    // kestrova-suite and kestrova-screenshots both build their windows with
    // module_view_factory() over the views built into the program.
    const auto built = kestrova::built_module_views();
    // The no-argument factory uses the views built into the program; count(module) == 1 marks a
    // built module, which must not get a placeholder, and any other module must get one.
    KestrovaApp& shell = start_with(kestrova::module_view_factory());
    for (const std::string& module : MODULE_ORDER) {
        EXPECT_EQ(dynamic_cast<PlaceholderView*>(shell.view(module)) == nullptr, built.count(module) == 1) << module;
    }
}

TEST_F(ModuleViewsTest, AModuleChosenInTheSidebarTakesTheKeyboardFocus) {
    // Keys typed after a click in the sidebar go into the module (where typing
    // starts), not to the sidebar button.
    const auto built = kestrova::built_module_views();
    KestrovaApp& shell = start_with(kestrova::module_view_factory());
    shell.show();
    shell.activateWindow();
    // Without an active window QApplication::focusWidget() can stay null after a click, and the
    // focus checks below would fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    for (const char* module : {"Writer", "Sheets", "Slides", "Notes", "Draw", "Tasks", "Contacts"}) {
        // Modules without a built view are skipped.
        if (built.count(module) == 0) continue;
        QTest::mouseClick(shell.sidebar_button(module), Qt::LeftButton);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << module;
        // Focus must land somewhere inside the module's view, not on the sidebar button that was
        // clicked; the class name of the focused widget is printed when this fails.
        EXPECT_TRUE(shell.view(module)->isAncestorOf(focus)) << module << ": " << focus->metaObject()->className();
    }
}

TEST_F(ModuleViewsTest, StandardShortcutsReachOnlyTheShownDocumentView) {
    // Writer binds all four commands, Sheets binds every command but open, and the remaining
    // modules get placeholders, so each key can be traced to exactly one view.
    KestrovaApp& shell = start_with([this](const std::string& module, ModuleViewInputs inputs,
                                           QWidget* parent) -> ModuleView* {
        if (module == "Writer" || module == "Sheets") {
            return new ShortcutView(module, std::move(inputs), parent, &log, module == "Writer");
        }
        return new PlaceholderView(module, std::move(inputs), parent);
    });
    shell.show();
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));

    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        // Keys go to the focused widget, falling back to the window when nothing has focus, so
        // window-wide shortcuts still see them.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &shell;
        QTest::keyClick(target, key, modifiers);
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // Ctrl+Shift+S must reach save_as and must not also count as Ctrl+S.
    const Qt::KeyboardModifiers ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;

    // On Home no document view is shown: the keys do nothing.
    press(Qt::Key_S, ctrl);
    EXPECT_EQ(log, Log{});

    shell.show_module("Writer");
    press(Qt::Key_N, ctrl);
    press(Qt::Key_O, ctrl);
    press(Qt::Key_S, ctrl);
    press(Qt::Key_S, ctrl_shift);
    // Each key reaches Writer once, in the order it was pressed.
    EXPECT_EQ(log, (Log{"Writer.new", "Writer.open", "Writer.save", "Writer.save_as"}));

    log.clear();
    shell.show_module("Sheets");
    press(Qt::Key_S, ctrl);
    press(Qt::Key_O, ctrl);  // Sheets bound no open command here
    press(Qt::Key_S, ctrl_shift);
    // The unbound Ctrl+O logs nothing: it does not fall through to Writer's open, because Writer's
    // shortcuts are inert while Writer is hidden.
    EXPECT_EQ(log, (Log{"Sheets.save", "Sheets.save_as"}));

    log.clear();
    shell.show_module("Slides");  // a placeholder binds nothing
    press(Qt::Key_S, ctrl);
    shell.show_home();
    press(Qt::Key_N, ctrl);
    EXPECT_EQ(log, Log{});
}

TEST_F(ModuleViewsTest, PlaceholdersTimerOperationsDoNothing) {
    // An empty map makes every module a placeholder.
    KestrovaApp& shell = start_with(kestrova::module_view_factory({}));
    // Lists every path under the data root; it is taken before and after the timer calls, so any
    // file a placeholder wrote would show up as a difference.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(kestrova::data_root())) {
            names.push_back(entry.path().string());
        }
        return names;
    };
    const std::vector<std::string> profile = listing();
    for (const std::string& module : MODULE_ORDER) {
        ModuleView* view = shell.view(module);
        // Recorded first, so the calls below must not change what the view reports it can do.
        const bool opens = view->has(ViewOperation::OpenFile);
        view->suspend_timers();
        view->flush_pending();
        view->resume_timers();
        view->stop_timers();
        view->resume_timers();  // after stop: still nothing
        EXPECT_EQ(view->has(ViewOperation::OpenFile), opens) << module;
    }
    // The calls on the placeholders left the profile untouched, and none of them showed a message.
    EXPECT_EQ(listing(), profile);
    EXPECT_TRUE(shown.empty());
    // A placeholder still reports that it cannot open files.
    shell.open_path(make_file("plan.kdraw"));
    // The .kdraw file is routed to Draw, and the placeholder answers with exactly one message
    // titled after that module.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Kestrova Draw"));
}

}  // namespace
}  // namespace kestrova_test
