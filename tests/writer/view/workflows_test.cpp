// The Writer's file workflows in the window: the state each workflow leaves
// (path, protected original, changed flag, snapshot), the policy's warnings,
// PDF export, foreign formats behind the busy dialog, autosave snapshots,
// recovery and printing.

#include <QCoreApplication>
#include <QTextDocument>

#include <cstdlib>
#include <functional>

#include "core/recovery_store.h"
#include "data_boundary/json.h"
#include "ooxml/docx_reader.h"
#include "support/zip_builder.h"
#include "writer/files/writer_save.h"
#include "writer_fixture.h"

namespace kestrova::writer::view_test {
namespace {

using kestrova::test::RawEntry;

// Sets an environment variable for its lifetime.
class ScopedEnv {
public:
    // Runs the Writer's file workflows against a fixture that installs its own print and busy
    // handlers, recording each request and letting a test fail a print or cancel a conversion. The
    // tests cover the type lists of the open and save dialogs, a table of what new, open, save as,
    // export, recover and autosave leave in the session, the warnings on protected imports, each
    // format's encoder, PDF export, linked destinations, conversion through a replaceable
    // converter, autosave rounds and RecoveryStore snapshots, recovery and printing. ScopedEnv
    // points KESTROVA_SOFFICE at a script for one test and restores it at scope end. SetUp
    // installs the handlers after the base setup; TearDown restores the previous ones before the
    // base teardown.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into previous_ before setenv, since the getenv pointer need not
        // stay valid afterwards.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts back the value seen at construction, or removes the variable if it was unset then.
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Points at the caller's string, here always a literal, so it must outlive the object.
    const char* name_;
    // Empty when the variable was unset at construction.
    std::optional<std::string> previous_;
};

// One call to the print handler: the request's title and its document's plain text, or an empty
// text when no document came.
struct Printed {
    QString title;
    QString text;
};

class WorkflowTest : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        // Each request is recorded before the outcome is decided, so a failing print still counts
        // in printed.
        previous_print_ = set_print_handler([this](QWidget*, const PrintRequest& request) {
            printed.push_back({request.title, request.document ? request.document->toPlainText() : QString()});
            // print_failure turns the call into a thrown error carrying its text.
            if (print_failure) throw std::runtime_error(*print_failure);
            return print_outcome;
        });
        // The busy dialog runs the work here, on the test's thread, and
        // records what the view held while it ran.
        previous_busy_ = set_busy_handler([this](QWidget*, const BusyRequest& request, const std::function<void()>& work) {
            busy.push_back(request);
            // True only when snapshots are held and no autosave round is pending while the work
            // runs.
            held_during_work.push_back(view->session().snapshots_held() && !view->autosave_scheduled());
            // With cancel_busy the cancel callback runs before the work, so the work meets an
            // already cancelled conversion.
            if (cancel_busy && request.cancel) request.cancel();
            try {
                work();
            } catch (...) {
                // A work failure after a cancel is reported as Cancelled; without cancel_busy the
                // error propagates to the view.
                if (cancel_busy) return BusyOutcome::Cancelled;
                throw;
            }
            return BusyOutcome::Finished;
        });
    }
    // Restored before the base teardown, the reverse of SetUp's order.
    void TearDown() override {
        set_print_handler(previous_print_);
        set_busy_handler(previous_busy_);
        WriterTest::TearDown();
    }

    // Reads the store fresh on each call, Writer records only.
    std::vector<RecoveryRecord> snapshots() const { return RecoveryStore().list("Writer"); }
    // Delivers the session's queued notes (status after a snapshot write).
    void settle() {
        // A due spell check would put its own note in the status line.
        view->run_due_spell_check();
        // Flushing and then processing events lets a snapshot's note reach the status line before
        // the test reads it.
        view->session().flush_snapshots();
        QCoreApplication::processEvents();
    }
    void edit(const char* keys = "x") { QTest::keyClicks(view->text_area(), keys); }
    // Builds a minimal ODT: a zip with the mimetype entry and a content.xml that wraps body in
    // office:text with both namespaces declared.
    fs::path odt(const std::string& name, const std::string& body) {
        const fs::path path = root_ / name;
        const std::string content =
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
            body + "</office:text></office:body></office:document-content>";
        kestrova::test::write_bytes(path, kestrova::test::build_zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                                                     {"content.xml", content}}));
        return path;
    }
    // A converter that fails at once: LibreOffice is as good as absent.
    fs::path failing_soffice() {
        const fs::path path = root_ / "fake-soffice";
        put_file(path, "#!/bin/sh\nexit 3\n");
        // The script must be executable to be run as the converter.
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    std::vector<Printed> printed;
    PrintOutcome print_outcome = PrintOutcome::Printed;
    // When set, the print handler throws this text after recording the request.
    std::optional<std::string> print_failure;
    std::vector<BusyRequest> busy;
    std::vector<bool> held_during_work;
    // Makes the busy handler cancel before running the work.
    bool cancel_busy = false;

private:
    PrintHandler previous_print_;
    BusyHandler previous_busy_;
};

