// The records of an SMS Backup & Restore file as libxml2's SAX2 callbacks
// hand them over: <sms>, and <mms> with its <part> and <addr> entries, read
// into SmsBackupRecord and handed on (see sms_backup_reader.h), the root and
// the depth of every element checked. The parse around it (one libxml2
// parser after another over the filtered text) is sms_backup_reader.cpp's.
#pragma once

#include <libxml/parser.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "android/sms_backup_reader.h"
#include "android/xml_input_filter.h"
#include "core/engine_error.h"

namespace pv::engine::android {

// Every refusal of the file itself carries the one code the host answers
// with a sentence that sends the user back to the file ("The selected
// message source could not be found. Check the backup or export file.");
// the message says what is wrong with it.
EngineError refused_backup(std::string message);

// Text libxml2 hands over (none: empty).
inline std::string_view sax_text(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Where the libxml2 parser at work stands in the filtered text.
struct ParsePlace {
    // Its own offset 0 (before its first text when it began with an opening
    // tag of its own).
    std::int64_t origin = 0;
    // Where it stood at the error that stopped it: -1 before one, -2 when it
    // could not say.
    std::int64_t error_at = -1;
};

// The SAX2 side of one reading: every parser of it calls these in turn.
class SmsRecordReader {
  public:
    SmsRecordReader(const SmsBackupHandler& handler, XmlInputFilter& filter, ParsePlace& place)
        : handler_(handler), filter_(filter), place_(place) {}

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
    // The values numbered below this belong to elements read already.
    std::uint64_t values_read() const { return values_read_; }
    // Whether the record whose start tag stands at `at` has been read whole.
    bool read_past(std::uint64_t at) const { return done_at_ > at; }
    // A fresh parser takes up at a record: it gets the root's start tag of
    // its own first; start_tags start tags came before the record.
    void restart(std::uint64_t start_tags);

  private:
    // What libxml2 gives as the value of the current element's attribute i:
    // the number of its value in the filter's values().
    std::string_view value_number(int i) const {
        const xmlChar** a = attributes_ + 5 * i;
        return std::string_view(reinterpret_cast<const char*>(a[3]),
                                static_cast<std::size_t>(a[4] - a[3]));
    }
    // Calls f(name, value) for each attribute of the current element; the
    // views stay valid only during the call.
    template <typename F>
    void each_attribute(F&& f) {
        for (int i = 0; i < attribute_count_; ++i) {
            f(sax_text(attributes_[5 * i]), filter_.values().find(value_number(i)));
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
    XmlInputFilter& filter_;
    ParsePlace& place_;
    std::uint64_t start_tags_ = 0;
    SmsBackupCounts counts_;
    bool write_failed_ = false;

    bool root_closed_ = false;
    bool own_root_ = false;      // the next start tag is a fresh parser's own root
    std::uint64_t done_at_ = 0;  // where the last record read whole ends
    std::uint64_t values_read_ = 0;
    void record_done();

    bool in_mms_ = false;
    bool mms_dated_ = false;
    bool mms_decided_ = false;
    bool mms_wanted_ = false;
    SmsBackupRecord mms_;
    std::vector<std::string> mms_addrs_;  // every <addr> but the sender
};

}  // namespace pv::engine::android
