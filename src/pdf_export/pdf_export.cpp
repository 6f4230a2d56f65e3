#include "pdf_export/pdf_export.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include <fmt/format.h>

#include "core/atomic_write.h"

namespace kestrova::pdf {

namespace {

// Paragraphs at every "\n\n", the way a split on that separator reads them:
// "a\n\n\nb" gives "a" and "\nb".
std::vector<std::string_view> split_paragraphs(std::string_view text) {
    std::vector<std::string_view> paragraphs;
    for (;;) {
        const std::size_t gap = text.find("\n\n");
        paragraphs.push_back(text.substr(0, gap));
        if (gap == std::string_view::npos) break;
        text.remove_prefix(gap + 2);
    }
    return paragraphs;
}

class PageWriter {
public:
    PageWriter(QPdfWriter& writer, const LayoutBatching& batching) : writer_(writer), batching_(batching) {
        // Device units per point: the writer's resolution is in dots per inch.
        scale_ = writer.resolution() / 72.0;
        width_ = (PAGE_WIDTH - 2 * PAGE_MARGIN) * scale_;
        bottom_ = (PAGE_HEIGHT - 2 * PAGE_MARGIN) * scale_;
        leading_ = BODY_LEADING * scale_;
        font_ = QFont(QStringLiteral("Helvetica"));
        font_.setStyleHint(QFont::SansSerif);
        font_.setPointSizeF(BODY_FONT_SIZE);
        option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setFont(QFont(font_, &writer_));
        layout_.setTextOption(option_);
        layout_.setCacheEnabled(true);
        if (!painter_.begin(&writer_)) throw PdfExportError(std::string(pdf_export_messages::PAINT_FAILED));
        painter_.setFont(font_);
        painter_.setPen(Qt::black);
    }

    void paragraph(std::string_view text) {
        // Space before a paragraph is dropped at the top of a page.
        if (y_ > 0) y_ += BODY_SPACE_BEFORE * scale_;
        QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // Remaining LFs are line breaks inside the paragraph. Left-to-right
        // text breaks there the same way whatever else is in the layout, so
        // its lines go to the layout a batch at a time and the layout's
        // memory stays that of a batch; text with right-to-left or embedding
        // characters is laid out whole, as their order can depend on
        // characters lines away.
        if (!batching_.lines_per_layout || needs_whole_paragraph(whole)) {
            whole.replace(QChar(u'\n'), QChar::LineSeparator);
            lay_out_and_draw(whole);
            return;
        }
        const std::size_t batch = batching_.lines_per_layout;
        qsizetype start = 0;
        for (;;) {
            // The LF after the batch's last line; -1 at the paragraph's end.
            qsizetype end = start;
            for (std::size_t lines = 1;; ++lines, ++end) {
                end = whole.indexOf(QChar(u'\n'), end);
                if (end < 0 || lines == batch) break;
            }
            QString part = whole.mid(start, end < 0 ? -1 : end - start);
            part.replace(QChar(u'\n'), QChar::LineSeparator);
            lay_out_and_draw(part);
            if (end < 0) break;
            start = end + 1;
        }
    }

    // How many characters the largest layout held.
    std::size_t largest_layout() const { return largest_layout_; }

    void spacer(double points) {
        // A spacer that does not fit ends the page, as a flowing layout does.
        if (y_ + points * scale_ > bottom_) {
            new_page();
            return;
        }
        y_ += points * scale_;
    }

    void finish() {
        if (!painter_.end()) throw PdfExportError(std::string(pdf_export_messages::PAINT_FAILED));
    }

private:
    static bool needs_whole_paragraph(const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            switch (QChar::direction(c)) {
                case QChar::DirL:
                case QChar::DirEN:
                case QChar::DirES:
                case QChar::DirET:
                case QChar::DirCS:
                case QChar::DirNSM:
                case QChar::DirBN:
                case QChar::DirB:
                case QChar::DirS:
                case QChar::DirWS:
                case QChar::DirON:
                    break;
                default:
                    return true;
            }
        }
        return false;
    }

