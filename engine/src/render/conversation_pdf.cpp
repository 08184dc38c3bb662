#include "render/conversation_pdf.h"

#include <cairo-pdf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/utc_time.h"
#include "render/display_text.h"
#include "render/image_thumbnail.h"
#include "render/text_block.h"
#include "render/text_painter.h"
#include "render/thumbnail_prefetch.h"

namespace pv::render {
namespace {

// A4 in points.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kLeft = 50;
constexpr double kRight = kPageWidth - 50;
constexpr double kTop = 64;
constexpr double kBottom = kPageHeight - 62;
constexpr double kContentWidth = kRight - kLeft;

constexpr double kBubbleMaxWidth = kContentWidth * 0.74;
constexpr double kPadX = 9;
constexpr double kPadY = 6;
constexpr double kPieceGap = 3;
constexpr double kBubbleGap = 8;
constexpr double kRadius = 8;
constexpr double kPictureBox = 200;

struct Colour {
    double r, g, b;
};
constexpr Colour kInk{0.08, 0.08, 0.10};
constexpr Colour kMuted{0.32, 0.34, 0.38};
constexpr Colour kSentFill{0.84, 0.91, 0.99};
constexpr Colour kSentEdge{0.60, 0.74, 0.92};
constexpr Colour kReceivedFill{0.94, 0.94, 0.95};
constexpr Colour kReceivedEdge{0.76, 0.77, 0.80};
constexpr Colour kRule{0.78, 0.79, 0.82};
constexpr Colour kNoteFill{1.0, 0.96, 0.84};
constexpr Colour kNoteEdge{0.85, 0.65, 0.20};
constexpr Colour kPlaceholderFill{0.88, 0.88, 0.89};
// A message the source does not say who sent: neither side's colour.
constexpr Colour kUnconfirmedFill{1.0, 0.98, 0.90};
constexpr Colour kUnconfirmedEdge{0.85, 0.65, 0.20};

const TextStyle kBody{10.5, FontWeight::Regular, false};
const TextStyle kMeta{8, FontWeight::Regular, false};
const TextStyle kMetaItalic{8.5, FontWeight::Regular, true};
const TextStyle kNote{9, FontWeight::Regular, true};
const TextStyle kSmall{9, FontWeight::Regular, false};
const TextStyle kLabel{9.5, FontWeight::Bold, false};
const TextStyle kValue{10.5, FontWeight::Regular, false};
const TextStyle kHeading{16, FontWeight::Bold, false};
const TextStyle kTitle{22, FontWeight::Bold, false};
const TextStyle kSubtitle{12.5, FontWeight::Regular, false};

void set_colour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// One unit of a bubble that a page break may fall before: a line of text,
// a picture, a placeholder.
struct Piece {
    enum class Kind { TextLine, Picture, Placeholder } kind = Kind::TextLine;
    double height = 0;
    double width = 0;  // pictures and placeholders
    TextBlock* text = nullptr;
    int line = 0;
    Colour colour = kInk;
    std::string path;  // pictures
    double gap_before = 0;
};

struct Bubble {
    std::vector<std::unique_ptr<TextBlock>> texts;
    std::vector<Piece> pieces;
    // The heading of every fragment after the first, made only for a bubble
    // that is split (most never are).
    LayoutPtr continued;
    double inner_width = 0;
    bool from_me = false;
    bool unconfirmed = false;  // drawn in the middle, in neither side's colours
};

// The line at the head of a bubble. The sender's name is cut to one line of
// the bubble, so a long one neither hides the time below it nor fills the
// page.
std::string meta_text(const RenderMessage& m, TextPainter& painter) {
    std::string who = m.from_me ? std::string("You") : m.sender_label;
    if (who.empty()) who = "Unknown sender";
    who = painter.fitted_text(who, kMeta, kBubbleMaxWidth - 2 * kPadX);
    std::string text = who;
    if (m.direction_unconfirmed) text += "  \u00b7  direction not confirmed";
    text += "  \u00b7  " + utc_date_time(m.time_ms);
    if (!m.service_label.empty()) text += "  \u00b7  " + m.service_label;
    if (m.edited) text += "  \u00b7  Edited";
    return text;
}

using ProbeCache = std::map<std::string, std::optional<ImageProbe>>;

// The lines and pictures of a message's bubble, laid out but not placed.
class BubbleBuilder {
  public:
    BubbleBuilder(TextPainter& painter, ProbeCache& probes) : painter_(painter), probes_(probes) {}

