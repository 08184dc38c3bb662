#include "android/sms_backup_reader.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "android/sms_backup_records.h"
#include "android/xml_input_filter.h"
#include "android/xml_text_decoder.h"
#include "core/files.h"
#include "core/utf8.h"

namespace pv::engine::android {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
// How far from the end of the input a fatal error may stand and still be
// the end of a file cut off there (libxml2 reports a cut inside the closing
// tag up to nine bytes back).
constexpr std::uint64_t kCutSlack = 16;
// Markup up to this size is handed to libxml2 only once it is complete.
constexpr std::size_t kWholeMarkup = 4 << 20;

// What libxml2 is given: the filtered text, in global offsets (bytes of all
// the text the filter has written). A parser that stopped at an entry it
// cannot take is replaced by a fresh one that starts at the next record
// (XmlInputFilter::marks()), so the queue keeps the text from the first mark
// libxml2 has not passed yet.
struct InputStream {
    int fd = -1;
    XmlTextDecoder decoder;
    XmlInputFilter filter;
    std::unique_ptr<char[]> raw = std::make_unique_for_overwrite<char[]>(kReadChunk);
    // Filtered text not yet passed by libxml2: buffer from head on, which
    // stands at queue_base(). What is passed is dropped from the front only
    // once it is at least half the buffer, so that many places to take up
    // at in one chunk cost no more than the chunk.
    std::string buffer;
    std::size_t head = 0;
    bool failed = false;
    bool first_chunk = true;
    bool refused_prologue = false;
    // The text the parser at work has been given ends at `pushed`.
    std::uint64_t pushed = 0;
    ParsePlace place;
    // Bytes of the markup still open already handed to libxml2.
    std::size_t open_given = 0;
    bool halted = false;  // libxml2 gave up without saying why
    // The last record mark libxml2 went past, and whether it went past the
    // root's start tag.
    std::optional<XmlInputFilter::Mark> passed_record;
    bool passed_root = false;

    ~InputStream() {
        if (fd >= 0) ::close(fd);
    }

    std::string_view queue() const { return std::string_view(buffer).substr(head); }
    std::uint64_t queue_base() const { return filter.written() - queue().size(); }
    std::size_t unpushed() const { return static_cast<std::size_t>(pushed - queue_base()); }

    // Drops the queue's text before the global offset to.
    void drop_to(std::uint64_t to) {
        head += static_cast<std::size_t>(to - queue_base());
        if (head >= kReadChunk && head * 2 >= buffer.size()) {
            buffer.erase(0, head);
            head = 0;
        }
        // Past a huge value, no need to keep its room.
        if (buffer.capacity() > 8 * kReadChunk && buffer.size() < kReadChunk) {
            buffer.shrink_to_fit();
        }
    }

    // The prologue may hold the XML declaration, a stylesheet instruction
    // and comments, but no document type declaration.
    bool prologue_acceptable(std::string_view chunk) const {
        const std::size_t root = chunk.find("<smses");
        const std::string_view prologue =
            root == std::string_view::npos ? chunk : chunk.substr(0, root);
        return prologue.find("<!DOCTYPE") == std::string_view::npos &&
               prologue.find("<!ENTITY") == std::string_view::npos;
    }

    // Reads the next chunk of the file; 0 at its end, -1 when it cannot be
    // read.
    ssize_t read_raw() {
        const ssize_t n = ::read(fd, raw.get(), kReadChunk);
        if (n < 0) failed = true;
        return n;
    }

    // Passes the chunk just read (none: the end of the file) through the
    // decoder and the filter into the queue; false when the file must not be
    // read at all.
    bool filter_raw(std::size_t n, bool last = false) {
        const std::string_view text = decoder.decode(std::string_view(raw.get(), n), last);
        if (first_chunk && !text.empty()) {
            first_chunk = false;
            if (!prologue_acceptable(text)) {
                refused_prologue = true;
                return false;
            }
        }
        filter.feed(text, buffer);
        return true;
    }

    // How much of the queue libxml2 may have now (an end in the queue),
    // given where the text just filtered begins: all of it between tags,
    // else what comes before the markup still open. libxml2's push parser
    // reads a start tag only once it holds all of it, and until then
    // searches its buffer for the tag's end with every chunk; handed over
    // whole, the tag costs one search, and its attribute values are read in
    // place (libxml2's pull parser refills its buffer a few kilobytes at a
    // time and reads every longer value a character at a time). Markup that
    // runs on for megabytes goes over in pieces that double in size, so that
    // the searches stay linear.
    std::size_t ready(std::uint64_t added_at) {
        const std::string_view queued = queue();
        if (!filter.inside_markup()) {
            open_given = 0;
            return queued.size();
        }
        // The filter escapes a raw "<" inside a value, so the last one
        // opens the markup still open; before the text just added the queue
        // holds nothing not yet handed over but the part of that markup.
        const std::size_t added_from =
            static_cast<std::size_t>(std::max(added_at, pushed) - queue_base());
        const std::string_view added = queued.substr(added_from);
        std::size_t open = unpushed();
        if (const std::size_t at = added.rfind('<'); at != std::string_view::npos) {
            open = added_from + at;
            open_given = 0;
        }
        const std::size_t held = queued.size() - open;
        if (held < std::max(kWholeMarkup, open_given)) return open;
        open_given += held;
        return queued.size();
    }