    // One layout object serves every paragraph: making one per paragraph
    // resolved the font for the device each time.
    void lay_out_and_draw(const QString& text) {
        largest_layout_ = std::max<std::size_t>(largest_layout_, static_cast<std::size_t>(text.size()));
        layout_.setText(text);
        layout_.beginLayout();
        for (;;) {
            QTextLine line = layout_.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width_);
            // Every line at the layout's top: each is drawn at the page's
            // running position.
            line.setPosition(QPointF(0, 0));
        }
        layout_.endLayout();
        for (int i = 0; i < layout_.lineCount(); ++i) {
            const QTextLine line = layout_.lineAt(i);
            if (y_ > 0 && y_ + leading_ > bottom_) new_page();
            line.draw(&painter_, QPointF(0, y_));
            y_ += leading_;
        }
        layout_.clearLayout();
    }

    void new_page() {
        writer_.newPage();
        y_ = 0;
    }

    QPdfWriter& writer_;
    LayoutBatching batching_;
    QPainter painter_;
    QTextLayout layout_;
    std::size_t largest_layout_ = 0;
    QFont font_;
    QTextOption option_;
    qreal scale_ = 1;
    qreal width_ = 0;
    qreal bottom_ = 0;
    qreal leading_ = 0;
    qreal y_ = 0;
};

// --- the incremental update -------------------------------------------------

std::optional<std::uint64_t> number_at(std::string_view text, std::size_t& i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t')) ++i;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    i = static_cast<std::size_t>(end - text.data());
    return value;
}

// The end of the dictionary that opens at `start` ("<<"), strings and
// nested dictionaries skipped; npos when it does not close.
std::size_t dictionary_end(std::string_view text, std::size_t start) {
    int depth = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            int parens = 1;
            for (++i; i < text.size() && parens > 0; ++i) {
                if (text[i] == '\\') ++i;
                else if (text[i] == '(') ++parens;
                else if (text[i] == ')') --parens;
            }
            --i;
        } else if (c == '<' && i + 1 < text.size() && text[i + 1] == '<') {
            ++depth;
            ++i;
        } else if (c == '>' && i + 1 < text.size() && text[i + 1] == '>') {
            --depth;
            ++i;
            if (depth == 0) return i + 1;
        } else if (c == '<') {
            const std::size_t close = text.find('>', i);
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close;
        }
    }
    return std::string_view::npos;
}

// "N G R" after `key` in a dictionary.
std::optional<std::pair<std::uint64_t, std::uint64_t>> reference(std::string_view dictionary, std::string_view key) {
    std::size_t at = dictionary.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    at += key.size();
    const auto number = number_at(dictionary, at);
    const auto generation = number_at(dictionary, at);
    if (!number || !generation) return std::nullopt;
    return std::pair{*number, *generation};
}

// A PDF text string: literal for printable ASCII, else UTF-16BE with a BOM.
std::string pdf_text_string(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && c >= 0x20 && c < 0x7F;
    if (ascii) {
        std::string out = "(";
        for (char c : text) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        return out + ")";
    }
    std::string out = "<FEFF";
    for (char16_t unit : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String()) {
        out += fmt::format("{:04X}", static_cast<unsigned>(unit));
    }
    return out + ">";
}

[[noreturn]] void not_a_pdf() { throw PdfExportError(std::string(pdf_export_messages::NOT_A_PDF)); }

}  // namespace

void ensure_gui_application() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (QCoreApplication::instance()) throw PdfExportError(std::string(pdf_export_messages::NO_GUI));
    // A process without an application is a command-line tool: it reports
    // failures itself, so the platform's notices (no runtime folder, no
    // session bus) stay off its error output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // Lives to the end of the process; the platform is fixed here so that no
    // display is looked for.
    static int argc = 3;
    static char name[] = "kestrova";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    if (!application) throw PdfExportError(std::string(pdf_export_messages::NO_GUI));
}

std::string render_pdf(const KestrovaDocument& document, const LayoutBatching& batching) {
    ensure_gui_application();
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                         QMarginsF(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN),
                                         QPageLayout::Point));
        writer.setTitle(QString::fromStdString(document.title));
        writer.setCreator(QStringLiteral("Kestrova Suite"));
        PageWriter pages(writer, batching);
        for (std::string_view paragraph : split_paragraphs(document.text)) {
            pages.paragraph(paragraph);
            pages.spacer(PARAGRAPH_SPACER);
        }
        pages.finish();
        if (batching.largest_layout != nullptr) *batching.largest_layout = pages.largest_layout();
    }
    return add_pdf_author(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), PDF_AUTHOR);
}