    Bubble build(const RenderMessage& m) {
        Bubble b;
        b.from_me = m.from_me;
        b.unconfirmed = m.direction_unconfirmed;
        add_text(b, meta_text(m, painter_), kMeta, kMuted, 0);
        if (m.unsent) {
            add_text(b, "This message was unsent.", kNote, kMuted, kPieceGap);
        }
        if (m.text_unreadable) {
            add_text(b, "The text of this message could not be read.", kNote, kMuted, kPieceGap);
        }
        if (!m.text.empty()) add_text(b, m.text, kBody, kInk, kPieceGap);
        for (const std::string& earlier : m.earlier_versions)
            add_text(b, "Earlier version: " + earlier, kNote, kMuted, kPieceGap);
        for (const RenderAttachment& a : m.attachments) add_attachment(b, a);
        if (!m.reactions.empty()) {
            std::string text = "Reactions: ";
            for (std::size_t i = 0; i < m.reactions.size(); ++i)
                text += (i ? "; " : "") + m.reactions[i];
            add_text(b, text, kMeta, kMuted, kPieceGap + 1);
        }
        if (b.pieces.size() == 1) {
            add_text(b, "(no text)", kNote, kMuted, kPieceGap);
        }
        double inner = 40;
        for (const auto& t : b.texts) inner = std::max(inner, t->width_pt());
        for (const Piece& p : b.pieces) inner = std::max(inner, p.width);
        inner = std::min(std::ceil(inner) + 1, kBubbleMaxWidth - 2 * kPadX);
        b.inner_width = inner;
        return b;
    }

  private:
    void add_text(Bubble& b, const std::string& text, const TextStyle& style, Colour colour,
                  double gap_before) {
        b.texts.push_back(
            std::make_unique<TextBlock>(painter_.block(text, style, kBubbleMaxWidth - 2 * kPadX)));
        TextBlock* block = b.texts.back().get();
        const std::vector<BlockLine>& lines = block->lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Piece p;
            p.kind = Piece::Kind::TextLine;
            p.text = block;
            p.line = static_cast<int>(i);
            p.height = lines[i].height;
            p.colour = colour;
            p.gap_before = i == 0 ? gap_before : 0;
            b.pieces.push_back(std::move(p));
        }
    }

    const std::optional<ImageProbe>& probe(const std::string& path) {
        auto found = probes_.find(path);
        if (found == probes_.end()) {
            auto result = probe_image(path);
            std::optional<ImageProbe> value;
            if (result.ok()) value = *result;
            found = probes_.emplace(path, value).first;
        }
        return found->second;
    }

    void add_attachment(Bubble& b, const RenderAttachment& a) {
        const double inner_max = kBubbleMaxWidth - 2 * kPadX;
        std::string name = a.display_name.empty() ? std::string("unnamed file") : a.display_name;
        if (a.missing || a.staged_path.empty()) {
            add_text(b,
                     "Attachment not available: " + name +
                         (a.size_bytes ? " (" + file_size_text(a.size_bytes) + ")" : "") +
                         ". The file was not in the source.",
                     kMetaItalic, kMuted, kPieceGap + 2);
            return;
        }
        std::string caption = name + "  \u00b7  " + file_size_text(a.size_bytes);
        if (!a.export_name.empty()) caption += "  \u00b7  attachments/" + a.export_name;
        if (looks_like_image(a.mime_type, a.display_name) ||
            sniff_image_kind(a.staged_path) != ImageKind::None) {
            const auto& p = probe(a.staged_path);
            Piece piece;
            piece.gap_before = kPieceGap + 3;
            if (p) {
                double box = std::min(kPictureBox, inner_max);
                double scale = std::min({1.0, box / p->width, box / p->height});
                piece.kind = Piece::Kind::Picture;
                piece.width = std::max(8.0, p->width * scale);
                piece.height = std::max(8.0, p->height * scale);
                piece.path = a.staged_path;
            } else {
                piece.kind = Piece::Kind::Placeholder;
                piece.width = 160;
                piece.height = 90;
            }
            b.pieces.push_back(std::move(piece));
            add_text(b, caption, kMeta, kMuted, 2);
            return;
        }
        add_text(b, "Attachment: " + caption, kMeta, kInk, kPieceGap + 2);
    }

