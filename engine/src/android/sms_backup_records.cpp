#include "android/sms_backup_records.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "android/base64_file_writer.h"
#include "core/utf8.h"
#include "model/display_name.h"

namespace pv::engine::android {
namespace {

// A backup nests four deep (<smses><mms><parts><part>); libxml2 keeps every
// open element, and with XML_PARSE_HUGE sets no limit of its own.
constexpr int kMaxDepth = 16;

// "null" and the empty text stand for an absent value.
std::optional<std::string> present(std::string_view value) {
    if (value.empty() || value == "null") return std::nullopt;
    // Every value the filter gives is valid UTF-8.
    return std::string(value);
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
    auto contact = model::optional_display_name(present(value));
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
        if (!one.empty() && one != "null") out.emplace_back(one);
        start = end + 1;
    }
    return out;
}

}  // namespace

EngineError refused_backup(std::string message) {
    return source_error("consumer_source_missing", std::move(message));
}

bool SmsRecordReader::read_common(SmsBackupRecord& record, std::string_view name,
                                  std::string_view value, bool mms) {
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

EngineStatus SmsRecordReader::hand_on(SmsBackupRecord&& record, bool dated) {
    record.ordinal = counts_.records;
    if (!dated) {
        ++counts_.skipped_undated;
        drop_media(record);
        return Ok{};
    }
    ++counts_.wanted;
    return handler_.record(std::move(record));
}

void SmsRecordReader::drop_media(SmsBackupRecord& record) {
    for (const SmsBackupMedium& medium : record.media) {
        if (medium.file) ::unlink(medium.file->c_str());
    }
    record.media.clear();
}

EngineStatus SmsRecordReader::read_sms() {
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

void SmsRecordReader::begin_mms() {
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
void SmsRecordReader::read_part(bool cut) {
    std::string type;
    std::optional<std::string> name;
    std::optional<std::string> text;
    bool has_data = false;
    std::int64_t seq = 0;
    each_attribute([&](std::string_view attribute, std::string_view value) {
        if (attribute == "ct") {
            // Media types are case-insensitive.
            type = value;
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

void SmsRecordReader::read_addr() {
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

EngineStatus SmsRecordReader::end_mms() {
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

void SmsRecordReader::record_done() {
    const long consumed = xmlByteConsumed(parser_);
    if (consumed >= 0) done_at_ = static_cast<std::uint64_t>(place_.origin + consumed);
}

void SmsRecordReader::fault() {
    const long consumed = xmlByteConsumed(parser_);
    place_.error_at = consumed >= 0 ? place_.origin + consumed : -2;
    faulted_ = true;
    xmlStopParser(parser_);
}

void SmsRecordReader::restart(std::uint64_t start_tags) {
    if (in_mms_) drop_media(mms_);
    in_mms_ = false;
    faulted_ = false;
    depth_ = 0;
    root_closed_ = false;
    start_tags_ = start_tags;
    own_root_ = true;
}

void SmsRecordReader::start_element(std::string_view name, const xmlChar** attributes, int count) {
    attributes_ = attributes;
    attribute_count_ = count;
    // Numbered in order: the last attribute's is the highest.
    if (count > 0) {
        std::uint64_t number = 0;
        const std::string_view last = value_number(count - 1);
        std::from_chars(last.data(), last.data() + last.size(), number);
        values_read_ = std::max(values_read_, number + 1);
    }
    if (own_root_) {
        own_root_ = false;
        ++depth_;
        return;
    }
    const int depth = depth_++;
    // The filter met this start tag before libxml2 did, and counted it.
    ++start_tags_;
    auto& cut_elements = filter_.cut_elements();
    const bool cut = !cut_elements.empty() && cut_elements.front() == start_tags_;
    if (cut) cut_elements.pop_front();
    if (stopped_) return;
    if (depth >= kMaxDepth) {
        stop(refused_backup("the file's elements nest deeper than any SMS backup's"));
        return;
    }
    if (!root_seen_) {
        if (name != "smses") {
            stop(refused_backup("the file is not an SMS Backup & Restore backup"));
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

void SmsRecordReader::end_element(std::string_view name) {
    const int depth = --depth_;
    if (stopped_) return;
    if (depth == 0) root_closed_ = true;
    if (depth == 1 && name == "mms" && in_mms_) {
        auto status = end_mms();
        if (!status) stop(std::move(status.error()));
        record_done();
    }
}

void SmsRecordReader::refuse_document_type() {
    stop(refused_backup("the SMS backup declares a document type"));
}

EngineStatus SmsRecordReader::outcome(bool broken) {
    if (stopped_) return fail(std::move(*stopped_));
    if (in_mms_) drop_media(mms_);
    in_mms_ = false;
    if (!root_seen_) {
        return fail(refused_backup(broken ? "the SMS backup's XML is malformed"
                                          : "the file is not an SMS Backup & Restore backup"));
    }
    return Ok{};
}

}  // namespace pv::engine::android
