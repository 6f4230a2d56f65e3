/*
 * Builds the shared list view and keeps the list, the form and the current position in step. The
 * constructor stacks the ribbon, a splitter holding search and list beside the detail form, and
 * the status bar. Search edits and selection changes run through the view's guard. refresh asks
 * the derived view for ordered positions, shows them in the model and reselects the target;
 * refreshing_ stops the selection signal this raises from reloading the form. load_form and
 * clear_after_delete set filling_ while they write the form, so only user edits clear
 * untouched_after_clear_.
 */
#include "organizer/view/list_frame.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "organizer/model/messages.h"
#include "ui/messages.h"
#include "ui/styles.h"
#include "ui/widgets.h"

namespace kestrova::organizer {

ListFrame::ListFrame(std::string module, ModuleViewInputs inputs, QWidget* parent, ListLayout layout)
    : ModuleView(std::move(module), std::move(inputs), parent), layout_(std::move(layout)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    ribbon_ = organizer_ribbon(this, layout_.ribbon_label, layout_.color, 14);
    root->addWidget(ribbon_);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* list_side = new QFrame(split);
    set_role(list_side, "panel");
    auto* list_layout = new QVBoxLayout(list_side);
    list_layout->setContentsMargins(12, 12, 12, 12);
    list_layout->setSpacing(12);
    search_ = new QLineEdit(list_side);
    // Focus given to the view (the shell shows it) lands in the search box.
    setFocusProxy(search_);
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    pad_line_field(search_);
    list_layout->addWidget(search_);

    QStringList headings;
    for (const ListColumn& column : layout_.columns) headings << column.heading;
    // Each model row stands for a collection position; its text comes from the derived view's cell
    // for that position and column.
    model_ = new PositionListModel(
        headings, [this](std::size_t position, int column) { return cell(position, column); }, this);
    list_ = new QTreeView(list_side);
    list_->setAccessibleName(QString::fromStdString(module_name()) + QStringLiteral(" list"));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->header()->setStretchLastSection(true);
    // Widths come from the layout in column order; the last column also stretches to fill the
    // list.
    for (int i = 0; i < static_cast<int>(layout_.columns.size()); ++i) list_->setColumnWidth(i, layout_.columns[i].width);
    list_layout->addWidget(list_, 1);

    auto* detail = new QFrame(split);
    set_role(detail, "panel");
    form_.emplace(detail, layout_.heading, layout_.color);
    split->addWidget(list_side);
    split->addWidget(detail);
    split->setStretchFactor(0, layout_.list_weight);
    split->setStretchFactor(1, layout_.detail_weight);
    // Qt scales these sizes to the space available, so the list and form start in the ratio 1000
    // to detail_width, for Contacts 1000 to 390.
    split->setSizes({1000, layout_.detail_width});
    root->addWidget(split, 1);

    auto* bar = new StatusBar(this);
    status_ = bar->add_left(QString(messages::READY.data()));
    count_ = bar->add_right(organizer::count_text(0, layout_.noun), true);
    status_->setAccessibleName(QStringLiteral("Status"));
    count_->setAccessibleName(QStringLiteral("Count"));
    root->addWidget(bar);

    // Every search keystroke rebuilds the list. refresh keeps the current item's form as it is, so
    // unsaved edits survive.
    connect(search_, &QLineEdit::textChanged, this, [this] { run([this] { refresh(); }); });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { run([this] { on_selection(); }); });
}

ListFrame::~ListFrame() { model_->show_positions({}); }

void ListFrame::run(const std::function<void()>& action) { guarded(this, message_title(), action); }

void ListFrame::add_button(const QString& text, std::function<void()> command) {
    QPushButton* control = ribbon_button(ribbon_, text, std::move(command), std::nullopt, false, std::nullopt,
                                         message_title());
    control->setAccessibleName(text);
    ribbon_->add(control);
}

QPushButton* ListFrame::button(const QString& text) const {
    // The first ribbon button whose text matches exactly is returned; nullptr when none matches.
    for (QPushButton* control : ribbon_->findChildren<QPushButton*>()) {
        if (control->text() == text) return control;
    }
    return nullptr;
}

QString ListFrame::status_text() const { return status_->text(); }
QString ListFrame::count_text() const { return count_->text(); }
void ListFrame::set_status(const QString& text) { status_->setText(text); }

void ListFrame::refresh(std::optional<std::size_t> select) {
    // An explicit position wins over the current one.
    const std::optional<std::size_t> target = select ? select : current_;
    std::optional<int> row;
    {
        // Set while the model is replaced and the row reselected, so on_selection returns at once
        // for the signals this raises.
        refreshing_ = true;
        // The needle is trimmed and lower-cased, as ordered expects and as the cached haystacks
        // are.
        model_->show_positions(ordered(search_->text().trimmed().toLower()));
        const std::vector<std::size_t>& shown = listed();
        if (target) {
            const auto found = std::find(shown.begin(), shown.end(), *target);
            // When the search hides the target, row stays empty: nothing is selected, no form is
            // loaded and current_ keeps its value.
            if (found != shown.end()) row = static_cast<int>(found - shown.begin());
        }
        if (row) {
            const QModelIndex index = model_->index(*row, 0);
            list_->selectionModel()->setCurrentIndex(index,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            list_->scrollTo(index);
        }
        refreshing_ = false;
    }
    // The form is loaded only for a listed target other than the current item. After add_item sets
    // current to position 5 and calls refresh(5), the two are equal, which is why add_item calls
    // load_form itself.
    if (row && *target != current_) load_form(*target);
    // The count is of all items, not of the listed ones: with 10 tasks and 3 matches it still
    // reads "10 tasks".
    count_->setText(organizer::count_text(item_count(), layout_.noun));
}

void ListFrame::on_selection() {
    if (refreshing_) return;
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const auto row = static_cast<std::size_t>(rows.first().row());
    // Guards against a row the model reports beyond the listed positions.
    if (row >= listed().size()) return;
    // The current item is not loaded again: its form may hold edits.
    if (listed()[row] != current_) load_form(listed()[row]);
}

void ListFrame::load_form(std::size_t position) {
    current_ = position;
    // filling_ stops the edit watchers from counting the fields fill_form sets.
    filling_ = true;
    fill_form(position);
    filling_ = false;
    // Loading any item ends the after-Delete state, so a later Save writes into this item.
    untouched_after_clear_ = false;
    report_title(QString::fromStdString(module_name()) + QStringLiteral(" \u2014 ") + title_of(position), false);
}

void ListFrame::clear_after_delete() {
    current_.reset();
    filling_ = true;
    // The clear's own change signals are ignored through filling_, so untouched_after_clear_ stays
    // true until the user types.
    clear_form();
    filling_ = false;
    untouched_after_clear_ = true;
}

void ListFrame::watch_edits(QObject* control) {
    const auto touched = [this] {
        // Programmatic writes under filling_ do not count as touching the form.
        if (!filling_) untouched_after_clear_ = false;
    };
    // Only line edits, combo boxes and plain-text areas are connected; any other control is
    // ignored.
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        connect(line, &QLineEdit::textChanged, this, touched);
    } else if (auto* box = qobject_cast<QComboBox*>(control)) {
        connect(box, &QComboBox::currentIndexChanged, this, touched);
    } else if (auto* notes = qobject_cast<QPlainTextEdit*>(control)) {
        connect(notes, &QPlainTextEdit::textChanged, this, touched);
    }
}

}  // namespace kestrova::organizer