    TextPainter& painter_;
    ProbeCache& probes_;
};

// What a measured bubble keeps: its pieces' heights and widths. A bubble
// with a text of many pieces keeps its texts' lines too (not their layouts):
// the drawing pass then lays each piece out once, to draw it, rather than
// once to find its lines and again to draw them.
void keep_measures(Bubble& b) {
    const bool long_text = std::any_of(b.texts.begin(), b.texts.end(),
                                       [](const auto& t) { return t->piece_count() > 1; });
    if (long_text) {
        for (auto& t : b.texts) t->drop_layout();
        return;
    }
    b.texts.clear();
    for (Piece& piece : b.pieces) piece.text = nullptr;
}

// The language Han takes where its own text tells none (run_language.h):
// what most of its conversation's messages tell, else what the document's
// do. The first page and every page's head take the document's.
struct CjkContexts {
    CjkContext document;
    std::vector<CjkContext> sections;
};

CjkContexts cjk_contexts(const ConversationDocument& doc) {
    CjkContexts contexts;
    LanguageVotes all;
    for (const RenderSection& section : doc.sections) {
        LanguageVotes votes;
        for (const RenderMessage& m : section.messages) {
            const CjkLanguage told = language_told_by(m.text);
            votes.add(told);
            all.add(told);
        }
        contexts.sections.push_back(votes.winner());
    }
    contexts.document = all.winner();
    for (CjkContext& section : contexts.sections)
        if (section.language == CjkLanguage::unknown) section = contexts.document;
    return contexts;
}

// The bubbles of every message, laid out ahead on worker threads for the
// pass that only counts pages: what that pass needs of a bubble is the
// height and width of its lines and pictures, and laying them out is most
// of its time. Each worker lays out with a painter of its own (a pango font
// map is not shared between threads) and the same fonts and widths, so the
// measures are those the drawing pass gets; the bubbles keep their measures
// and drop their layouts. Indexed by section, then message; a system line
// has an empty bubble.
std::vector<std::vector<Bubble>> measure_bubbles(const ConversationDocument& doc,
                                                 const CjkContexts& cjk, TextPainter& painter,
                                                 ProbeCache& probes, unsigned threads,
                                                 std::size_t* longest_layout) {
    struct Slot {
        std::size_t section, message;
    };
    std::vector<Slot> slots;
    std::vector<std::vector<Bubble>> bubbles(doc.sections.size());
    for (std::size_t s = 0; s < doc.sections.size(); ++s) {
        bubbles[s].resize(doc.sections[s].messages.size());
        for (std::size_t m = 0; m < doc.sections[s].messages.size(); ++m)
            if (!doc.sections[s].messages[m].system_event) slots.push_back({s, m});
    }
    std::vector<unsigned char> done(slots.size(), 0);
    constexpr std::size_t kChunk = 64;
    std::atomic<std::size_t> next{0};
    std::mutex merge;
    auto measure = [&](TextPainter& with, ProbeCache& seen) {
        BubbleBuilder builder(with, seen);
        for (std::size_t at = next.fetch_add(kChunk); at < slots.size();
             at = next.fetch_add(kChunk)) {
            for (std::size_t i = at; i < std::min(slots.size(), at + kChunk); ++i) {
                const Slot& slot = slots[i];
                with.set_cjk_context(cjk.sections[slot.section]);
                Bubble b = builder.build(doc.sections[slot.section].messages[slot.message]);
                keep_measures(b);
                bubbles[slot.section][slot.message] = std::move(b);
                done[i] = 1;
            }
        }
    };
    std::vector<std::thread> workers;
    if (slots.size() > kChunk) {
        try {
            // The calling thread is one of them.
            for (unsigned t = 1; t < threads; ++t)
                workers.emplace_back([&] {
                    try {
                        TextPainter own;
                        ProbeCache seen;
                        measure(own, seen);
                        std::lock_guard<std::mutex> lock(merge);
                        probes.merge(seen);
                        *longest_layout =
                            std::max(*longest_layout, own.work().longest_layout_bytes);
                    } catch (const std::exception&) {
                        // Out of memory in a worker: what it left undone is
                        // measured below.
                    }
                });
        } catch (const std::exception&) {
            // Whatever workers started carry on.
        }
    }
    {
        ProbeCache seen;
        try {
            measure(painter, seen);
        } catch (const std::exception&) {
            // The workers are joined all the same; what is left is
            // measured below.
        }
        for (std::thread& worker : workers) worker.join();
        probes.merge(seen);
    }
    BubbleBuilder builder(painter, probes);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (done[i]) continue;
        painter.set_cjk_context(cjk.sections[slots[i].section]);
        Bubble b = builder.build(doc.sections[slots[i].section].messages[slots[i].message]);
        keep_measures(b);
        bubbles[slots[i].section][slots[i].message] = std::move(b);
    }
    return bubbles;
}

// "14 (6 sent, 8 received)"; messages whose direction the source does not
// give are counted apart, never as received.
std::string message_counts(const DocumentSummary& s) {
    std::string known =
        count_text(s.sent_count) + " sent, " + count_text(s.received_count) + " received";
    if (s.unconfirmed_count == 0) return count_text(s.message_count) + " (" + known + ")";
    std::string unconfirmed = count_text(s.unconfirmed_count) + " direction not confirmed";
    if (s.sent_count + s.received_count == 0)
        return count_text(s.message_count) + " (" + unconfirmed + ")";
    return count_text(s.message_count) + " (" + known + ", " + unconfirmed + ")";
}

