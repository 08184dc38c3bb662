#include "render/conversation_pdf.h"

#include <cairo-pdf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/utc_time.h"
#include "render/bubble_measure.h"
#include "render/cjk_contexts.h"
#include "render/display_text.h"
#include "render/page_composer.h"
#include "render/pdf_page_style.h"
#include "render/text_painter.h"
#include "render/thumbnail_prefetch.h"

namespace pv::render {
namespace {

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
    // As the first page names her.
    const PersonParts contact = person_parts(shown_contact_name(s), shown_contact_number(s));
    std::string title = "Conversation with " +
                        (s.contact_name.empty() ? contact.lead + contact.tail : s.contact_name);
    std::string subject = "Messages with " + contact.lead + contact.tail;
    if (s.has_messages)
        subject += ", " + utc_date_time(s.first_message_ms, s.first_message_in_minutes) + " to " +
                   utc_date_time(s.last_message_ms, s.last_message_in_minutes);
    subject += "; document ID " + s.document_id8;
    // cairo refuses the whole PDF for a name it cannot write (a noncharacter).
    title = drawable_text(title);
    subject = drawable_text(subject);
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
