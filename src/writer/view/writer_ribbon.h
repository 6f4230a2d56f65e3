#pragma once
// The Writer's own ribbon: a tab strip (the File menu button and six tab
// buttons) over a body holding the shown tab's groups, each control wired to
// a command of the view. Switching tabs builds the body's groups afresh.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QList>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QGridLayout;
class QHBoxLayout;

namespace kestrova::writer {

class WriterFrame;

class WriterRibbon : public QFrame {
public:
    static constexpr int TAB_STRIP_HEIGHT = 45;
    static constexpr int BODY_HEIGHT = 150;
    // "Home", "Insert", "Layout", "Review", "View", "Help".
    static const QStringList& tab_names();

    WriterRibbon(WriterFrame& frame, QWidget* parent);

    // Remembers the name, colours the tab buttons and rebuilds the body.
    void show_tab(const QString& name);
    const QString& active_tab() const { return active_; }

    QPushButton* file_button() const { return file_button_; }
    QMenu* file_menu() const { return file_menu_; }
    // Opens the File menu below its button, without waiting for it.
    void open_file_menu();
    QPushButton* tab_button(const QString& name) const;
    QFrame* body() const { return body_; }
    // The shown tab's groups; replaced by each show_tab.
    QWidget* groups() const { return groups_; }
    // Controls of the Home and Review tabs; null while another tab is shown.
    QComboBox* family_box() const { return family_box_; }
    QComboBox* size_box() const { return size_box_; }
    QPushButton* line_spacing_button() const { return spacing_button_; }
    QMenu* line_spacing_menu() const { return spacing_menu_; }
    QCheckBox* live_spell_box() const { return live_spell_box_; }
    // The shown tab's button with this text, or null.
    QPushButton* button(const QString& text) const;

    // The system's font families, sorted and without duplicates, read once.
    const QStringList& font_families();
    int font_family_reads() const { return font_family_reads_; }

private:
    struct Button {
        QString text;
        std::function<void()> command;
        int width = 0;  // in characters; 0 for the text's own width
        QString tooltip;
        QString accessible;  // when the text alone says too little
    };

    void build_tab_strip();
    void build_file_menu();
    QFrame* add_group(const QString& title, int width);
    QPushButton* make_button(QWidget* parent, const Button& entry, int cap);
    // Buttons in rows of `per_row`, each `width` characters wide unless it
    // says otherwise, capped to an equal share of the group's width.
    void add_rows(QFrame* group, const QList<Button>& buttons, int per_row);
    QGridLayout* grid_of(QFrame* group);
    void run(const std::function<void()>& command);
    void chain_focus();

    void build_home();
    void build_insert();
    void build_layout();
    void build_review();
    void build_view();
    void build_help();
    void refresh_spacing_caption();

    WriterFrame& frame_;
    QString active_;
    QPushButton* file_button_ = nullptr;
    QMenu* file_menu_ = nullptr;
    std::map<QString, QPushButton*> tab_buttons_;
    QFrame* body_ = nullptr;
    QHBoxLayout* body_layout_ = nullptr;
    QWidget* groups_ = nullptr;
    QHBoxLayout* groups_layout_ = nullptr;
    QList<QWidget*> controls_;
    QPointer<QComboBox> family_box_;
    QPointer<QComboBox> size_box_;
    QPointer<QPushButton> spacing_button_;
    QPointer<QMenu> spacing_menu_;
    QPointer<QCheckBox> live_spell_box_;
    QStringList families_;
    bool families_read_ = false;
    int font_family_reads_ = 0;
};

}  // namespace kestrova::writer