class Composer {
  public:
    Composer(TextPainter& painter, const ConversationDocument& doc, const CjkContexts& cjk,
             cairo_t* cr, cairo_surface_t* surface, int total_pages, std::vector<int> section_pages,
             ProbeCache& probes, std::vector<std::vector<Bubble>>* measured = nullptr)
        : painter_(painter),
          doc_(doc),
          cjk_(cjk),
          cr_(cr),
          surface_(surface),
          total_pages_(total_pages),
          known_section_pages_(std::move(section_pages)),
          builder_(painter, probes),
          measured_(measured) {}

    void compose() {
        painter_.set_cjk_context(cjk_.document);
        start_page();
        summary_page();
        for (std::size_t i = 0; i < doc_.sections.size(); ++i) section(i);
        end_page();
    }
    int pages() const { return page_; }
    const std::vector<int>& section_pages() const { return section_pages_; }
    // Every picture, in the order the pages draw them (from the counting pass).
    std::vector<PictureRequest>& pictures() { return pictures_; }
    void decode_pictures_with(ThumbnailPrefetch* prefetch) { prefetch_ = prefetch; }

  private:
    bool drawing() const { return cr_ != nullptr; }

    // ---- page flow ----

    void start_page() {
        ++page_;
        y_ = kTop;
        page_has_content_ = false;
    }

    void end_page() {
        if (!drawing()) return;
        // What every page repeats is laid out once.
        if (!footer_) {
            std::string id = "Document ID " + doc_.summary.document_id8;
            header_ = painter_.layout(header_text(), kMeta, kContentWidth * 0.7);
            pango_layout_set_ellipsize(header_.get(), PANGO_ELLIPSIZE_END);
            header_id_ = painter_.layout(id, kMeta, kContentWidth * 0.3);
            footer_ = painter_.layout("Palvatrenook conversation record  \u00b7  " + id, kMeta,
                                      kContentWidth * 0.7);
        }
        set_colour(cr_, kMuted);
        if (page_ > 1) {
            painter_.draw(cr_, header_.get(), kLeft, 30);
            painter_.draw(cr_, header_id_.get(), kRight - layout_width_pt(header_id_.get()), 30);
            set_colour(cr_, kRule);
            cairo_set_line_width(cr_, 0.5);
            cairo_move_to(cr_, kLeft, 44);
            cairo_line_to(cr_, kRight, 44);
            cairo_stroke(cr_);
        }
        set_colour(cr_, kRule);
        cairo_set_line_width(cr_, 0.5);
        cairo_move_to(cr_, kLeft, kPageHeight - 46);
        cairo_line_to(cr_, kRight, kPageHeight - 46);
        cairo_stroke(cr_);
        set_colour(cr_, kMuted);
        painter_.draw(cr_, footer_.get(), kLeft, kPageHeight - 40);
        std::string number =
            "Page " + std::to_string(page_) + " of " + std::to_string(total_pages_);
        LayoutPtr right = painter_.layout(number, kSmall, kContentWidth * 0.3);
        painter_.draw(cr_, right.get(), kRight - layout_width_pt(right.get()), kPageHeight - 41);
        cairo_show_page(cr_);
        page_images_.clear();
    }

    // The running head, on one line: the contact's name is cut to what fits
    // beside the number.
    std::string header_text() {
        const auto& s = doc_.summary;
        std::string name = s.contact_name.empty() ? std::string("unknown contact") : s.contact_name;
        std::string number;
        if (!s.contact_phone_number.empty() && s.contact_phone_number != s.contact_name)
            number = " (" + s.contact_phone_number + ")";
        LayoutPtr rest = painter_.layout("Conversation with " + number, kMeta, kContentWidth);
        const double room = kContentWidth * 0.7 - layout_width_pt(rest.get()) - 1;
        return "Conversation with " + painter_.fitted_text(name, kMeta, std::max(room, 0.0)) +
               number;
    }

    void new_page() {
        end_page();
        start_page();
    }

    // Breaks the page unless height fits below y_ (or the page is still empty).
    void need(double height) {
        if (y_ + height > kBottom && page_has_content_) new_page();
    }

    std::string contact_label() const {
        const auto& s = doc_.summary;
        std::string name = s.contact_name.empty() ? std::string("unknown contact") : s.contact_name;
        if (!s.contact_phone_number.empty() && s.contact_phone_number != s.contact_name)
            name += " (" + s.contact_phone_number + ")";
        return name;
    }

    // ---- simple blocks ----

