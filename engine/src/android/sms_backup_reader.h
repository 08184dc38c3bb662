// Streaming reader of an SMS Backup & Restore XML file: one record per <sms>
// and <mms>, handed out as the file is read, so memory stays flat whatever
// the file's size (about the size of the largest single attribute, which
// libxml2 keeps whole; XML_PARSE_HUGE lifts its 10 MB limit).
//
// The file goes through XmlTextDecoder (UTF-8 from the encoding its byte
// order mark or declaration names) and XmlInputFilter on its way into
// libxml2: bytes the encoding does not allow, raw controls and references to
// no character become U+FFFD (counted), so one bad byte never costs the
// file; an entry with more attributes than any real one has is skipped
// (counted) in linear time. A record libxml2 cannot take (a duplicate
// attribute, a broken tag) is skipped and counted (`malformed`), and a fresh
// parser takes up at the next record or the root's end, wherever it stands:
// the filter ends a comment, CDATA section or value left open before it, and
// a second <smses> start tag inside the root is read past. A document type
// declaration is refused (a real backup has none, and its entities could
// expand without bound). The whole file is refused with
// "consumer_source_missing" (and a message saying why) when it is missing,
// cannot be read, its XML breaks before its root element or its root is not
// <smses>. A file that ends without its root's end, as an interrupted copy
// leaves it, keeps every record completed before the cut and reports itself
// `truncated`; only the record the cut falls into is lost (`broken_off`).
//
// Absent values are the text "null" and read as absent. A record without a
// usable date is skipped and counted. MMS media are decoded from base64
// straight into files (only for records the caller wants, decided from the
// record's "address" before its parts arrive, or for an RCS group id from
// its <addr> list after them); a part whose base64 is
// invalid or truncated is kept as damaged, without a file, and a medium part
// without any data (data="" or none at all) is kept as absent, without a
// file, so that no attachment vanishes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_error.h"

namespace pv::engine::android {

struct SmsBackupMedium {
    std::string media_type;
    std::string name;                           // the part's name, fn or cl, whichever is given
    std::optional<std::filesystem::path> file;  // none when damaged or absent
    std::uint64_t size = 0;
    bool damaged = false;  // its base64 could not be decoded; else, without a file, absent
};

struct SmsBackupRecord {
    enum class Kind { sms, mms };
    Kind kind = Kind::sms;
    std::uint64_t ordinal = 0;  // 1-based position among the records
    std::int64_t time_utc_ms = 0;
    // <sms> "type" or <mms> "msg_box": 1 received/inbox, 2 sent, 3 draft,
    // 4 outbox, 5 failed, 6 queued; 0 when absent or none of these.
    int box = 0;
    // MMS: the PDU's "m_type" (128 send-req, 132 retrieve-conf; 0 when absent).
    int message_type = 0;
    // The other members of the conversation as written ("address", split at
    // "~" for groups), or, without a usable "address", every <addr> of an MMS
    // (`addressed` false).
    std::vector<std::string> addresses;
    bool addressed = true;
    std::optional<std::string> from_address;  // MMS: the <addr> of type 137
    std::optional<std::string> contact_name;
    std::optional<std::string> text;
    std::optional<std::string> subject;
    std::vector<SmsBackupMedium> media;
};

struct SmsBackupHandler {
    // Whether a record with these addresses is wanted (its media decoded and
    // the record handed on).
    std::function<bool(const std::vector<std::string>& addresses)> wanted;
    // A fresh path for one decoded medium.
    std::function<std::filesystem::path()> medium_path;
    std::function<EngineStatus(SmsBackupRecord&& record)> record;
};

struct SmsBackupCounts {
    std::uint64_t records = 0;
    std::uint64_t wanted = 0;
    std::uint64_t skipped_undated = 0;
    std::uint64_t damaged_media = 0;
    std::uint64_t absent_media = 0;
    // Records and MMS addresses skipped for having more attributes than
    // XmlInputFilter::kMaxAttributes.
    std::uint64_t oversized = 0;
    // Records libxml2 could not take (a duplicate attribute, a broken tag),
    // skipped: the reading takes up again at the next record.
    std::uint64_t malformed = 0;
    // Characters that could not be read, replaced by U+FFFD.
    std::uint64_t replaced_characters = 0;
    // The file ends without its root's end tag; broken_off: inside a
    // record, which is lost with it.
    bool truncated = false;
    bool broken_off = false;
};

EngineResult<SmsBackupCounts> read_sms_backup(const std::filesystem::path& path,
                                              const SmsBackupHandler& handler);

}  // namespace pv::engine::android
