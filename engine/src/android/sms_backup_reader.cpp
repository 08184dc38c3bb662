#include "android/sms_backup_reader.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "android/base64_file_writer.h"
#include "android/xml_input_filter.h"
#include "android/xml_text_decoder.h"
#include "core/files.h"
#include "core/utf8.h"

namespace pv::engine::android {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
// A backup nests four deep (<smses><mms><parts><part>); libxml2 keeps every
// open element, and with XML_PARSE_HUGE sets no limit of its own.
constexpr int kMaxDepth = 16;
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
    // The text the parser at work has been given ends at `pushed`; its own
    // offset 0 stands at `origin` (before its first text when it began with
    // an opening tag of its own).
    std::uint64_t pushed = 0;
    std::int64_t origin = 0;
    // Where that parser stood at the error that stopped it: -1 before one,
    // -2 when it could not say.
    std::int64_t error_at = -1;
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

// Every refusal of the file itself carries the one code the host answers
// with a sentence that sends the user back to the file ("The selected
// message source could not be found. Check the backup or export file.");
// the message says what is wrong with it.
EngineError refused(std::string message) {
    return source_error("consumer_source_missing", std::move(message));
}

std::string_view as_view(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// "null" and the empty text stand for an absent value.
std::optional<std::string> present(std::string_view value) {
    if (value.empty() || value == "null") return std::nullopt;
    // The filter has left little to repair: checked, then copied whole.
    if (is_valid_utf8(value)) return std::string(value);
    return to_valid_utf8(value);
}

// A decimal integer that fits in 64 bits; anything else (a sign of "+",
// spaces, a 20-digit number) is no integer.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The last millisecond of 9999-12-31 UTC: later times are no phone's clock
// and have no four-digit year to be shown with.
constexpr std::int64_t kLatestTimeMs = 253'402'300'799'999;

void read_contact_name(SmsBackupRecord& record, std::string_view value) {
    auto contact = present(value);
    if (contact && *contact != "(Unknown)") record.contact_name = std::move(contact);
}

std::vector<std::string> split_addresses(std::string_view address) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= address.size()) {
        std::size_t end = address.find('~', start);
        if (end == std::string_view::npos) end = address.size();
        std::string_view one = address.substr(start, end - start);
        while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
        if (!one.empty() && one != "null") out.push_back(to_valid_utf8(one));
        start = end + 1;
    }
    return out;
}

class Reader {
  public:
    Reader(const SmsBackupHandler& handler, InputStream& stream)
        : handler_(handler), stream_(stream) {}

    // SAX callbacks.
    void start_element(std::string_view name, const xmlChar** attributes, int count);
    void end_element(std::string_view name);
    void refuse_document_type();
    // After the parse: the outcome, given whether the XML broke before its
    // root element began.
    EngineStatus outcome(bool broken);
    void set_parser(xmlParserCtxtPtr parser) { parser_ = parser; }
    SmsBackupCounts& counts() { return counts_; }

    bool stopped() const { return stopped_.has_value(); }
    // The parser was stopped at a start tag of the root inside the root, as
    // two backups pasted into one leave it: as after an error, a fresh one
    // takes up at the next record, so that the records after it are read as
    // the root's own, not one level down.
    bool faulted() const { return faulted_; }
    bool root_seen() const { return root_seen_; }
    bool root_closed() const { return root_closed_; }
    // The root's start tag was there, if broken: what follows is read.
    void assume_root() { root_seen_ = true; }
    // Whether the record whose start tag stands at `at` has been read whole.
    bool read_past(std::uint64_t at) const { return done_at_ > at; }
    // A fresh parser takes up at a record: it gets the root's start tag of
    // its own first; start_tags start tags came before the record.
    void restart(std::uint64_t start_tags);

  private:
    // Calls f(name, value) for each attribute of the current element; the
    // views stay valid only during the call.
    template <typename F>
    void each_attribute(F&& f) {
        for (int i = 0; i < attribute_count_; ++i) {
            const xmlChar** a = attributes_ + 5 * i;
            f(as_view(a[0]), std::string_view(reinterpret_cast<const char*>(a[3]),
                                              static_cast<std::size_t>(a[4] - a[3])));
        }
    }
    void stop(EngineError error) {
        if (!stopped_) stopped_ = std::move(error);
        xmlStopParser(parser_);
    }
    void fault();