    // A paragraph that may itself run over a page break, line by line.
    void paragraph(const std::string& text, const TextStyle& style, Colour colour, double x,
                   double width, bool centred = false) {
        TextBlock block = painter_.block(text, style, width, centred);
        const std::vector<BlockLine>& lines = block.lines();
        int first = 0;
        double start_y = y_;
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (y_ + lines[i].height > kBottom && page_has_content_) {
                flush_lines(block, first, i, x, start_y, colour);
                new_page();
                first = i;
                start_y = y_;
            }
            y_ += lines[i].height;
            page_has_content_ = true;
        }
        flush_lines(block, first, static_cast<int>(lines.size()), x, start_y, colour);
    }

    void flush_lines(TextBlock& block, int first, int end, double x, double y, Colour colour) {
        if (!drawing() || first >= end) return;
        set_colour(cr_, colour);
        painter_.draw_block(cr_, block, first, end, x, y);
    }

    void rule(double gap_above, double gap_below) {
        y_ += gap_above;
        if (drawing()) {
            set_colour(cr_, kRule);
            cairo_set_line_width(cr_, 0.6);
            cairo_move_to(cr_, kLeft, y_);
            cairo_line_to(cr_, kRight, y_);
            cairo_stroke(cr_);
        }
        y_ += gap_below;
    }

    // A label and its value side by side, the pair kept on one page.
    void fact(const std::string& label, const std::string& value) {
        constexpr double label_width = 150;
        LayoutPtr l = painter_.layout(label, kLabel, label_width - 10);
        LayoutPtr v = painter_.layout(value, kValue, kContentWidth - label_width);
        double h = std::max(layout_height_pt(l.get()), layout_height_pt(v.get()));
        need(h);
        if (drawing()) {
            set_colour(cr_, kMuted);
            painter_.draw(cr_, l.get(), kLeft, y_ + 1);
            set_colour(cr_, kInk);
            painter_.draw(cr_, v.get(), kLeft + label_width, y_);
        }
        y_ += h + 6;
        page_has_content_ = true;
    }

    void note_box(const std::string& title, const std::string& text) {
        LayoutPtr t = painter_.layout(title, kLabel, kContentWidth - 24);
        LayoutPtr b = painter_.layout(text, kValue, kContentWidth - 24);
        double h = layout_height_pt(t.get()) + 4 + layout_height_pt(b.get()) + 20;
        need(h);
        if (drawing()) {
            rounded_rect(cr_, kLeft, y_, kContentWidth, h, 6);
            set_colour(cr_, kNoteFill);
            cairo_fill_preserve(cr_);
            set_colour(cr_, kNoteEdge);
            cairo_set_line_width(cr_, 1);
            cairo_stroke(cr_);
            set_colour(cr_, kInk);
            painter_.draw(cr_, t.get(), kLeft + 12, y_ + 10);
            painter_.draw(cr_, b.get(), kLeft + 12, y_ + 14 + layout_height_pt(t.get()));
        }
        y_ += h + 12;
        page_has_content_ = true;
    }

    // ---- the first page ----

    void summary_page() {
        const DocumentSummary& s = doc_.summary;
        paragraph("Conversation record", kTitle, kInk, kLeft, kContentWidth);
        y_ += 2;
        paragraph("Messages between the phone's owner and " + contact_label(), kSubtitle, kMuted,
                  kLeft, kContentWidth);
        rule(10, 14);

        fact("Contact", s.contact_name.empty() ? std::string("Not recorded") : s.contact_name);
        fact("Phone number",
             s.contact_phone_number.empty() ? std::string("Not recorded") : s.contact_phone_number);
        if (s.has_messages) {
            fact("Date range (UTC)",
                 utc_date_time(s.first_message_ms) + "\nto " + utc_date_time(s.last_message_ms));
        } else {
            fact("Date range (UTC)", "No messages");
        }
        if (!s.requested_range_label.empty()) fact("Dates selected", s.requested_range_label);
        std::string types;
        for (const std::string& t : s.message_types) types += (types.empty() ? "" : ", ") + t;
        fact("Message types", types.empty() ? std::string("None") : types);
        fact("Messages", message_counts(s));
        if (s.group_count > 0) fact("Group chats", count_text(s.group_count));
        std::string attachments = count_text(s.attachment_count);
        if (s.missing_attachment_count > 0)
            attachments +=
                " (" + count_text(s.missing_attachment_count) + " not available in the source)";
        fact("Attachments", attachments);
        fact("Arrangement",
             s.arrangement_label == "By messaging app"
                 ? "By messaging app: SMS/iMessage and WhatsApp messages appear in separate "
                   "chronological sections. Group chats always appear as separate conversations."
                 : "By date: SMS/iMessage and WhatsApp one-to-one messages appear together in "
                   "chronological order. Group chats always appear as separate conversations.");
        fact("Document ID", s.document_id8);
        fact("Created", utc_date_time(s.created_at_ms));
        if (!s.source_description.empty()) fact("Source", s.source_description);
        y_ += 6;
        if (s.sender_direction_unconfirmed) {
            note_box("Sender direction unconfirmed",
                     "This WhatsApp export does not say which of its names belongs to the phone's "
                     "owner, so it does not say which of its messages the owner sent and which "
                     "they received. Those messages are drawn in the middle, in yellow bubbles "
                     "marked \"direction not confirmed\", and are counted neither as sent nor as "
                     "received.");
        }
        need(60);
        paragraph("How to read this document", kLabel, kInk, kLeft, kContentWidth);
        y_ += 4;
        paragraph(
            "Messages the phone's owner sent are on the right in blue bubbles and marked \"You\"; "
            "messages received are on the left in grey bubbles with the sender's name. Every "
            "message shows its date and time in UTC and the service it was sent with. Pictures "
            "are shown small; every attachment is in the \"attachments\" folder next to this "
            "PDF under the name printed beside it. Attachments the source did not contain are "
            "marked as not available." +
                std::string(s.unconfirmed_count > 0
                                ? " Messages the source does not say the owner sent or received "
                                  "are in the middle in yellow bubbles marked \"direction not "
                                  "confirmed\"."
                                : ""),
            kValue, kInk, kLeft, kContentWidth);
        y_ += 14;
        if (!doc_.sections.empty()) {
            need(40);
            paragraph("Contents", kLabel, kInk, kLeft, kContentWidth);
            y_ += 4;
            for (std::size_t i = 0; i < doc_.sections.size(); ++i) contents_line(i);
        }
    }

    void contents_line(std::size_t index) {
        const RenderSection& section = doc_.sections[index];
        std::string text = section.title;
        if (!section.subtitle.empty()) text += "  \u00b7  " + section.subtitle;
        LayoutPtr l = painter_.layout(text, kValue, kContentWidth - 70);
        double h = layout_height_pt(l.get());
        need(h);
        if (drawing()) {
            set_colour(cr_, kInk);
            painter_.draw(cr_, l.get(), kLeft, y_);
            if (index < known_section_pages_.size()) {
                LayoutPtr p = painter_.layout("page " + std::to_string(known_section_pages_[index]),
                                              kValue, 70);
                painter_.draw(cr_, p.get(), kRight - layout_width_pt(p.get()), y_);
            }
        }
        y_ += h + 4;
        page_has_content_ = true;
    }

    // ---- conversations ----

    void section(std::size_t index) {
        const RenderSection& s = doc_.sections[index];
        new_page();
        section_pages_.push_back(page_);
        painter_.set_cjk_context(cjk_.sections[index]);
        if (drawing()) {
            std::string link = "page=" + std::to_string(page_);
            cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, s.title.c_str(),
                                          link.c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
        }
        paragraph(s.title, kHeading, kInk, kLeft, kContentWidth);
        if (!s.subtitle.empty()) {
            y_ += 2;
            paragraph(s.subtitle, kSmall, kMuted, kLeft, kContentWidth);
        }
        rule(8, 10);
        if (s.messages.empty()) {
            paragraph("No messages in this conversation.", kNote, kMuted, kLeft, kContentWidth);
            return;
        }
        std::int64_t day = 0;
        bool first = true;
        for (std::size_t i = 0; i < s.messages.size(); ++i) {
            const RenderMessage& m = s.messages[i];
            std::int64_t d = utc_day_number(m.time_ms);
            if (first || d != day) {
                day_heading(m.time_ms);
                day = d;
                first = false;
            }
            if (m.system_event) {
                system_event(m);
            } else {
                message(m, measured_ ? &(*measured_)[index][i] : nullptr);
            }
        }
    }

    void day_heading(std::int64_t ms) {
        LayoutPtr l =
            painter_.centred_layout(utc_day_heading(ms) + " (UTC)", kSmall, kContentWidth);
        double h = layout_height_pt(l.get());
        // Kept with the start of the first message under it.
        need(h + 16 + 48);
        y_ += 6;
        if (drawing()) {
            double text_w = layout_width_pt(l.get());
            double mid = y_ + h / 2;
            set_colour(cr_, kRule);
            cairo_set_line_width(cr_, 0.5);
            cairo_move_to(cr_, kLeft, mid);
            cairo_line_to(cr_, kLeft + (kContentWidth - text_w) / 2 - 8, mid);
            cairo_move_to(cr_, kRight - (kContentWidth - text_w) / 2 + 8, mid);
            cairo_line_to(cr_, kRight, mid);
            cairo_stroke(cr_);
            set_colour(cr_, kMuted);
            painter_.draw(cr_, l.get(), kLeft, y_);
        }
        y_ += h + 10;
        page_has_content_ = true;
    }

    void system_event(const RenderMessage& m) {
        std::string text = m.text + "  \u00b7  " + utc_time(m.time_ms);
        if (!m.service_label.empty()) text += "  \u00b7  " + m.service_label;
        need(14);
        paragraph(text, kNote, kMuted, kLeft + 40, kContentWidth - 80, true);
        y_ += kBubbleGap;
    }

    // ready: the bubble already measured, or null.
    void message(const RenderMessage& m, Bubble* ready) {
        // A measured bubble that kept its texts serves the drawing pass too;
        // any other is freed once placed.
        const bool kept = ready && !ready->texts.empty();
        Bubble taken;
        if (!ready || (drawing() && !kept))
            taken = builder_.build(m);
        else if (drawing() || !kept)
            taken = std::move(*ready);
        Bubble& b = !drawing() && kept ? *ready : taken;
        if (!drawing())
            for (const Piece& p : b.pieces)
                if (p.kind == Piece::Kind::Picture)
                    pictures_.push_back({p.path, p.width, p.height});
        auto continued_h = [&] {
            if (!b.continued)
                b.continued = painter_.layout(
                    "continued from the previous page  \u00b7  " + meta_text(m, painter_), kMeta,
                    b.inner_width);
            return layout_height_pt(b.continued.get()) + kPieceGap;
        };
        double total = 2 * kPadY;
        for (const Piece& p : b.pieces) total += p.gap_before + p.height;
        const double capacity = kBottom - kTop;
        // A bubble that fits on a fresh page is never split.
        if (y_ + total > kBottom && total <= capacity) need(total);
        std::size_t next = 0;
        bool first_fragment = true;
        while (next < b.pieces.size()) {
            double header = first_fragment ? 0 : continued_h();
            // Place at least the first piece after the heading of a fragment.
            double min_h = 2 * kPadY + header + b.pieces[next].height +
                           (next + 1 < b.pieces.size() && first_fragment
                                ? b.pieces[next + 1].height + b.pieces[next + 1].gap_before
                                : 0);
            if (y_ + min_h > kBottom && page_has_content_) new_page();
            double used = kPadY + header;
            std::size_t end = next;
            while (end < b.pieces.size()) {
                const Piece& p = b.pieces[end];
                double gap = end == next ? 0 : p.gap_before;
                if (end > next && y_ + used + gap + p.height + kPadY > kBottom) break;
                used += gap + p.height;
                ++end;
            }
            used += kPadY;
            if (drawing()) draw_fragment(b, next, end, first_fragment, used);
            y_ += used;
            page_has_content_ = true;
            next = end;
            if (next < b.pieces.size()) new_page();
            first_fragment = false;
        }
        y_ += kBubbleGap;
    }

    void draw_fragment(const Bubble& b, std::size_t from, std::size_t to, bool first,
                       double height) {
        double width = b.inner_width + 2 * kPadX;
        double x = b.unconfirmed ? kLeft + (kContentWidth - width) / 2
                   : b.from_me   ? kRight - width
                                 : kLeft;
        rounded_rect(cr_, x, y_, width, height, kRadius);
        set_colour(cr_, b.unconfirmed ? kUnconfirmedFill : b.from_me ? kSentFill : kReceivedFill);
        cairo_fill_preserve(cr_);
        set_colour(cr_, b.unconfirmed ? kUnconfirmedEdge : b.from_me ? kSentEdge : kReceivedEdge);
        cairo_set_line_width(cr_, 0.6);
        cairo_stroke(cr_);
        double ix = x + kPadX;
        double cy = y_ + kPadY;
        if (!first) {
            set_colour(cr_, kMuted);
            painter_.draw(cr_, b.continued.get(), ix, cy);
            cy += layout_height_pt(b.continued.get()) + kPieceGap;
        }
        std::size_t i = from;
        while (i < to) {
            const Piece& p = b.pieces[i];
            if (i != from) cy += p.gap_before;
            if (p.kind == Piece::Kind::TextLine) {
                // Consecutive lines of one text are drawn together.
                std::size_t j = i + 1;
                double h = p.height;
                while (j < to && b.pieces[j].kind == Piece::Kind::TextLine &&
                       b.pieces[j].text == p.text) {
                    h += b.pieces[j].height;
                    ++j;
                }
                set_colour(cr_, p.colour);
                painter_.draw_block(cr_, *p.text, p.line, b.pieces[j - 1].line + 1, ix, cy,
                                    b.inner_width);
                cy += h;
                i = j;
                continue;
            }
            if (p.kind == Piece::Kind::Picture) {
                PictureRequest request{p.path, p.width, p.height};
                auto thumb = prefetch_ ? prefetch_->take(request)
                                       : load_thumbnail(p.path, p.width, p.height);
                if (thumb.ok()) {
                    paint_thumbnail(cr_, *thumb, ix, cy, p.width, p.height);
                    // cairo replays a page when it is finished; a picture
                    // released before then would be copied pixel by pixel.
                    page_images_.push_back(std::move(thumb->surface));
                } else {
                    placeholder(ix, cy, p.width, p.height, thumb.error() == "too_large");
                }
            } else {
                placeholder(ix, cy, p.width, p.height);
            }
            cy += p.height;
            ++i;
        }
    }

    // too_large: a picture whose decoding would need more than the budget
    // of its kind (not a damaged one).
    void placeholder(double x, double y, double w, double h, bool too_large = false) {
        cairo_rectangle(cr_, x, y, w, h);
        set_colour(cr_, kPlaceholderFill);
        cairo_fill_preserve(cr_);
        set_colour(cr_, kReceivedEdge);
        cairo_set_line_width(cr_, 0.8);
        cairo_stroke(cr_);
        LayoutPtr l = painter_.centred_layout(
            too_large ? "Picture could not be drawn (it is larger than can be decoded here)"
                      : "Picture could not be drawn (the file is damaged or in a form that "
                        "cannot be read)",
            kMeta, w - 12);
        double lh = layout_height_pt(l.get());
        set_colour(cr_, kMuted);
        painter_.draw(cr_, l.get(), x + 6, y + std::max(4.0, (h - lh) / 2));
    }

    TextPainter& painter_;
    const ConversationDocument& doc_;
    const CjkContexts& cjk_;
    cairo_t* cr_;
    cairo_surface_t* surface_;
    int total_pages_;
    std::vector<int> known_section_pages_;
    std::vector<int> section_pages_;
    BubbleBuilder builder_;
    std::vector<std::vector<Bubble>>* measured_;
    std::vector<PictureRequest> pictures_;
    ThumbnailPrefetch* prefetch_ = nullptr;
    std::vector<SurfacePtr> page_images_;
    LayoutPtr header_;
    LayoutPtr header_id_;
    LayoutPtr footer_;
    int page_ = 0;
    double y_ = kTop;
    bool page_has_content_ = false;
};