// Flattens each file type into its name and space-joined patterns, e.g. "Markdown *.md".
std::vector<QString> labels(const std::vector<FileType>& types) {
    std::vector<QString> out;
    for (const FileType& type : types) out.push_back(type.name + " " + type.patterns.join(' '));
    return out;
}

TEST_F(WorkflowTest, DialogsOfferTheirTypesInOrder) {
    open_answer = std::nullopt;
    save_answer = std::nullopt;
    // Every dialog is cancelled: open, save_as and export_pdf all fail.
    EXPECT_FALSE(view->open_document());
    EXPECT_FALSE(view->save_as());
    EXPECT_FALSE(view->export_pdf());
    // One open request; save_as and export_pdf each made one save request, in that order.
    ASSERT_EQ(dialogs_.open_requests.size(), 1u);
    ASSERT_EQ(dialogs_.save_requests.size(), 2u);
    EXPECT_EQ(labels(dialogs_.open_requests[0].types),
              (std::vector<QString>{"Kestrova documents *.kdoc",
                                    "Word/OpenDocument *.docx *.doc *.docm *.dot *.dotx *.odt *.ott",
                                    "Legacy/other documents *.rtf *.wps *.wpd *.abw *.sxw *.lwp *.cwk *.pages",
                                    "Text and Markdown *.txt *.md", "HTML *.html *.htm", "All files *.*"}));
    EXPECT_EQ(labels(dialogs_.save_requests[0].types),
              (std::vector<QString>{"Kestrova document *.kdoc", "Word document *.docx", "Text *.txt",
                                    "Markdown *.md", "HTML *.html", "Rich Text *.rtf", "PDF *.pdf"}));
    EXPECT_EQ(dialogs_.save_requests[0].default_suffix, ".kdoc");
    EXPECT_EQ(labels(dialogs_.save_requests[1].types), (std::vector<QString>{"PDF *.pdf"}));
    EXPECT_EQ(dialogs_.save_requests[1].default_suffix, ".pdf");
}