    // After libxml2 has read on to consumed: the marks behind it are no
    // places to take up again, and the text before the first mark ahead of
    // it that it has been given is no longer needed.
    void settle(std::uint64_t consumed) {
        auto& marks = filter.marks();
        while (!marks.empty() && marks.front().at < consumed) pass_mark();
        std::uint64_t keep = pushed;
        if (!marks.empty()) keep = std::min(keep, marks.front().at);
        drop_to(keep);
    }

    void pass_mark() {
        const XmlInputFilter::Mark mark = filter.marks().front();
        filter.marks().pop_front();
        if (mark.kind == XmlInputFilter::Mark::Kind::record) passed_record = mark;
        if (mark.kind == XmlInputFilter::Mark::Kind::root) passed_root = true;
    }
};

void silent_errors(void*, xmlErrorPtr) {}

struct ParseContext {
    SmsRecordReader* reader;
    InputStream* stream;
};

void on_start(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, int,
              const xmlChar**, int count, int, const xmlChar** attributes) {
    static_cast<ParseContext*>(context)->reader->start_element(sax_text(name), attributes, count);
}

void on_end(void* context, const xmlChar* name, const xmlChar*, const xmlChar*) {
    static_cast<ParseContext*>(context)->reader->end_element(sax_text(name));
}

void on_document_type(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<ParseContext*>(context)->reader->refuse_document_type();
}

// The error that stops libxml2 disables its callbacks: the last one while
// they were still on is where it stopped (a namespace error before it stops
// nothing). Where it stands tells whether the file was simply cut off, and
// where reading may take up again.
void on_error(void* context, xmlErrorPtr error) {
    InputStream* stream = static_cast<ParseContext*>(context)->stream;
    const auto parser = error ? static_cast<xmlParserCtxtPtr>(error->ctxt) : nullptr;
    if (!error || error->level < XML_ERR_ERROR || (parser && parser->disableSAX)) return;
    const long at = parser ? xmlByteConsumed(parser) : -1;
    stream->place.error_at = at >= 0 ? stream->place.origin + at : -2;
}

// The root's start tag a parser that takes up at a record is given first,
// and the size of the first piece of text after it; each piece that
// follows without an error is twice as large.
constexpr std::string_view kOwnRoot = "<smses>";
constexpr std::size_t kFirstPiece = 1024;

// One libxml2 push parser at a time over the stream: the first from the
// start of the file, each later one from the record after an entry the one
// before could not take.
class Parse {
  public:
    Parse(SmsRecordReader& reader, InputStream& stream, ParseContext& context)
        : reader_(reader), stream_(stream), context_(context) {
        std::memset(&sax_, 0, sizeof sax_);
        sax_.initialized = XML_SAX2_MAGIC;
        sax_.startElementNs = on_start;
        sax_.endElementNs = on_end;
        sax_.internalSubset = on_document_type;
        sax_.serror = on_error;
    }
    ~Parse() {
        if (parser_) xmlFreeParserCtxt(parser_);
    }

    bool start() {
        parser_ = xmlCreatePushParserCtxt(&sax_, &context_, nullptr, 0, nullptr);
        if (!parser_) return false;
        // Without XML_PARSE_NOENT, libxml2 hands a SAX2 reader every "&" of an
        // attribute value (from "&amp;" or "&#38;") as the text "&#38;", leaving
        // the decoding to a tree builder. No entity can be declared here (a
        // document type is refused), so this only decodes the five predefined
        // entities and character references, once. The decoder has made the
        // text UTF-8, whatever encoding it declares.
        xmlCtxtUseOptions(parser_, XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOENT |
                                       XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                       XML_PARSE_IGNORE_ENC);
        reader_.set_parser(parser_);
        return true;
    }