    // Reads one attribute shared by <sms> and <mms>; true when it was "date"
    // with a usable value.
    bool read_common(SmsBackupRecord& record, std::string_view name, std::string_view value,
                     bool mms);
    EngineStatus hand_on(SmsBackupRecord&& record, bool dated);
    EngineStatus read_sms();
    void begin_mms();
    void read_part(bool cut);
    void read_addr();
    EngineStatus end_mms();
    void drop_media(SmsBackupRecord& record);

    const SmsBackupHandler& handler_;
    xmlParserCtxtPtr parser_ = nullptr;
    const xmlChar** attributes_ = nullptr;
    int attribute_count_ = 0;
    int depth_ = 0;
    bool root_seen_ = false;
    std::optional<EngineError> stopped_;
    bool faulted_ = false;
    InputStream& stream_;
    std::uint64_t start_tags_ = 0;
    SmsBackupCounts counts_;
    bool write_failed_ = false;

    bool root_closed_ = false;
    bool own_root_ = false;      // the next start tag is a fresh parser's own root
    std::uint64_t done_at_ = 0;  // where the last record read whole ends
    void record_done();

    bool in_mms_ = false;
    bool mms_dated_ = false;
    bool mms_decided_ = false;
    bool mms_wanted_ = false;
    SmsBackupRecord mms_;
    std::vector<std::string> mms_addrs_;  // every <addr> but the sender
};

bool Reader::read_common(SmsBackupRecord& record, std::string_view name, std::string_view value,
                         bool mms) {
    if (name == "date") {
        auto ms = parse_integer(value);
        if (!ms || *ms <= 0) return false;
        // Some MMS records give seconds where others give milliseconds.
        const std::int64_t time = (mms && *ms < 100'000'000'000) ? *ms * 1000 : *ms;
        if (time > kLatestTimeMs) return false;
        record.time_utc_ms = time;
        return true;
    }
    if (name == "address") {
        record.addresses = split_addresses(value);
    } else if (name == "contact_name") {
        read_contact_name(record, value);
    } else if (name == (mms ? "msg_box" : "type")) {
        // Only the box numbers mean anything; a huge one must not wrap round
        // to "received" or "sent".
        if (auto box = parse_integer(value); box && *box >= 1 && *box <= 6) {
            record.box = static_cast<int>(*box);
        }
    } else if (mms && name == "m_type") {
        if (auto type = parse_integer(value); type && *type >= 128 && *type <= 255) {
            record.message_type = static_cast<int>(*type);
        }
    } else if (name == (mms ? "sub" : "subject")) {
        record.subject = present(value);
    } else if (!mms && name == "body") {
        record.text = present(value);
    }
    return false;
}

EngineStatus Reader::hand_on(SmsBackupRecord&& record, bool dated) {
    record.ordinal = counts_.records;
    if (!dated) {
        ++counts_.skipped_undated;
        drop_media(record);
        return Ok{};
    }
    ++counts_.wanted;
    return handler_.record(std::move(record));
}

void Reader::drop_media(SmsBackupRecord& record) {
    for (const SmsBackupMedium& medium : record.media) {
        if (medium.file) ::unlink(medium.file->c_str());
    }
    record.media.clear();
}

EngineStatus Reader::read_sms() {
    ++counts_.records;
    SmsBackupRecord record;
    record.kind = SmsBackupRecord::Kind::sms;
    bool dated = false;
    // Most records are with other people: their words are copied only once
    // the record is known to be wanted.
    std::string_view body;
    std::string_view subject;
    std::string_view contact_name;
    each_attribute([&](std::string_view name, std::string_view value) {
        if (name == "body") {
            body = value;
        } else if (name == "subject") {
            subject = value;
        } else if (name == "contact_name") {
            contact_name = value;
        } else if (read_common(record, name, value, false)) {
            dated = true;
        }
    });
    if (!handler_.wanted(record.addresses)) return Ok{};
    record.text = present(body);
    record.subject = present(subject);
    read_contact_name(record, contact_name);
    return hand_on(std::move(record), dated);
}

void Reader::begin_mms() {
    ++counts_.records;
    in_mms_ = true;
    mms_ = SmsBackupRecord();
    mms_.kind = SmsBackupRecord::Kind::mms;
    mms_addrs_.clear();
    mms_dated_ = false;
    each_attribute([&](std::string_view name, std::string_view value) {
        if (read_common(mms_, name, value, true)) mms_dated_ = true;
    });
    // An RCS group is addressed by an id of its own ("group_8@rcs.google.com");
    // who is in it only the <addr> list says.
    const bool group_id =
        std::any_of(mms_.addresses.begin(), mms_.addresses.end(),
                    [](const std::string& a) { return a.find('@') != std::string::npos; });
    mms_wanted_ = !mms_.addresses.empty() && handler_.wanted(mms_.addresses);
    mms_decided_ = !mms_.addresses.empty() && (mms_wanted_ || !group_id);
}

// A part cut short by the attribute bound keeps its words, and a medium in
// it is a damaged one: its data may be among what was dropped.
void Reader::read_part(bool cut) {
    std::string type;
    std::optional<std::string> name;
    std::optional<std::string> text;
    bool has_data = false;
    std::int64_t seq = 0;
    each_attribute([&](std::string_view attribute, std::string_view value) {
        if (attribute == "ct") {
            // Media types are case-insensitive.
            type = to_valid_utf8(value);
            std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) {
                return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            });
        } else if (attribute == "seq") {
            seq = parse_integer(value).value_or(0);
        } else if (attribute == "text") {
            text = present(value);
        } else if (attribute == "data") {
            has_data = !cut && !value.empty() && value != "null";
        } else if (!name && (attribute == "name" || attribute == "fn" || attribute == "cl")) {
            name = present(value);
        }
    });
    // The SMIL part only lays the slide out.
    if (seq == -1 || type == "application/smil") return;
    if (!has_data) {
        // Words are kept wherever a part carries them.
        if (text) {
            if (mms_.text) {
                mms_.text->push_back('\n');
                mms_.text->append(*text);
            } else {
                mms_.text = text;
            }
        }
        const bool text_type = type.empty() || type.rfind("text/", 0) == 0;
        if ((text_type && (text || type.empty() || type == "text/plain")) ||
            (mms_decided_ && !mms_wanted_)) {
            return;
        }
        // A picture or other medium whose bytes the backup does not hold.
        SmsBackupMedium medium;
        medium.media_type = type;
        medium.name = name.value_or("");
        medium.damaged = cut;
        ++(cut ? counts_.damaged_media : counts_.absent_media);
        mms_.media.push_back(std::move(medium));
        return;
    }
    if (mms_decided_ && !mms_wanted_) return;
    SmsBackupMedium medium;
    medium.media_type = type;
    medium.name = name.value_or("");
    const std::filesystem::path target = handler_.medium_path();
    Base64FileWriter writer(target);
    if (!writer.opened()) {
        write_failed_ = true;
        return;
    }
    bool good = true;
    each_attribute([&](std::string_view attribute, std::string_view value) {
        if (attribute == "data") good = writer.feed(value) && good;
    });
    good = writer.finish() && good;
    if (writer.write_failed()) write_failed_ = true;
    if (good) {
        medium.file = target;
        medium.size = writer.size();
    } else {
        medium.damaged = true;
        ++counts_.damaged_media;
    }
    mms_.media.push_back(std::move(medium));
}