// What each workflow leaves, as in the view's state table.
TEST_F(WorkflowTest, StateTable) {
    // New: the recovery id changed; Kept: unchanged; Record: taken from the recovered record.
    enum class Id { New, Kept, Record };
    struct Row {
        const char* event;
        std::function<void()> before;  // brings the view into the row's starting state
        std::function<bool()> act;
        std::optional<std::string> path;  // file name, or absent for no file
        bool protects;                    // Save would ask "Original File Protected"
        bool changed;
        Id id;
        bool snapshot_after;  // a snapshot of the view's identifier is on disk afterwards
    };
    const fs::path kdoc = root_ / "a.kdoc";
    const fs::path rtf = root_ / "a.rtf";
    put_file(kdoc, R"({"text": "native"})");
    put_file(rtf, "{\\rtf1 rich}");
    // Leaves the view changed with exactly one snapshot on disk, so each row can show whether its
    // workflow removes it.
    const auto dirty_with_snapshot = [this] {
        edit();
        view->autosave();
        settle();
        ASSERT_EQ(snapshots().size(), 1u);
    };
    RecoveryRecord record;
    record.recovery_id = "0b9f5b1e-7c1a-4c9e-9a53-2d0a1c9e0f11";
    record.module = "Writer";
    record.title = "a";
    record.original_path = rtf.string();
    record.saved_at = "2026-01-01T10:00:00";
    // original_path points at a.rtf, so recovery gives back an RTF path, which the recover row
    // expects to be protected.
    record.payload = KestrovaDocument{"a", "recovered text", {}, {}, 1, {}}.to_dict();

    // Read across: opening rtf and saving as txt leave a protected path, export pdf and autosave
    // keep the document changed with a snapshot under the same id, and recover takes the record's
    // id and path and stays changed.
    const std::vector<Row> rows = {
        {"new", dirty_with_snapshot, [this] { answer = Answer::No; return view->new_document(true); }, std::nullopt,
         false, false, Id::New, false},
        {"open kdoc", dirty_with_snapshot, [&] { answer = Answer::No; return view->open_document(kdoc); }, "a.kdoc",
         false, false, Id::New, false},
        {"open rtf", {}, [&] { return view->open_document(rtf); }, "a.rtf", true, false, Id::New, false},
        {"save as kdoc", dirty_with_snapshot,
         [&] { save_answer = QString::fromStdString((root_ / "b").string()); return view->save_as(); }, "b.kdoc",
         false, false, Id::Kept, false},
        {"save as txt", dirty_with_snapshot,
         [&] { save_answer = QString::fromStdString((root_ / "b.txt").string()); return view->save_as(); }, "b.txt",
         true, false, Id::Kept, false},
        {"export pdf", dirty_with_snapshot,
         [&] { save_answer = QString::fromStdString((root_ / "b.pdf").string()); return view->export_pdf(); },
         std::nullopt, false, true, Id::Kept, true},
        {"recover", {}, [&] { view->recover_record(record); return true; }, "a.rtf", true, true, Id::Record, false},
        {"autosave", [this] { edit(); }, [this] { view->autosave(); settle(); return true; }, std::nullopt, false,
         true, Id::Kept, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        answer = Answer::No;
        // Every row starts from a clean new document and an empty store, so no row leaks into the
        // next.
        ASSERT_TRUE(view->new_document(true));
        RecoveryStore().clear();
        if (row.before) row.before();
        const std::string id_before = view->session().recovery_id();
        ASSERT_TRUE(row.act());
        const auto& path = view->session().current_path();
        // Compares only the file name of the current path, or nullopt when there is none.
        EXPECT_EQ(path ? std::optional<std::string>(path->filename().string()) : std::nullopt, row.path);
        EXPECT_EQ(view->session().protected_import_source().has_value(), row.protects);
        EXPECT_EQ(view->session().dirty(), row.changed);
        switch (row.id) {
            case Id::New: EXPECT_NE(view->session().recovery_id(), id_before); break;
            case Id::Kept: EXPECT_EQ(view->session().recovery_id(), id_before); break;
            case Id::Record: EXPECT_EQ(view->session().recovery_id(), record.recovery_id); break;
        }
        // An old snapshot never outlives new, open or save.
        const auto left = snapshots();
        EXPECT_EQ(left.size(), row.snapshot_after ? 1u : 0u);
        // The surviving snapshot must belong to the current id.
        if (row.snapshot_after && !left.empty()) EXPECT_EQ(left[0].recovery_id, view->session().recovery_id());
    }
}

TEST_F(WorkflowTest, PolicyRefusalsAreWarnings) {
    const fs::path docx = root_ / "a.docx";
    KestrovaDocument source;
    source.text = "from word";
    // Real DOCX bytes, so the open goes through import and the file becomes a protected original.
    put_file(docx, encode_writer_file(source, ".docx").bytes);
    ASSERT_TRUE(view->open_document(docx));
    const std::string original = slurp(docx);
    // A directory named like a .kdoc file, for the folder case.
    fs::create_directories(root_ / "folder.kdoc");
    edit();
    struct Case {
        std::string destination;
        std::string message;
    };
    // Each destination is refused by a different check, after yes to saving a new copy.
    const std::vector<Case> cases = {
        // Save, yes to a new copy, then the original's own name.
        {docx.string(),
         "The original imported file is protected. Choose a different filename or folder so Kestrova can save a new "
         "copy."},
        {(root_ / "x.doc").string(),
         ".doc is import-only in Kestrova Writer. Choose a Kestrova-native or supported export format instead."},
        {(root_ / "folder.kdoc").string(), "The selected destination is a folder, not a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        messages.clear();
        questions.clear();
        yes = true;
        save_answer = QString::fromStdString(c.destination);
        // Save on a protected import asks first, then takes save_answer from the dialog; the
        // refusal is a warning, and the document stays changed at its old path.
        EXPECT_FALSE(view->save());
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].title, "Original File Protected");
        EXPECT_EQ(questions[0].text,
                  "This document was imported from another format. Kestrova will not overwrite the original because "
                  "unsupported features could be lost.\n\nSave a new copy instead?");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(messages[0].title, "Kestrova Writer");
        EXPECT_EQ(messages[0].text.toStdString(), c.message);
        EXPECT_TRUE(view->session().dirty());
        EXPECT_EQ(view->session().current_path(), docx);
    }
    // No case wrote over the original or created the .doc file.
    EXPECT_EQ(slurp(docx), original);
    EXPECT_FALSE(fs::exists(root_ / "x.doc"));
    // No to the new copy: nothing is written and the save fails.
    yes = false;
    save_answer = QString::fromStdString((root_ / "copy.kdoc").string());
    EXPECT_FALSE(view->save());
    EXPECT_FALSE(fs::exists(root_ / "copy.kdoc"));
    // A question that cannot be shown fails the save too.
    const YesNoHandler answering = set_yes_no_handler([](QWidget*, const QString&, const QString&) -> bool {
        throw std::runtime_error("no display");
    });
    EXPECT_FALSE(view->save());
    // set_yes_no_handler returned the previous handler, which is put back here.
    set_yes_no_handler(answering);
    EXPECT_FALSE(fs::exists(root_ / "copy.kdoc"));
}

