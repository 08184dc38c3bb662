// The first page of the conversation PDF: what the document is, the facts
// of the selection, how to read it, and the contents.
#include <algorithm>

#include "render/display_text.h"
#include "render/page_composer.h"

namespace pv::render {
namespace {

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

// The number is what was entered for the contact; the cover says so where
// no source holds it (a WhatsApp export names people, not numbers).
std::string phone_number(const DocumentSummary& s) {
    if (s.contact_phone_number.empty()) return "None entered";
    if (s.phone_number_in_source) return s.contact_phone_number;
    return s.contact_phone_number +
           " (as entered when this document was made; not read from the source)";
}

}  // namespace

void Composer::summary_page() {
    const DocumentSummary& s = doc_.summary;
    paragraph("Conversation record", kTitle, kInk, kLeft, kContentWidth);
    y_ += 2;
    paragraph("Messages between the phone's owner and " + contact_label(), kSubtitle, kMuted, kLeft,
              kContentWidth);
    rule(10, 14);

    fact("Contact", s.contact_name.empty()
                        ? std::string(kUnknownContact) + " (no source gives a name)"
                        : s.contact_name);
    fact("Phone number", phone_number(s));
    if (s.has_messages) {
        fact("Date range (UTC)", utc_date_time(s.first_message_ms, s.first_message_in_minutes) +
                                     "\nto " +
                                     utc_date_time(s.last_message_ms, s.last_message_in_minutes));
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
             ? "By messaging app: " + s.text_messages_label +
                   " and WhatsApp messages appear in separate chronological sections. Group "
                   "chats always appear as separate conversations."
             : "By date: " + s.text_messages_label +
                   " and WhatsApp one-to-one messages appear together in chronological order. "
                   "Group chats always appear as separate conversations.");
    fact("Document ID", s.document_id8);
    fact("Created", utc_date_time(s.created_at_ms));
    if (!s.source_description.empty()) fact("Source", s.source_description);
    if (!s.export_time_zones.empty()) {
        // An export writes the phone's local times without their zone: the
        // zone is the one chosen for it, not read.
        std::string zones;
        for (const std::string& zone : s.export_time_zones)
            zones += (zones.empty() ? "" : ", ") + zone;
        const bool utc = s.export_time_zones.size() == 1 && s.export_time_zones[0] == "UTC";
        fact("WhatsApp export times",
             utc ? std::string("Read as UTC (the time zone chosen for the export)")
                 : "Read as local time in " + zones +
                       (s.export_time_zones.size() == 1 ? " (the time zone" : " (the time zones") +
                       " chosen for the export) and shown here in UTC");
    }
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
        "messages received are on the left in grey bubbles with the sender's name, and the "
        "number beside it where the source gives both. Every message shows its date and time "
        "in UTC" +
            std::string(s.times_in_minutes
                            ? ", to the second, or to the minute where the source gives no "
                              "seconds,"
                            : "") +
            " and the service it was sent with. Pictures "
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

void Composer::contents_line(std::size_t index) {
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
            LayoutPtr p =
                painter_.layout("page " + std::to_string(known_section_pages_[index]), kValue, 70);
            painter_.draw(cr_, p.get(), kRight - layout_width_pt(p.get()), y_);
        }
    }
    y_ += h + 4;
    page_has_content_ = true;
}

}  // namespace pv::render
