// Organizer views with 5,000 tasks, 5,000 events and 5,000 contacts in the
// profile: building each view as the shell does at start-up (load, list or
// grid, first layout and paint), a search keystroke in Tasks and Contacts,
// and a day clicked in the Calendar. Input goes in as real key and mouse
// events; each sample runs until the event queue is idle. Reported per
// benchmark: median_ms and worst_ms over its samples (wall clock), and
// cpu_median_ms and cpu_worst_ms (processor time of the process), which
// tell the view's own cost apart from waiting on a loaded machine.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/uuid.h"
#include "data_boundary/json_codec.h"
#include "organizer/view/calendar_frame.h"
#include "organizer/view/contacts_frame.h"
#include "organizer/view/tasks_frame.h"
#include "platform/platform.h"
#include "ui/styles.h"

namespace {

namespace fs = std::filesystem;
namespace json = kestrova::json;
using namespace kestrova::organizer;

// Each of the three lists gets this many rows, and every view and search below works over all of
// them.
constexpr int ITEMS = 5000;
// A fixed date makes the generated due and event dates, and the clock handed to the frames, the
// same on every run.
const QDate TODAY(2026, 3, 6);

// The returned clock ignores the real date and always yields TODAY, so anything a frame works out
// from "today" does not drift between runs.
Clock fixed_clock() {
    return [] { return TODAY; };
}

const char* const WORDS[] = {"review", "budget", "call",  "draft",   "plan",    "order",  "fix",   "update",
                             "report", "meet",  "send",  "prepare", "archive", "invoice", "travel", "design"};

// Word w of item i is WORDS[(i * 7 + w * 3) % 16], so text is deterministic and search hits repeat
// across runs; for example i = 1 with two words takes indices 7 and 10, giving "update send".
std::string phrase(int i, int words) {
    std::string text;
    for (int w = 0; w < words; ++w) {
        // A space goes only between words, never before the first.
        if (w) text += ' ';
        text += WORDS[(i * 7 + w * 3) % 16];
    }
    return text;
}

// Three JSON files are written under root, each with schema_version 1 and an array of ITEMS rows.
void write_profile(const fs::path& root) {
    const char* priorities[] = {"Low", "Normal", "High", "Critical"};
    const char* statuses[] = {"Open", "In Progress", "Waiting", "Completed"};
    json::Array tasks;
    json::Array events;
    json::Array contacts;
    for (int i = 0; i < ITEMS; ++i) {
        // i % 400 - 200 spreads due dates from 200 days before TODAY to 199 after; i = 0 gives
        // TODAY minus 200 days.
        const QDate due = TODAY.addDays(i % 400 - 200);
        // Priorities and statuses cycle with i % 4, giving 1250 tasks of each. Every ninth task (i
        // % 9 == 0) has an empty due string, and projects repeat over 40 names.
        tasks.push_back(json::Object{{"task_id", kestrova::new_uuid()},
                                     {"title", "Task " + std::to_string(i) + " " + phrase(i, 4)},
                                     {"due", i % 9 == 0 ? std::string() : due.toString("yyyy-MM-dd").toStdString()},
                                     {"priority", priorities[i % 4]},
                                     {"status", statuses[i % 4]},
                                     {"project", "Project " + std::to_string(i % 40)},
                                     {"notes", phrase(i + 1, 12)}});
        // Event dates fall from 60 days before TODAY to 59 after. Every fifth event has no time,
        // and the rest start on the hour from 8:00 to 17:00.
        events.push_back(json::Object{{"event_id", kestrova::new_uuid()},
                                      {"date", TODAY.addDays(i % 120 - 60).toString("yyyy-MM-dd").toStdString()},
                                      {"title", "Event " + std::to_string(i) + " " + phrase(i, 3)},
                                      {"time", i % 5 == 0 ? std::string() : std::to_string(8 + i % 10) + ":00"},
                                      {"notes", phrase(i + 2, 8)}});
        // Companies repeat over 300 names, while names, e-mail addresses and phone numbers each
        // carry i and so differ per contact.
        contacts.push_back(json::Object{{"contact_id", kestrova::new_uuid()},
                                        {"name", "Person " + std::to_string(i) + " " + WORDS[i % 16]},
                                        {"company", "Company " + std::to_string(i % 300)},
                                        {"email", "person" + std::to_string(i) + "@example.org"},
                                        {"phone", "+1 555 " + std::to_string(100000 + i)},
                                        {"address", std::to_string(i) + " Main Street"},
                                        {"notes", phrase(i + 3, 10)}});
    }
    // rows is taken by value, so the std::move at each call hands the array over instead of
    // copying 5,000 rows.
    const auto put = [&root](const char* name, const char* key, json::Array rows) {
        std::ofstream out(root / name, std::ios::binary);
        out << kestrova::json_dumps_pretty(json::Object{{"schema_version", 1}, {key, std::move(rows)}});
    };
    put("tasks.json", "tasks", std::move(tasks));
    put("calendar.json", "events", std::move(events));
    put("contacts.json", "contacts", std::move(contacts));
}

// Runs the event loop until nothing is pending: layouts, repaints and the
// deferred work of item views.
void settle() {
    // Three rounds let events posted while earlier ones are handled also run. The count is fixed;
    // the loop does not wait until the queue is proven empty.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// One sample's wall-clock and processor time.
class Sample {
public:
    // cpu_ms converts std::clock ticks to milliseconds: 50,000 ticks at CLOCKS_PER_SEC of
    // 1,000,000 give 50 ms.
    Sample() : cpu_start_(std::clock()) { timer_.start(); }
    double wall_ms() const { return static_cast<double>(timer_.nsecsElapsed()) / 1e6; }
    double cpu_ms() const { return 1000.0 * static_cast<double>(std::clock() - cpu_start_) / CLOCKS_PER_SEC; }

private:
    QElapsedTimer timer_;
    std::clock_t cpu_start_;
};

// wall and cpu grow together, one entry each per iteration, so they always have equal sizes.
struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    // Ends a sample: its wall time is the iteration's time.
    void add(benchmark::State& state, const Sample& sample) {
        const double ms = sample.wall_ms();
        cpu.push_back(sample.cpu_ms());
        wall.push_back(ms);
        // Google Benchmark takes seconds here. With UseManualTime this wall time replaces its own
        // timing, so work after add in an iteration is not counted.
        state.SetIterationTime(ms / 1000.0);
    }
};

// With no samples no counters are set. After sorting, the median is the element at size / 2: index
// 7 of 15, or index 30 of 60, which is the upper of the two middle values.
void report(benchmark::State& state, Samples& samples) {
    if (samples.wall.empty()) return;
    std::sort(samples.wall.begin(), samples.wall.end());
    std::sort(samples.cpu.begin(), samples.cpu.end());
    state.counters["median_ms"] = samples.wall[samples.wall.size() / 2];
    state.counters["worst_ms"] = samples.wall.back();
    state.counters["cpu_median_ms"] = samples.cpu[samples.cpu.size() / 2];
    state.counters["cpu_worst_ms"] = samples.cpu.back();
}

// Only construction, show and settling are timed. The view is destroyed and settled after add, so
// its teardown neither counts nor spills into the next sample.
template <typename Build>
void build_view(benchmark::State& state, Build build) {
    Samples samples;
    for (auto _ : state) {
        const Sample sample;
        std::unique_ptr<QWidget> view = build();
        // A fixed size keeps the first layout the same on every iteration.
        view->resize(1384, 870);
        view->show();
        settle();
        samples.add(state, sample);
        view.reset();
        settle();
    }
    report(state, samples);
}

void BM_BuildTasksView(benchmark::State& state) {
    build_view(state, [] { return std::make_unique<TasksFrame>(kestrova::ModuleViewInputs{}, nullptr, fixed_clock()); });
}
void BM_BuildCalendarView(benchmark::State& state) {
    build_view(state,
               [] { return std::make_unique<CalendarFrame>(kestrova::ModuleViewInputs{}, nullptr, fixed_clock()); });
}
void BM_BuildContactsView(benchmark::State& state) {
    build_view(state, [] { return std::make_unique<ContactsFrame>(kestrova::ModuleViewInputs{}, nullptr); });
}

// Types a letter into the search field and takes it back, alternately: each
// keystroke filters and sorts all 5,000 items again.
void search_keystrokes(benchmark::State& state, ListFrame& view, const char* letters) {
    // The view is shown and settled before the loop, so its initial build is not part of the first
    // keystroke sample.
    view.resize(1384, 870);
    view.show();
    settle();
    Samples samples;
    int step = 0;
    for (auto _ : state) {
        // Even steps type a letter and odd steps erase it, so the field alternates between empty
        // and one letter; with "rpet" steps 0, 2, 4 and 6 type r, p, e and t, then the cycle
        // repeats.
        const bool type = step % 2 == 0;
        const char letter = letters[(step / 2) % std::char_traits<char>::length(letters)];
        ++step;
        const Sample sample;
        if (type) {
            // QTest::keyClick sends a real press and release to the search field, so filtering
            // runs through the same input path as typing.
            QTest::keyClick(view.search_field(), letter);
        } else {
            QTest::keyClick(view.search_field(), Qt::Key_Backspace);
        }
        settle();
        samples.add(state, sample);
    }
    report(state, samples);
    // With 60 iterations the last step, 59, is a backspace, so this counts items listed once the
    // field is empty again.
    state.counters["listed_at_end"] = static_cast<double>(view.listed().size());
}

void BM_TasksSearchKeystroke(benchmark::State& state) {
    // The view is built outside the timed loop; only the keystrokes are measured.
    TasksFrame view(kestrova::ModuleViewInputs{}, nullptr, fixed_clock());
    search_keystrokes(state, view, "rpet");
}
void BM_ContactsSearchKeystroke(benchmark::State& state) {
    ContactsFrame view(kestrova::ModuleViewInputs{}, nullptr);
    search_keystrokes(state, view, "p1ce");
}

// Clicks one day after another: the grid is drawn again and the day's events listed.
void BM_CalendarDayClick(benchmark::State& state) {
    CalendarFrame view(kestrova::ModuleViewInputs{}, nullptr, fixed_clock());
    view.resize(1384, 870);
    view.show();
    settle();
    Samples samples;
    int day = 1;
    for (auto _ : state) {
        // day runs 2, 3, …, 28 and then wraps to 1 (28 % 28 + 1), staying within days every month
        // has.
        day = day % 28 + 1;
        // The cell is looked up before the sample starts, so the lookup is not timed.
        QWidget* cell = view.day_cell(day);
        const Sample sample;
        QTest::mouseClick(cell, Qt::LeftButton);
        settle();
        samples.add(state, sample);
    }
    report(state, samples);
}

// Iteration counts are fixed: 15 builds, and 60 keystrokes or clicks per benchmark, an even number
// that ends each search run on a backspace.
BENCHMARK(BM_BuildTasksView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_BuildCalendarView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_BuildContactsView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_TasksSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_ContactsSearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_CalendarDayClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
    // An already set platform is kept; otherwise Qt renders offscreen, so the suite needs no
    // display.
    if (!kestrova::platform::env("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication removes the arguments it recognises from argv before benchmark::Initialize
    // reads the rest.
    QApplication app(argc, argv);
    kestrova::configure_suite_styles(app);  // as the shell does before building views
    const fs::path profile =
        kestrova::platform::create_private_temp_dir(kestrova::platform::temp_root(), "kestrova-bench-organizer-");
    // The override and the files are in place before any benchmark runs, so every view built below
    // reads this one generated profile.
    kestrova::set_data_root_override(profile);
    write_profile(profile);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The error_code overload keeps a failed removal from throwing at exit; the result is
    // deliberately discarded.
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    return 0;
}