TEST_F(WorkflowTest, SavesEachFormatThroughItsEncoder) {
    // The & and < let the HTML case check escaping.
    load("Title\nbody & <tags>");
    const struct {
        const char* name;
        std::function<void(const fs::path&)> check;
    } cases[] = {
        {"out.kdoc", [](const fs::path& p) { EXPECT_EQ(load_native(p).text, "Title\nbody & <tags>"); }},
        {"out.txt", [](const fs::path& p) { EXPECT_EQ(slurp(p), "Title\nbody & <tags>"); }},
        {"out.md", [](const fs::path& p) { EXPECT_EQ(slurp(p), "Title\nbody & <tags>"); }},
        {"out.html", [](const fs::path& p) { EXPECT_NE(slurp(p).find("body &amp; &lt;tags&gt;"), std::string::npos); }},
        {"out.rtf", [](const fs::path& p) { EXPECT_EQ(read_text_document(p).text, "Title\nbody & <tags>"); }},
        {"out.docx", [](const fs::path& p) { EXPECT_EQ(ooxml::load_docx(p).text, "Title\nbody & <tags>"); }},
    };
    // Each save_as writes the chosen extension's format, shows no message, and moves the path and
    // the front of the recent list to the new file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        save_answer = QString::fromStdString((root_ / c.name).string());
        ASSERT_TRUE(view->save_as());
        EXPECT_TRUE(messages.empty());
        c.check(root_ / c.name);
        EXPECT_EQ(view->path_text().toStdString(), (root_ / c.name).string());
        EXPECT_EQ(recent_->load().front().path, (root_ / c.name).string());
    }
}

