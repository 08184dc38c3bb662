#include "render/message_bubble.h"

#include <algorithm>
#include <cmath>

#include "render/display_text.h"

namespace pv::render {

std::string meta_text(const RenderMessage& m, TextPainter& painter) {
    std::string name = m.from_me ? std::string("You") : m.sender_label;
    if (name.empty()) name = "Unknown sender";
    const std::string number = m.from_me ? std::string() : m.sender_number;
    const double room = kBubbleMaxWidth - 2 * kPadX;
    const std::string whole = person_text(name, number);
    std::string who = painter.fitted_text(whole, kMeta, room);
    if (who != whole && !number.empty()) {
        // A name too long for the line is cut, not the number after it.
        LayoutPtr after = painter.layout(" (" + number + ")", kMeta, room);
        who = person_text(painter.fitted_text(name, kMeta, room - layout_width_pt(after.get())),
                          number);
    }
    // Each part keeps its own direction: a right-to-left name leaves the
    // date after it in its order.
    std::vector<std::string> parts{who};
    if (m.direction_unconfirmed) parts.push_back("direction not confirmed");
    parts.push_back(utc_date_time(m.time_ms, m.time_in_minutes));
    if (!m.service_label.empty()) parts.push_back(m.service_label);
    if (m.edited) parts.push_back("Edited");
    return line_of_parts(parts);
}

Bubble BubbleBuilder::build(const RenderMessage& m) {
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

void BubbleBuilder::add_text(Bubble& b, const std::string& text, const TextStyle& style,
                             Colour colour, double gap_before) {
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

const std::optional<ImageProbe>& BubbleBuilder::probe(const std::string& path) {
    auto found = probes_.find(path);
    if (found == probes_.end()) {
        auto result = probe_image(path);
        std::optional<ImageProbe> value;
        if (result.ok()) value = *result;
        found = probes_.emplace(path, value).first;
    }
    return found->second;
}

void BubbleBuilder::add_attachment(Bubble& b, const RenderAttachment& a) {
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

}  // namespace pv::render