    // Hands the queue up to end to libxml2 (last: the end of the file);
    // false once it has stopped at an error, or the reader stopped it.
    bool push(std::size_t end, bool last) {
        std::size_t at = stream_.unpushed();
        end = std::clamp(end, at, stream_.queue().size());
        if (end == at && !last) return true;
        do {
            // xmlParseChunk counts in int.
            const std::size_t piece = std::min<std::size_t>({end - at, piece_limit_, 1u << 30});
            const bool final = last && at + piece == end;
            const int status = xmlParseChunk(parser_, stream_.queue().data() + at,
                                             static_cast<int>(piece), final ? 1 : 0);
            // A text in an encoding it declares that does not convert halts the
            // parser without a fatal error.
            if (status != 0 && parser_->wellFormed) stream_.halted = true;
            at += piece;
            stream_.pushed += piece;
            if (parser_->instate == XML_PARSER_EOF || parser_->disableSAX) break;
            piece_limit_ = std::min<std::size_t>(piece_limit_, 1u << 30) * 2;
        } while (at < end);
        const bool broken =
            !parser_->wellFormed || stream_.halted || reader_.stopped() || reader_.faulted();
        if (broken) return false;
        const bool going = last || (parser_->instate != XML_PARSER_EOF && !parser_->disableSAX);
        if (going) {
            const long consumed = xmlByteConsumed(parser_);
            stream_.settle(consumed >= 0
                               ? static_cast<std::uint64_t>(stream_.place.origin + consumed)
                               : stream_.pushed);
            stream_.filter.values().drop_before(reader_.values_read());
        }
        return going;
    }

    // A fresh parser could not be made.
    bool failed() const { return failed_; }

    // Where the stopped parser stood.
    std::uint64_t error_position() const {
        return stream_.place.error_at >= 0 ? static_cast<std::uint64_t>(stream_.place.error_at)
                                           : stream_.pushed;
    }

    // Gives up the marks before `from` (and the text before the next) and
    // takes up at the next record or root end, if the filter has met one;
    // records left behind unread are counted.
    bool resume(std::uint64_t from) {
        auto& marks = stream_.filter.marks();
        using Kind = XmlInputFilter::Mark::Kind;
        while (!marks.empty() && (marks.front().at < from || marks.front().kind == Kind::root ||
                                  (resumed_ && marks.front().at <= last_resume_))) {
            if (marks.front().at >= from && marks.front().kind == Kind::record) ++skipped_;
            stream_.pass_mark();
        }
        if (marks.empty()) {
            // Nothing here to take up at (a "<" whose mark is still to come
            // is not written yet).
            stream_.drop_to(stream_.filter.written());
            stream_.filter.values().drop_before(stream_.filter.values().opened());
            return false;
        }
        const XmlInputFilter::Mark mark = marks.front();
        reader_.counts().malformed += skipped_;
        skipped_ = 0;
        xmlFreeParserCtxt(parser_);
        parser_ = nullptr;
        if (!start()) {
            failed_ = true;
            return false;
        }
        reader_.restart(mark.start_tags);
        auto& cut = stream_.filter.cut_elements();
        while (!cut.empty() && cut.front() <= mark.start_tags) cut.pop_front();
        stream_.drop_to(mark.at);
        stream_.pushed = mark.at;
        stream_.place.origin =
            static_cast<std::int64_t>(mark.at) - static_cast<std::int64_t>(kOwnRoot.size());
        stream_.place.error_at = -1;
        stream_.halted = false;
        stream_.open_given = 0;
        xmlParseChunk(parser_, kOwnRoot.data(), static_cast<int>(kOwnRoot.size()), 0);
        // libxml2 copies what it is given before it reads it: a parser that
        // may stop again soon gets small pieces first.
        piece_limit_ = kFirstPiece;
        resumed_ = true;
        last_resume_ = mark.at;
        return true;
    }

    // The parser has stopped at an error at `from`: the record it stands in
    // is left out unless the reader had read it whole already (the error
    // came after it).
    void left_behind(std::uint64_t from) {
        const auto& record = stream_.passed_record;
        auto& marks = stream_.filter.marks();
        std::optional<XmlInputFilter::Mark> within = record;
        for (const auto& mark : marks) {
            if (mark.at >= from) break;
            if (mark.kind == XmlInputFilter::Mark::Kind::record) within = mark;
        }
        if (within && (!resumed_ || within->at >= last_resume_) && !reader_.read_past(within->at)) {
            ++skipped_;
        }
    }

    // No place to take up again before the end: the records from `from` on
    // are left out, unless the text simply ran out there.
    void unresumed(std::uint64_t from, bool cut_short) {
        if (!cut_short) {
            reader_.counts().malformed += skipped_;
            for (const auto& mark : stream_.filter.marks()) {
                if (mark.at >= from && mark.kind == XmlInputFilter::Mark::Kind::record) {
                    ++reader_.counts().malformed;
                }
            }
        }
        skipped_ = 0;
    }

  private:
    SmsRecordReader& reader_;
    InputStream& stream_;
    ParseContext& context_;
    xmlSAXHandler sax_;
    xmlParserCtxtPtr parser_ = nullptr;
    std::size_t piece_limit_ = SIZE_MAX;
    bool failed_ = false;
    bool resumed_ = false;
    std::uint64_t last_resume_ = 0;
    std::uint64_t skipped_ = 0;
};

}  // namespace