TEST_F(WorkflowTest, DocxSaveSaysHowManyCharactersWereReplaced) {
    // The second literal is split so the b is not read as part of the \x01 escape; one replaced
    // character takes the singular wording, four the plural, and none leaves just the file name.
    const struct {
        std::string text;
        QString status;
    } cases[] = {
        {"plain", "out0.docx"},
        {std::string("a\x01" "b"), "Saved out1.docx; 1 character that DOCX cannot hold was replaced with \uFFFD"},
        {std::string("\x02\x03\x04\x05"), "Saved out2.docx; 4 characters that DOCX cannot hold were replaced with \uFFFD"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        load(c.text);
        const fs::path out = root_ / ("out" + std::to_string(n++) + ".docx");
        save_answer = QString::fromStdString(out.string());
        ASSERT_TRUE(view->save_as());
        EXPECT_EQ(view->status_text(), c.status);
        // No \x01 remains in the saved DOCX.
        EXPECT_EQ(ooxml::load_docx(out).text.find('\x01'), std::string::npos);
    }
}

TEST_F(WorkflowTest, PdfExportLeavesTheDocumentAsItWas) {
    const fs::path kdoc = root_ / "a.kdoc";
    put_file(kdoc, R"({"text": "Hello PDF"})");
    ASSERT_TRUE(view->open_document(kdoc));
    // The edit makes the document changed, so the test can show export leaves it that way.
    edit("!");
    const auto recent_before = recent_->load().size();
    titles.clear();
    // Given without an extension, export appends .pdf.
    save_answer = QString::fromStdString((root_ / "a").string());
    ASSERT_TRUE(view->export_pdf());
    const std::string pdf = slurp(root_ / "a.pdf");
    // rfind at position 0 checks the file starts with the PDF header.
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(view->status_text(), "Exported a.pdf; document source unchanged");
    // No title report: export leaves the window's title state alone.
    EXPECT_TRUE(titles.empty());
    EXPECT_TRUE(view->session().dirty());
    EXPECT_EQ(view->session().current_path(), kdoc);
    EXPECT_EQ(view->path_text().toStdString(), kdoc.string());
    EXPECT_EQ(recent_->load().size(), recent_before);
    const std::string shown = kestrova::test::slurp(kdoc);
    // The source .kdoc on disk was not rewritten.
    EXPECT_EQ(shown, R"({"text": "Hello PDF"})");
    // A name typed with another writable extension is written in that format.
    save_answer = QString::fromStdString((root_ / "typed.txt").string());
    ASSERT_TRUE(view->export_pdf());
    // The "!" typed after opening leads the text, so the .txt holds "!Hello PDF".
    EXPECT_EQ(slurp(root_ / "typed.txt"), "!Hello PDF");
}

// A chosen name that is a link: the file it leads to is written, in that
// file's own format, so it stays readable as what its name says.
TEST_F(WorkflowTest, LinkedDestinationIsWrittenInItsTargetsFormat) {
    load("linked body");
    // Each link's extension differs from its target's, and the target's decides the format, even
    // for a .pdf link under export_pdf.
    const struct {
        const char* link;
        const char* target;
        bool export_pdf;
        std::function<void(const fs::path&)> check;
    } cases[] = {
        {"as-kdoc.kdoc", "plain.txt", false, [](const fs::path& p) { EXPECT_EQ(slurp(p), "linked body"); }},
        {"as-pdf.pdf", "native.kdoc", true, [](const fs::path& p) { EXPECT_EQ(load_native(p).text, "linked body"); }},
        {"as-txt.txt", "word.docx", false,
         [](const fs::path& p) { EXPECT_EQ(ooxml::load_docx(p).text, "linked body"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path target = root_ / c.target;
        put_file(target, "old");
        // The link at root_/c.link leads to the target file.
        fs::create_symlink(target, root_ / c.link);
        messages.clear();
        save_answer = QString::fromStdString((root_ / c.link).string());
        ASSERT_TRUE(c.export_pdf ? view->export_pdf() : view->save_as());
        EXPECT_TRUE(messages.empty());
        // Reads the target, which must now hold the new content in its own format.
        c.check(target);
    }
}

TEST_F(WorkflowTest, OdtWithoutLibreOfficeOpensThroughTheFallbackBehindTheBusyDialog) {
    // The converter exits with status 3 at once, so the ODT goes through the built-in fallback.
    const ScopedEnv soffice("KESTROVA_SOFFICE", failing_soffice().string());
    const fs::path path = odt("report.odt", "<text:h text:outline-level=\"1\">Heading</text:h><text:p>Body</text:p>");
    ASSERT_TRUE(view->open_document(path));
    EXPECT_EQ(text(), "Heading\nBody");
    // The fallback kept the heading's text but no tag for it.
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(view->status_text(), "ODT opened using reduced-fidelity built-in fallback; original was not modified.");
    EXPECT_EQ(view->session().current_path(), path);
    EXPECT_TRUE(view->session().protected_import_source().has_value());
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].title, "Kestrova Writer");
    EXPECT_EQ(busy[0].text, "Converting report.odt\u2026");
    // The conversion offers a cancel callback.
    EXPECT_TRUE(bool(busy[0].cancel));
    // Snapshots and the autosave round wait while the conversion runs, and come back after.
    EXPECT_EQ(held_during_work, std::vector<bool>{true});
    EXPECT_FALSE(view->session().snapshots_held());
    EXPECT_TRUE(view->autosave_scheduled());
}

TEST_F(WorkflowTest, CancelledConversionLeavesTheDocument) {
    // A converter that would run for a minute; Cancel ends its process group.
    const fs::path script = root_ / "slow-soffice";
    put_file(script, "#!/bin/sh\nsleep 60\n");
    fs::permissions(script, fs::perms::owner_all);
    const ScopedEnv soffice("KESTROVA_SOFFICE", script.string());
    const fs::path legacy = root_ / "old.doc";
    put_file(legacy, "legacy bytes");
    edit("keep");
    answer = Answer::No;
    cancel_busy = true;
    // No to the save question lets the open reach the conversion, which the busy handler cancels;
    // a cancel shows no message and leaves the typed text and changed flag.
    EXPECT_FALSE(view->open_document(legacy));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(text(), "keep");
    EXPECT_TRUE(view->session().dirty());
    // The .odt route is cancelled too, without falling back to its extraction.
    EXPECT_FALSE(view->open_document(odt("b.odt", "<text:p>Body</text:p>")));
    EXPECT_EQ(text(), "keep");
    // Both opens went behind the busy dialog, one request each.
    EXPECT_EQ(busy.size(), 2u);
    // A failed conversion (not cancelled) is an open error.
    cancel_busy = false;
    // Rewriting the script makes the converter fail at once.
    put_file(script, "#!/bin/sh\nexit 3\n");
    EXPECT_FALSE(view->open_document(legacy));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Could not open the document.\n\n"));
    EXPECT_EQ(text(), "keep");
}

TEST_F(WorkflowTest, AutosaveRoundsFollowTheSetting) {
    // The setting in seconds maps to the interval: 10 gives 10000 ms, 5 gives the same 10000, and
    // 45 gives 45000.
    const struct {
        std::int64_t seconds;
        int interval_ms;
    } cases[] = {{10, 10000}, {5, 10000}, {45, 45000}};
    // The first round is due from construction on (the default is 30 seconds).
    EXPECT_TRUE(view->autosave_scheduled());
    EXPECT_EQ(view->autosave_interval_ms(), 30000);
    for (const auto& c : cases) {
        settings_.autosave_seconds = c.seconds;
        // The setting is read at each round.
        view->autosave();
        EXPECT_TRUE(view->autosave_scheduled());
        EXPECT_EQ(view->autosave_interval_ms(), c.interval_ms) << c.seconds;
    }
    // Unchanged: no snapshot. After an edit, the round writes one with the
    // view's record, and Save deletes it.
    settle();
    EXPECT_TRUE(snapshots().empty());
    load("first line");
    // Typing x at offset 0 of the loaded line gives the "xfirst line" payload below.
    edit("x");
    view->autosave();
    settle();
    EXPECT_EQ(view->status_text(), "Recovery copy saved");
    auto saved = snapshots();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].recovery_id, view->session().recovery_id());
    EXPECT_EQ(saved[0].module, "Writer");
    EXPECT_EQ(saved[0].title, "Untitled Document");
    // An untitled document has an empty original_path.
    EXPECT_EQ(saved[0].original_path, "");
    EXPECT_EQ(saved[0].saved_at.size(), 19u);
    EXPECT_EQ(KestrovaDocument::from_dict(json::Value(saved[0].payload)).text, "xfirst line");
    save_answer = QString::fromStdString((root_ / "kept.kdoc").string());
    ASSERT_TRUE(view->save());
    EXPECT_TRUE(snapshots().empty());
    // Held timers do not run; stopped ones never again.
    view->suspend_timers();
    EXPECT_FALSE(view->autosave_scheduled());
    view->resume_timers();
    EXPECT_TRUE(view->autosave_scheduled());
    // After stop_timers even an explicit autosave round does not schedule the next one.
    view->stop_timers();
    view->autosave();
    EXPECT_FALSE(view->autosave_scheduled());
}