void Reader::read_addr() {
    std::optional<std::string> address;
    std::int64_t type = 0;
    each_attribute([&](std::string_view name, std::string_view value) {
        if (name == "address") address = present(value);
        if (name == "type") type = parse_integer(value).value_or(0);
    });
    if (!address) return;
    if (type == 137) {
        mms_.from_address = address;
    } else {
        mms_addrs_.push_back(*address);
    }
}

EngineStatus Reader::end_mms() {
    in_mms_ = false;
    if (!mms_decided_) {
        // Without a usable "address" the members come from the <addr> list.
        std::vector<std::string> members = mms_addrs_;
        if (mms_.from_address && *mms_.from_address != "insert-address-token") {
            members.push_back(*mms_.from_address);
        }
        mms_.addresses = members;
        mms_.addressed = false;
        mms_wanted_ = !members.empty() && handler_.wanted(members);
    }
    if (!mms_wanted_) {
        drop_media(mms_);
        return Ok{};
    }
    return hand_on(std::move(mms_), mms_dated_);
}

void Reader::record_done() {
    const long consumed = xmlByteConsumed(parser_);
    if (consumed >= 0) done_at_ = static_cast<std::uint64_t>(stream_.origin + consumed);
}

void Reader::fault() {
    const long consumed = xmlByteConsumed(parser_);
    stream_.error_at = consumed >= 0 ? stream_.origin + consumed : -2;
    faulted_ = true;
    xmlStopParser(parser_);
}

void Reader::restart(std::uint64_t start_tags) {
    if (in_mms_) drop_media(mms_);
    in_mms_ = false;
    faulted_ = false;
    depth_ = 0;
    root_closed_ = false;
    start_tags_ = start_tags;
    own_root_ = true;
}