struct FdWriter {
    int fd;
    bool failed = false;
};

cairo_status_t write_to_fd(void* closure, const unsigned char* data, unsigned int length) {
    auto* w = static_cast<FdWriter*>(closure);
    while (length > 0) {
        ssize_t n = ::write(w->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            w->failed = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

std::string iso_date(std::int64_t ms) {
    // "YYYY-MM-DDTHH:MM:SSZ", the form cairo's metadata dates take.
    std::int64_t s = ms / 1000;
    std::int64_t rest = s % 86400;
    pv::engine::CivilDay day = pv::engine::civil_day(s / 86400);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(day.year), day.month, day.day,
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest % 3600 / 60),
                  static_cast<long long>(rest % 60));
    return buf;
}

}  // namespace

pv::Result<PdfStats, std::string> write_conversation_pdf(const ConversationDocument& document,
                                                         int fd) {
    TextPainter painter;
    ProbeCache probes;

    // Pages are counted first ("Page 3 of 40", the contents' page numbers).
    const unsigned threads = ThumbnailPrefetch::default_threads();
    const CjkContexts cjk = cjk_contexts(document);
    std::size_t longest_measured = 0;
    std::vector<std::vector<Bubble>> measured =
        measure_bubbles(document, cjk, painter, probes, threads, &longest_measured);
    Composer counting(painter, document, cjk, nullptr, nullptr, 0, {}, probes, &measured);
    counting.compose();

    FdWriter writer{fd};
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(write_to_fd, &writer, kPageWidth, kPageHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return pv::fail(std::string("pdf_render_failed"));
    }
    const DocumentSummary& s = document.summary;
    std::string contact = s.contact_name.empty() ? s.contact_phone_number : s.contact_name;
    std::string title =
        "Conversation with " + (contact.empty() ? std::string("unknown contact") : contact);
    std::string subject = "Messages with " + contact;
    if (!s.contact_phone_number.empty()) subject += " (" + s.contact_phone_number + ")";
    if (s.has_messages)
        subject +=
            ", " + utc_date_time(s.first_message_ms) + " to " + utc_date_time(s.last_message_ms);
    subject += "; document ID " + s.document_id8;
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_SUBJECT, subject.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, "Palvatrenook");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Palvatrenook");
    std::string keywords = "conversation record, document ID " + s.document_id8;
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_KEYWORDS, keywords.c_str());
    std::string created = iso_date(s.created_at_ms);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, created.c_str());

    // Pictures are decoded ahead of their pages, a few at a time.
    ThumbnailPrefetch prefetch(std::move(counting.pictures()), threads, 2 * threads);
    cairo_t* cr = cairo_create(surface);
    Composer drawing(painter, document, cjk, cr, surface, counting.pages(),
                     counting.section_pages(), probes, &measured);
    drawing.decode_pictures_with(&prefetch);
    drawing.compose();
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS || writer.failed || drawing.pages() != counting.pages())
        return pv::fail(std::string("pdf_render_failed"));
    PdfStats stats{drawing.pages(), painter.work()};
    stats.text_work.longest_layout_bytes =
        std::max(stats.text_work.longest_layout_bytes, longest_measured);
    return stats;
}

}  // namespace pv::render