TEST_F(WorkflowTest, SnapshotTheReaderWouldRefuseKeepsTheLastGoodOne) {
    load("text");
    edit("a");
    view->autosave();
    settle();
    ASSERT_EQ(snapshots().size(), 1u);
    // The good snapshot's text, kept to compare after the refused write.
    const std::string good = snapshots()[0].payload.find("text")->as_string();
    // More ranges than the .kdoc reader accepts, as a heavily formatted
    // document would carry.
    auto& session = view->session();
    // snapshot_payload is a replaceable function; the original is captured by value so the wrapper
    // can call it and the test can restore it.
    const auto payload = session.snapshot_payload;
    session.snapshot_payload = [payload] {
        json::Object object = payload();
        // MAX_TAGS + 1 identical bold ranges, one over the limit.
        object.set("tags", json::Value(json::Array(MAX_TAGS + 1, json::Value(TagRange{"fmt_bold", "1.0", "1.1", {}}.to_dict()))));
        return object;
    };
    edit("b");
    view->autosave();
    settle();
    // The write is refused, the old snapshot remains with the good text, and the next round is
    // still scheduled.
    EXPECT_EQ(view->status_text(), "Recovery copy could not be updated");
    const auto left = snapshots();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].payload.find("text")->as_string(), good);
    EXPECT_TRUE(view->autosave_scheduled());
    session.snapshot_payload = payload;
}