void Reader::start_element(std::string_view name, const xmlChar** attributes, int count) {
    attributes_ = attributes;
    attribute_count_ = count;
    if (own_root_) {
        own_root_ = false;
        ++depth_;
        return;
    }
    const int depth = depth_++;
    // The filter met this start tag before libxml2 did, and counted it.
    ++start_tags_;
    auto& cut_elements = stream_.filter.cut_elements();
    const bool cut = !cut_elements.empty() && cut_elements.front() == start_tags_;
    if (cut) cut_elements.pop_front();
    if (stopped_) return;
    if (depth >= kMaxDepth) {
        stop(refused("the file's elements nest deeper than any SMS backup's"));
        return;
    }
    if (!root_seen_) {
        if (name != "smses") {
            stop(refused("the file is not an SMS Backup & Restore backup"));
            return;
        }
        root_seen_ = true;
        return;
    }
    if (name == "smses") return fault();
    EngineStatus status = Ok{};
    const bool record = depth == 1 && (name == "sms" || name == "mms");
    if (cut && (record || (in_mms_ && name == "addr"))) {
        // No SMS Backup & Restore entry has so many attributes; those kept
        // may not be the ones that matter. A record's parts and addresses
        // go with it.
        if (record) ++counts_.records;
        ++counts_.oversized;
    } else if (depth == 1 && name == "sms") {
        status = read_sms();
    } else if (depth == 1 && name == "mms") {
        begin_mms();
    } else if (in_mms_ && name == "part") {
        read_part(cut);
    } else if (in_mms_ && name == "addr") {
        read_addr();
    }
    if (!status) {
        stop(std::move(status.error()));
    } else if (write_failed_) {
        stop(output_error("attachment_write_failed", "an MMS attachment could not be written"));
    } else if (record && (cut || name == "sms")) {
        record_done();
    }
}

void Reader::end_element(std::string_view name) {
    const int depth = --depth_;
    if (stopped_) return;
    if (depth == 0) root_closed_ = true;
    if (depth == 1 && name == "mms" && in_mms_) {
        auto status = end_mms();
        if (!status) stop(std::move(status.error()));
        record_done();
    }
}

void Reader::refuse_document_type() {
    stop(refused("the SMS backup declares a document type"));
}

EngineStatus Reader::outcome(bool broken) {
    if (stopped_) return fail(std::move(*stopped_));
    if (in_mms_) drop_media(mms_);
    in_mms_ = false;
    if (!root_seen_) {
        return fail(refused(broken ? "the SMS backup's XML is malformed"
                                   : "the file is not an SMS Backup & Restore backup"));
    }
    return Ok{};
}

struct ParseContext {
    Reader* reader;
    InputStream* stream;
};

void on_start(void* context, const xmlChar* name, const xmlChar*, const xmlChar*, int,
              const xmlChar**, int count, int, const xmlChar** attributes) {
    static_cast<ParseContext*>(context)->reader->start_element(as_view(name), attributes, count);
}

void on_end(void* context, const xmlChar* name, const xmlChar*, const xmlChar*) {
    static_cast<ParseContext*>(context)->reader->end_element(as_view(name));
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
    stream->error_at = at >= 0 ? stream->origin + at : -2;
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
    Parse(Reader& reader, InputStream& stream, ParseContext& context)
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
            stream_.settle(consumed >= 0 ? static_cast<std::uint64_t>(stream_.origin + consumed)
                                         : stream_.pushed);
        }
        return going;
    }

    // A fresh parser could not be made.
    bool failed() const { return failed_; }

    // Where the stopped parser stood.
    std::uint64_t error_position() const {
        return stream_.error_at >= 0 ? static_cast<std::uint64_t>(stream_.error_at)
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
        stream_.origin =
            static_cast<std::int64_t>(mark.at) - static_cast<std::int64_t>(kOwnRoot.size());
        stream_.error_at = -1;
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
    Reader& reader_;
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
        return fail(refused("the SMS backup cannot be opened"));
    }
    xmlSetStructuredErrorFunc(nullptr, silent_errors);
    Reader body(handler, *stream);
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
        return fail(refused("the SMS backup declares a document type"));
    }
    if (stream->failed) {
        return fail(refused("the SMS backup cannot be read"));
    }
    EngineStatus status = body.outcome(broken);
    if (!status) return fail(std::move(status.error()));
    SmsBackupCounts counts = body.counts();
    counts.replaced_characters =
        stream->decoder.replaced_characters() + stream->filter.replaced_characters();
    return counts;
}

}  // namespace pv::engine::android