void save_pdf(const KestrovaDocument& document, const std::filesystem::path& path) {
    const std::string bytes = render_pdf(document);
    atomic_write_with(path, [&bytes](platform::File& file) { file.write_all(bytes); });
}

std::string add_pdf_author(std::string pdf, std::string_view author) {
    const std::string_view text = pdf;
    const std::size_t startxref = text.rfind("startxref");
    if (startxref == std::string_view::npos) not_a_pdf();
    std::size_t at = startxref + 9;
    const auto previous = number_at(text, at);
    const std::size_t trailer = text.rfind("trailer", startxref);
    if (!previous || trailer == std::string_view::npos) not_a_pdf();
    const std::size_t trailer_open = text.find("<<", trailer);
    const std::size_t trailer_close = trailer_open == std::string_view::npos ? trailer_open : dictionary_end(text, trailer_open);
    if (trailer_close == std::string_view::npos || trailer_close > startxref) not_a_pdf();
    const std::string_view trailer_dict = text.substr(trailer_open, trailer_close - trailer_open);

    std::size_t size_at = trailer_dict.find("/Size");
    if (size_at == std::string_view::npos) not_a_pdf();
    size_at += 5;
    const auto size = number_at(trailer_dict, size_at);
    const auto root = reference(trailer_dict, "/Root");
    const auto info = reference(trailer_dict, "/Info");
    if (!size || !root || !info || *previous >= text.size()) not_a_pdf();

    // The Info object's offset from the previous cross-reference table.
    std::size_t xref = static_cast<std::size_t>(*previous);
    if (text.substr(xref, 4) != "xref") not_a_pdf();
    xref += 4;
    std::optional<std::uint64_t> info_offset;
    for (;;) {
        std::size_t probe = xref;
        const auto first = number_at(text, probe);
        const auto count = number_at(text, probe);
        if (!first || !count) break;
        while (probe < text.size() && (text[probe] == '\r' || text[probe] == '\n' || text[probe] == ' ')) ++probe;
        if (info->first >= *first && info->first < *first + *count) {
            std::size_t entry = probe + static_cast<std::size_t>(info->first - *first) * 20;
            info_offset = number_at(text, entry);
            break;
        }
        xref = probe + static_cast<std::size_t>(*count) * 20;
    }
    if (!info_offset || *info_offset >= text.size()) not_a_pdf();
    const std::size_t info_open = text.find("<<", static_cast<std::size_t>(*info_offset));
    const std::size_t info_close = info_open == std::string_view::npos ? info_open : dictionary_end(text, info_open);
    if (info_close == std::string_view::npos) not_a_pdf();
    const std::string_view info_body = text.substr(info_open + 2, info_close - 2 - (info_open + 2));

    std::string id;
    if (const std::size_t id_at = trailer_dict.find("/ID"); id_at != std::string_view::npos) {
        const std::size_t open = trailer_dict.find('[', id_at);
        const std::size_t close = trailer_dict.find(']', open);
        if (open != std::string_view::npos && close != std::string_view::npos) {
            id = fmt::format("/ID {}\n", trailer_dict.substr(open, close - open + 1));
        }
    }

    std::string update;
    if (!pdf.empty() && pdf.back() != '\n') update += '\n';
    const std::size_t object_offset = pdf.size() + update.size();
    update += fmt::format("{} {} obj\n<<{}/Author {}\n>>\nendobj\n", info->first, info->second, info_body,
                          pdf_text_string(author));
    const std::size_t xref_offset = pdf.size() + update.size();
    update += fmt::format("xref\n{} 1\n{:010} {:05} n \n", info->first, object_offset, info->second);
    update += fmt::format("trailer\n<<\n/Size {}\n/Root {} {} R\n/Info {} {} R\n{}/Prev {}\n>>\nstartxref\n{}\n%%EOF\n",
                          *size, root->first, root->second, info->first, info->second, id, *previous, xref_offset);
    pdf += update;
    return pdf;
}

}  // namespace kestrova::pdf