TEST_F(WorkflowTest, RecoveryTakesOverTheSnapshot) {
    const fs::path rtf = root_ / "a.rtf";
    RecoveryRecord record;
    record.recovery_id = "6f1c2a7e-1d3b-4f5a-8c9d-0e1f2a3b4c5d";
    record.module = "Writer";
    record.title = "a";
    record.original_path = rtf.string();
    record.saved_at = "2026-01-01T10:00:00";
    KestrovaDocument document{"a", "Recovered\nlines", {{"heading_1", "1.0", "1.end", {}}}, {}, 1, {}};
    record.payload = document.to_dict();
    titles.clear();
    view->recover_record(record);
    EXPECT_EQ(text(), "Recovered\nlines");
    EXPECT_EQ(ranges().size(), 1u);
    // Recovery leaves the document changed, titled by the original's file name.
    EXPECT_EQ(view->status_text(), "* a.rtf");
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), std::make_pair(QString("a.rtf"), true));
    EXPECT_EQ(view->session().recovery_id(), record.recovery_id);
    // The next round writes to the same snapshot.
    view->autosave();
    settle();
    ASSERT_EQ(snapshots().size(), 1u);
    EXPECT_EQ(snapshots()[0].recovery_id, record.recovery_id);
    EXPECT_EQ(snapshots()[0].original_path, rtf.string());
    // Save asks for a new copy.
    yes = false;
    // The RTF original_path makes the recovered document a protected import, so Save asks for a
    // copy; declining fails the save.
    EXPECT_FALSE(view->save());
    EXPECT_EQ(questions.back().title, "Original File Protected");

    // A cancelled question keeps everything; a payload the reader refuses
    // reaches the caller (the shell's offer keeps that snapshot).
    RecoveryRecord other = record;
    // A second record with its own id and text, to test the close question that comes before
    // recovery.
    other.recovery_id = "7f1c2a7e-1d3b-4f5a-8c9d-0e1f2a3b4c5d";
    other.payload.set("text", json::Value(std::string("other")));
    answer = Answer::Cancel;
    view->recover_record(other);
    // Cancel at the question left the current text in place.
    EXPECT_EQ(text(), "Recovered\nlines");
    answer = Answer::No;
    // tags as a string is refused when the payload is read; the exception reaches the test and the
    // text still stays.
    other.payload.set("tags", json::Value(std::string("not a list")));
    EXPECT_THROW(view->recover_record(other), std::exception);
    EXPECT_EQ(text(), "Recovered\nlines");
}

TEST_F(WorkflowTest, PrintingReachesThePrinter) {
    load("Print me\nsecond");
    // load leaves the title "Untitled Document", which the print request carries.
    view->print_document();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].title, "Untitled Document");
    EXPECT_EQ(printed[0].text, "Print me\nsecond");
    EXPECT_EQ(view->status_text(), "Sent Untitled Document to the printer");
    // Cancelled: nothing said. A failing printer: an error titled "Print".
    view->set_status("before");
    print_outcome = PrintOutcome::Cancelled;
    view->print_document();
    EXPECT_EQ(view->status_text(), "before");
    EXPECT_TRUE(messages.empty());
    print_failure = "The printer reported an error; the document may not have been printed.";
    view->print_document();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].title, "Print");
    EXPECT_EQ(messages[0].text.toStdString(), *print_failure);
    // All three calls reached the handler, including the cancelled and the failing one.
    EXPECT_EQ(printed.size(), 3u);
}

}  // namespace
}  // namespace kestrova::writer::view_test