EngineResult<SmsBackupCounts> read_sms_backup(const std::filesystem::path& path,
                                              const SmsBackupHandler& handler) {
    const FileKind kind = entry_kind(path);
    if (kind == FileKind::missing) {
        return fail(source_error("consumer_source_missing", "the SMS backup file does not exist"));
    }
    if (kind != FileKind::regular) {
        return fail(
            source_error("consumer_source_missing", "the SMS backup is not a regular file"));
    }
    auto stream = std::make_unique<InputStream>();
    stream->fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (stream->fd < 0) {
        return fail(refused_backup("the SMS backup cannot be opened"));
    }
    xmlSetStructuredErrorFunc(nullptr, silent_errors);
    SmsRecordReader body(handler, stream->filter, stream->place);
    ParseContext context{&body, stream.get()};
    Parse parse(body, *stream, context);
    if (!parse.start()) {
        return fail(internal_error("xml_reader_failed", "the XML parser cannot start"));
    }
    // After an entry libxml2 cannot take, the text is read on without it to
    // the next record (seeking, from where it stopped); an error before the
    // root element began, or the reader's own refusal, ends the reading.
    bool broken = false;
    bool seeking = false;
    bool done = false;
    std::uint64_t stopped_at = 0;
    const auto stopped = [&] {
        broken = true;
        stopped_at = parse.error_position();
        if (body.stopped()) {
            done = true;
            return;
        }
        if (!body.root_seen()) {
            // A broken start tag of the root itself still opens the backup.
            if (!stream->passed_root &&
                !std::any_of(stream->filter.marks().begin(), stream->filter.marks().end(),
                             [&](const XmlInputFilter::Mark& mark) {
                                 return mark.at < stopped_at &&
                                        mark.kind == XmlInputFilter::Mark::Kind::root;
                             })) {
                done = true;
                return;
            }
            body.assume_root();
        } else if (!body.root_closed()) {
            parse.left_behind(stopped_at);
        }
        seeking = true;
    };
    const auto seek = [&] {
        if (parse.resume(stopped_at)) seeking = false;
        if (parse.failed()) done = true;
    };
    // Each chunk is filtered and the next one read before libxml2 gets the
    // first: knowing that no more follows, it parses the end of the file
    // with that knowledge, and an error there can be told from a cut.
    ssize_t n = stream->read_raw();
    while (n > 0 && !done) {
        const std::uint64_t added_at = stream->filter.written();
        if (!stream->filter_raw(static_cast<std::size_t>(n))) break;
        n = stream->read_raw();
        if (n <= 0) break;  // the rest goes with the end of the file
        // What libxml2 may have of this chunk, taken up at each record
        // after one it stops at.
        const std::uint64_t ready = stream->queue_base() + stream->ready(added_at);
        if (seeking) seek();
        while (!seeking && !done) {
            const std::uint64_t base = stream->queue_base();
            if (parse.push(static_cast<std::size_t>(ready > base ? ready - base : 0), false)) break;
            stopped();
            if (!done) seek();
        }
    }
    if (n == 0 && !done && !stream->refused_prologue && stream->filter_raw(0, true)) {
        stream->filter.finish(stream->buffer);
        while (!done) {
            if (seeking) {
                seek();
                if (seeking) break;
            }
            if (done) break;
            // The rest first as more of the file, then its end: an error only
            // the end brings stands where the text ran out, as it would for the
            // pull parser.
            if (!parse.push(stream->queue().size(), false)) {
                stopped();
                continue;
            }
            if (!parse.push(stream->queue().size(), true)) {
                stopped();
                continue;
            }
            break;
        }
        if (seeking && !done && !body.root_closed()) {
            // No record after the break: the file ends without its root's
            // end. A file that simply stops breaks where the input ends:
            // libxml2 then stands within a few bytes of the end (inside a
            // name, a value or the closing tag); the records from a break
            // before that are lost with it.
            const bool cut_short = stream->filter.written() - stopped_at <= kCutSlack;
            parse.unresumed(stopped_at, cut_short);
            body.counts().truncated = true;
            body.counts().broken_off = cut_short;
        }
    }
    if (parse.failed()) {
        return fail(internal_error("xml_reader_failed", "the XML parser cannot start"));
    }
    if (stream->refused_prologue) {
        return fail(refused_backup("the SMS backup declares a document type"));
    }
    if (stream->failed) {
        return fail(refused_backup("the SMS backup cannot be read"));
    }
    EngineStatus status = body.outcome(broken);
    if (!status) return fail(std::move(status.error()));
    SmsBackupCounts counts = body.counts();
    counts.replaced_characters =
        stream->decoder.replaced_characters() + stream->filter.replaced_characters();
    return counts;
}

}  // namespace pv::engine::android
