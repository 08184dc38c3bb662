// SMS Backup & Restore files of the shapes real phones and converters write,
// extracted by the real engine executable: every character, message and
// medium comes out as the file holds it, and what cannot be read is said.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "android_fixtures.h"
#include "model/display_name.h"
#include "support/names_fit_to_show.h"
#include "support/temp_folder.h"

namespace pv::engine::testing {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One element with its attributes written exactly as given (already escaped).
std::string element(const std::string& name, const Attributes& attributes,
                    const std::string& children = "") {
    std::string out = "<" + name;
    for (const auto& [key, value] : attributes) out += " " + key + "=\"" + value + "\"";
    if (children.empty()) return out + " />\n";
    return out + ">\n" + children + "</" + name + ">\n";
}

std::string sms(const std::string& date, const std::string& body,
                const std::string& contact_name = "null", const std::string& type = "1") {
    return "  " + element("sms", {{"protocol", "0"},
                                  {"address", "+15550000001"},
                                  {"date", date},
                                  {"type", type},
                                  {"subject", "null"},
                                  {"body", body},
                                  {"read", "1"},
                                  {"status", "-1"},
                                  {"contact_name", contact_name}});
}

std::string part(const std::string& type, const std::string& name, const std::string& text,
                 const std::string* data = nullptr) {
    Attributes attributes = {
        {"seq", "0"}, {"ct", type}, {"name", name}, {"chset", "106"}, {"text", text}};
    if (data) attributes.emplace_back("data", *data);
    return "      " + element("part", attributes);
}

std::string mms(const std::string& date, const std::string& subject, const std::string& parts) {
    return "  " + element("mms",
                          {{"date", date},
                           {"msg_box", "1"},
                           {"address", "+15550000001"},
                           {"sub", subject},
                           {"m_type", "132"},
                           {"contact_name", "null"}},
                          "    " + element("parts", {}, parts) + "    " +
                              element("addrs", {},
                                      "      " + element("addr", {{"address", "+15550000001"},
                                                                  {"type", "137"},
                                                                  {"charset", "106"}})));
}

struct Read {
    Extraction extraction;
    std::vector<nlohmann::json> messages;
    std::string description;
};

Read read_backup(const std::string& bytes, const std::string& contact = "+15550000001") {
    TempFolder folder;
    const auto file = folder.path() / "sms-20240101.xml";
    write_file(file, bytes);
    PrivateStage stage;
    Read read;
    read.extraction = run_extraction(
        {{"backup_path", file.string()}, {"channels", {"sms_android"}}, {"contact", contact}},
        stage.path());
    read.messages = messages_of(read.extraction.extract, "sms_android");
    if (read.extraction.extract.is_object()) {
        read.description = read.extraction.extract["sources"][0]["description"];
    }
    return read;
}

// The source description counts the records skipped, and says nothing of
// the file ending early.
void expect_skipped(const Read& read, int skipped, const std::string& label) {
    if (skipped > 0) {
        EXPECT_NE(read.description.find(std::to_string(skipped) + " malformed record"),
                  std::string::npos)
            << label << ": " << read.description;
    } else {
        EXPECT_EQ(read.description.find("malformed"), std::string::npos)
            << label << ": " << read.description;
    }
    EXPECT_EQ(read.description.find("ends early"), std::string::npos)
        << label << ": " << read.description;
}

TEST(SmsBackupExtraction, entities_and_references_are_decoded_once_everywhere) {
    struct Case {
        const char* written;
        const char* text;
        const char* name = nullptr;  // as a name is shown, when not as the text
    };
    const Case cases[] = {
        {"Smith &amp; Sons", "Smith & Sons"},
        {"&lt;3 &gt; &quot;yes&quot; &apos;no&apos;", "<3 > \"yes\" 'no'"},
        {"&#38; &#x26; &#233;&#xe9;", "& & \xC3\xA9\xC3\xA9"},
        {"&amp;amp; &amp;#38;", "&amp; &#38;"},
        {"line&#10;next &#55357;&#56832;", "line\nnext \xF0\x9F\x98\x80",
         "line next \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        const std::string records =
            sms("1610000000000", c.written, c.written) +
            mms("1610000001000", c.written, part("text/plain", "text.txt", c.written));
        Read read = read_backup(sms_backup(records));
        ASSERT_EQ(read.extraction.run.exit_code, 0) << c.written << read.extraction.run.out;
        ASSERT_EQ(read.messages.size(), 2u) << c.written;
        EXPECT_EQ(read.messages[0]["text"], c.text);
        EXPECT_EQ(read.messages[1]["text"], std::string(c.text) + "\n" + c.text);
        const char* name = c.name ? c.name : c.text;
        EXPECT_EQ(read.extraction.extract["contact_name"], name);
        const auto& participant =
            read.extraction.extract["channels"][0]["conversations"][0]["participants"][0];
        EXPECT_EQ(participant["display_name"], name);
    }
}

// A text as an attribute holds it: controls as character references, as the
// app writes a line break.
std::string attribute_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += "&#" + std::to_string(byte) + ";";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out;
}

TEST(SmsBackupExtraction, contact_names_are_fit_to_show) {
    // XML carries no C0 control but tab, line feed and carriage return (the
    // reader makes any other a U+FFFD): here the escape sequence is the C1
    // one, U+009B, and a next-line character, U+0085, ends it.
    const HostileName names[] = {
        {"line break", "Ann\nLee", "Ann Lee", "", false},
        {"escape sequence",
         "Ann\xC2\x9B"
         "31m Lee\xC2\x85",
         "Ann31m Lee", "", false},
        {"60 KB", std::string(60000, 'A'), "", std::string(100, 'A'), false},
        {"20,000 marks", "B" + repeated(kAcute, 20000),
         "B" + repeated(kAcute, model::kMaxCombiningMarksPerCharacter), "", false},
        {"only controls", "\n\t\r\xC2\x9B\xC2\x85", "", "", true},
    };
    for (const HostileName& name : names) {
        const std::string written = attribute_text(name.raw);
        Read read = read_backup(sms_backup(sms("1610000000000", written, written) +
                                           sms("1610000001000", "second", written, "2")));
        ASSERT_EQ(read.extraction.run.exit_code, 0) << name.label << read.extraction.run.out;
        ASSERT_EQ(read.messages.size(), 2u) << name.label;
        // The body is a text, not a name: it stays as it was written.
        EXPECT_EQ(read.messages[0]["text"], name.raw) << name.label;
        expect_shown(read.extraction.extract["contact_name"], name, "contact name");
        const auto& participants =
            read.extraction.extract["channels"][0]["conversations"][0]["participants"];
        ASSERT_EQ(participants.size(), 1u) << name.label;
        expect_shown(participants[0]["display_name"], name, "participant");
    }
}

TEST(SmsBackupExtraction, dates_beyond_any_clock_are_skipped_and_counted) {
    struct Case {
        const char* date;
        const char* time_utc;  // null: skipped
    };
    const Case cases[] = {
        {"1610000000000", "2021-01-07T06:13:20.000Z"},
        {"253402300799999", "9999-12-31T23:59:59.999Z"},
        {"253402300800000", nullptr},
        {"1000000000000000000", nullptr},
        {"9223372036854775807", nullptr},
        {"9223372036854775808", nullptr},
        {"99999999999999999999", nullptr},
        {"-1610000000000", nullptr},
        {"+1610000000000", nullptr},
        {"0", nullptr},
    };
    for (const Case& c : cases) {
        Read read = read_backup(sms_backup(sms(c.date, "hello")));
        ASSERT_EQ(read.extraction.run.exit_code, 0) << c.date << read.extraction.run.out;
        if (c.time_utc) {
            ASSERT_EQ(read.messages.size(), 1u) << c.date;
            EXPECT_EQ(read.messages[0]["time_utc"], c.time_utc);
        } else {
            EXPECT_TRUE(read.messages.empty()) << c.date;
            EXPECT_NE(read.description.find("1 record without a usable date skipped"),
                      std::string::npos)
                << c.date << ": " << read.description;
        }
    }
    // A type too large for the box numbers is no received or sent message,
    // nor a draft: it is kept on neither side.
    Read huge_box = read_backup(sms_backup(sms("1610000000000", "hello", "null", "4294967297")));
    ASSERT_EQ(huge_box.messages.size(), 1u);
    EXPECT_EQ(huge_box.messages[0]["direction"], "unconfirmed");
    EXPECT_EQ(huge_box.description.find("draft"), std::string::npos) << huge_box.description;
}

TEST(SmsBackupExtraction, media_parts_without_data_are_missing_attachments) {
    const std::string empty;
    const std::string null_text = "null";
    const std::string photo = "iVBORw0KGgo=";  // eight bytes of a PNG signature
    const std::string broken = "iVBORw0KGgo";  // cut short
    const std::string parts =
        part("text/plain", "text.txt", "look") + part("image/jpeg", "a.jpg", "null", &empty) +
        part("IMAGE/PNG", "b.png", "null") + part("video/mp4", "c.mp4", "null", &null_text) +
        part("image/png", "d.png", "null", &photo) + part("image/png", "e.png", "null", &broken) +
        part("text/x-vcard", "card.vcf", "null") + part("text/plain", "empty.txt", "null") +
        part("image/gif", "f.gif", "a caption", &empty);
    Read read = read_backup(sms_backup(mms("1610000000000", "null", parts)));
    ASSERT_EQ(read.extraction.run.exit_code, 0) << read.extraction.run.out;
    ASSERT_EQ(read.messages.size(), 1u);
    EXPECT_EQ(read.messages[0]["text"], "look\na caption");
    struct Expected {
        const char* name;
        const char* type;
        bool missing;
    };
    const Expected expected[] = {
        {"a.jpg", "image/jpeg", true}, {"b.png", "image/png", true},
        {"c.mp4", "video/mp4", true},  {"d.png", "image/png", false},
        {"e.png", "image/png", true},  {"card.vcf", "text/x-vcard", true},
        {"f.gif", "image/gif", true},
    };
    const auto& attachments = read.messages[0]["attachments"];
    ASSERT_EQ(attachments.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(attachments[i]["original_name"], expected[i].name) << i;
        EXPECT_EQ(attachments[i]["mime_type"], expected[i].type) << i;
        EXPECT_EQ(attachments[i]["missing"], expected[i].missing) << i;
        EXPECT_EQ(attachments[i]["stage_name"].is_null(), expected[i].missing) << i;
    }
    EXPECT_EQ(attachments[3]["size_bytes"], 8);
    EXPECT_EQ(read.extraction.extract["counts"]["missing_attachment_count"], 6);
    EXPECT_NE(read.description.find("1 attachment could not be decoded"), std::string::npos)
        << read.description;
    EXPECT_NE(read.description.find("5 attachments have no data in the file"), std::string::npos)
        << read.description;
}

TEST(SmsBackupExtraction, bad_bytes_cost_one_character_each_never_the_file) {
    using namespace std::string_literals;
    const std::string records =
        sms("1610000000000", "before") +
        sms("1610000001000", "caf\xE9 \xF0\x9F\x98 ok") +  // Latin-1, a cut emoji
        sms("1610000002000", "a\0b"s) +                    // a raw NUL
        sms("1610000003000", "bell\x07") +                 // a raw control
        sms("1610000004000", "after", "Ann\xFF");
    Read read = read_backup("\xEF\xBB\xBF" + sms_backup(records));  // with a byte order mark
    ASSERT_EQ(read.extraction.run.exit_code, 0) << read.extraction.run.out;
    ASSERT_EQ(read.messages.size(), 5u);
    const char* texts[] = {"before", "caf\xEF\xBF\xBD \xEF\xBF\xBD ok",
                           "a\xEF\xBF\xBD"
                           "b",
                           "bell\xEF\xBF\xBD", "after"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(read.messages[i]["text"], texts[i]) << i;
    EXPECT_EQ(read.extraction.extract["contact_name"], "Ann\xEF\xBF\xBD");
    EXPECT_NE(read.description.find("5 unreadable characters replaced by U+FFFD"),
              std::string::npos)
        << read.description;
}

TEST(SmsBackupExtraction, what_converters_leave_unescaped_is_read_as_written) {
    Read read = read_backup(sms_backup(sms("1610000000000", "Tom & Jerry <3\nsee you\tsoon") +
                                       sms("1610000001000", "&nbsp;&#;", "Smith & Sons")));
    ASSERT_EQ(read.extraction.run.exit_code, 0) << read.extraction.run.out;
    ASSERT_EQ(read.messages.size(), 2u);
    EXPECT_EQ(read.messages[0]["text"], "Tom & Jerry <3\nsee you\tsoon");
    EXPECT_EQ(read.messages[1]["text"], "&nbsp;&#;");
    EXPECT_EQ(read.extraction.extract["contact_name"], "Smith & Sons");
    EXPECT_EQ(read.description.find("U+FFFD"), std::string::npos) << read.description;
}

TEST(SmsBackupExtraction, an_entry_with_absurdly_many_attributes_is_skipped_and_counted) {
    std::string many;
    for (int i = 0; i < 50000; ++i) many += " x" + std::to_string(i) + "=\"1\"";
    // The record's own attributes first: without the bound it would be read.
    const std::string oversized_sms =
        "  <sms address=\"+15550000001\" date=\"1610000001000\" type=\"1\" body=\"spam\"" + many +
        " />\n";
    const std::string parts = "      <part seq=\"0\" ct=\"image/png\" name=\"big.png\"" + many +
                              " data=\"iVBORw0KGgo=\" />\n" +
                              part("text/plain", "text.txt", "still here");
    const std::string mms_with_oversized_part =
        "  " + element("mms",
                       {{"date", "1610000002000"}, {"msg_box", "1"}, {"address", "+15550000001"}},
                       "    " + element("parts", {}, parts));
    const std::string records = sms("1610000000000", "first") + oversized_sms +
                                mms_with_oversized_part + sms("1610000003000", "last");
    Read read = read_backup(sms_backup(records));
    ASSERT_EQ(read.extraction.run.exit_code, 0) << read.extraction.run.out;
    ASSERT_EQ(read.messages.size(), 3u);
    EXPECT_EQ(read.messages[0]["text"], "first");
    EXPECT_EQ(read.messages[1]["text"], "still here");
    ASSERT_EQ(read.messages[1]["attachments"].size(), 1u);
    EXPECT_EQ(read.messages[1]["attachments"][0]["missing"], true);
    EXPECT_EQ(read.messages[1]["attachments"][0]["original_name"], "big.png");
    EXPECT_EQ(read.messages[2]["text"], "last");
    EXPECT_NE(read.description.find("1 entry with more than 256 attributes skipped"),
              std::string::npos)
        << read.description;
    EXPECT_NE(read.description.find("1 attachment could not be decoded"), std::string::npos)
        << read.description;
}

TEST(SmsBackupExtraction, elements_nested_deeper_than_any_backup_refuse_the_file) {
    std::string open;
    std::string close;
    for (int i = 0; i < 100000; ++i) {
        open += "<a>";
        close += "</a>";
    }
    Read read = read_backup(sms_backup(sms("1610000000000", "hi") + open + close));
    EXPECT_EQ(read.extraction.run.exit_code, 3);
    EXPECT_EQ(read.extraction.run.reply["error"]["code"], "consumer_source_missing");
}

TEST(SmsBackupExtraction, a_file_cut_anywhere_keeps_its_complete_records) {
    const std::string photo =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGA";
    const std::string head = sms_backup(sms("1610000000000", "one") + sms("1610000001000", "two"));
    const std::string complete = head.substr(0, head.size() - std::string("</smses>\n").size());
    const std::string last =
        mms("1610000002000", "null",
            part("text/plain", "text.txt", "three") + part("image/png", "a.png", "null", &photo)) +
        "</smses>\n";
    const std::size_t mms_end = last.find("</mms>\n") + 7;
    for (std::size_t cut = 0; cut < last.size(); cut += 23) {
        Read read = read_backup(complete + last.substr(0, cut));
        ASSERT_EQ(read.extraction.run.exit_code, 0) << cut << read.extraction.run.out;
        ASSERT_EQ(read.messages.size(), cut >= mms_end ? 3u : 2u) << "cut " << cut;
        if (cut + 1 < last.size()) {  // "</smses>" without its line break is whole
            EXPECT_NE(read.description.find("ends early"), std::string::npos) << read.description;
        }
    }
}

TEST(SmsBackupExtraction, a_record_the_xml_reader_cannot_take_is_skipped_and_the_rest_read) {
    const std::string photo = "iVBORw0KGgo=";
    const std::string head = "  <sms address=\"+15550000001\" date=\"1610000001000\" type=\"1\" ";
    struct Case {
        const char* label;
        std::string record;
        int skipped;
    };
    const Case cases[] = {
        {"a duplicate attribute", head + "body=\"dup\" body=\"again\" />\n", 1},
        {"an unquoted value", "  <sms address=\"+15550000001\" date=1610000001000 type=\"1\" />\n",
         1},
        // An apostrophe ends a single-quoted value early; what follows would
        // read as one long value with raw line breaks in it.
        {"a quote that ends a value early", head + "body='I'm late' />\n", 1},
        {"a value without its closing quote", head + "body=\"no end />\n", 1},
        {"a tag left open", head + "body=\"open\"\n", 1},
        {"a tag inside a tag", head + "<oops/>\n", 1},
        {"an MMS part with a duplicate attribute",
         "  " + element("mms",
                        {{"date", "1610000001000"}, {"msg_box", "1"}, {"address", "+15550000001"}},
                        "    " + element("parts", {},
                                         part("image/png", "a.png", "null", &photo) +
                                             "      <part seq=\"0\" ct=\"text/plain\" "
                                             "text=\"a\" text=\"b\" />\n")),
         1},
        {"an MMS whose tags do not close in order",
         "  <mms date=\"1610000001000\" msg_box=\"1\" address=\"+15550000001\"><parts>"
         "<part seq=\"0\" ct=\"text/plain\" text=\"x\" /></mms></parts>\n",
         1},
        {"two broken records in a row",
         head + "body=\"dup\" body=\"again\" />\n" + head + "body=a />\n", 2},
        {"an entity no backup declares, between records", "  &nbsp;\n", 0},
    };
    const std::string one = sms("1610000000000", "one");
    const std::string three = sms("1610000002000", "three");
    for (const Case& c : cases) {
        // In the middle of the file, and as its last record.
        for (const bool last : {false, true}) {
            const std::string label = std::string(c.label) + (last ? ", last" : ", middle");
            Read read = read_backup(sms_backup(one + c.record + (last ? "" : three)));
            ASSERT_EQ(read.extraction.run.exit_code, 0) << label << read.extraction.run.out;
            std::vector<std::string> texts;
            for (const auto& m : read.messages) texts.push_back(m["text"]);
            const std::vector<std::string> expected =
                last ? std::vector<std::string>{"one"} : std::vector<std::string>{"one", "three"};
            EXPECT_EQ(texts, expected) << label;
            EXPECT_EQ(read.extraction.extract["counts"]["attachment_count"], 0) << label;
            expect_skipped(read, c.skipped, label);
        }
    }
    // After a broken record, an entry with absurdly many attributes is still
    // known for one.
    std::string many;
    for (int i = 0; i < 300; ++i) many += " x" + std::to_string(i) + "=\"1\"";
    Read oversized = read_backup(sms_backup(
        one + cases[0].record +
        "  <sms address=\"+15550000001\" date=\"1610000001500\" type=\"1\" body=\"spam\"" + many +
        " />\n" + three));
    ASSERT_EQ(oversized.extraction.run.exit_code, 0) << oversized.extraction.run.out;
    EXPECT_EQ(oversized.messages.size(), 2u);
    EXPECT_NE(oversized.description.find("1 malformed record skipped; 1 entry with more than"),
              std::string::npos)
        << oversized.description;
    // A broken start tag of the root itself still opens the backup.
    Read root =
        read_backup("<?xml version='1.0' encoding='UTF-8'?>\n<smses count=\"2\" count=\"2\">\n" +
                    one + three + "</smses>\n");
    ASSERT_EQ(root.extraction.run.exit_code, 0) << root.extraction.run.out;
    EXPECT_EQ(root.messages.size(), 2u);
    // Text that is no XML before the root still refuses the file.
    Read before_root =
        read_backup("<?xml version='1.0'?>\nnot xml\n<smses>\n" + one + "</smses>\n");
    EXPECT_EQ(before_root.extraction.run.exit_code, 3) << before_root.extraction.run.out;
    EXPECT_EQ(before_root.extraction.run.reply["error"]["code"], "consumer_source_missing");
}

// After any fault, reading takes up at the next record's start wherever it
// stands, in a file written on many lines or on one: only a record the fault
// is in is lost, and counted. What a value holds stays its text, whatever it
// looks like.
TEST(SmsBackupExtraction, after_any_fault_reading_takes_up_at_the_next_record) {
    // "message 0" to "message 9", every third an MMS, each ended by sep.
    const auto records = [](int from, int to, const std::string& sep) {
        std::string out;
        for (int i = from; i < to; ++i) {
            const std::string date = std::to_string(1610000000000 + i * 1000);
            const std::string text = "message " + std::to_string(i);
            if (i % 3 == 2) {
                out += "<mms date=\"" + date +
                       "\" msg_box=\"1\" address=\"+15550000001\" m_type=\"132\">" + sep +
                       "<parts><part seq=\"0\" ct=\"text/plain\" text=\"" + text +
                       "\" /></parts><addrs><addr address=\"+15550000001\" type=\"137\" />"
                       "</addrs></mms>" +
                       sep;
            } else {
                out += "<sms protocol=\"0\" address=\"+15550000001\" date=\"" + date +
                       "\" type=\"1\" body=\"" + text + "\" contact_name=\"null\" />" + sep;
            }
        }
        return out;
    };
    const std::string head = "<sms address=\"+15550000001\" date=\"1610000099000\" type=\"1\" ";
    const std::string quoted_record =
        "<sms address='+15550000001' date='1610000098000' type='1' body='not a message' />";
    struct Case {
        const char* label;
        std::string fault;
        std::vector<std::string> own;  // messages the fault's own records give
        int skipped;
        std::string tail = "";  // after the root's end
    };
    const Case cases[] = {
        {"a second root inside the root", "<smses count=\"5\">", {}, 0},
        {"a second root, closed too", "<smses count=\"5\">", {}, 0, "</smses>\n"},
        {"two backups pasted into one",
         "</smses>\n<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n"
         "<!--File Created By SMS Backup & Restore-->\n<smses count=\"5\">",
         {},
         0},
        {"a comment left open", "<!-- a note <smses>", {}, 0},
        {"a CDATA section left open", "<![CDATA[ some <b>text</b>", {}, 0},
        {"an instruction left open", "<?note some", {}, 0},
        {"a value without its closing quote", head + "body=\"no end />", {}, 1},
        {"an apostrophe that ends a value early", head + "body='I'm late' />", {}, 1},
        {"an MMS part without its closing quote",
         "<mms date=\"1610000099000\" msg_box=\"1\" address=\"+15550000001\"><parts>"
         "<part seq=\"0\" ct=\"text/plain\" text=\"no end /></parts></mms>",
         {},
         1},
        {"a body holding a line break and a record",
         head + "body=\"see&#10;\n  " + quoted_record + "\" />",
         {"see\n\n  " + quoted_record},
         0},
        {"... after a record that is skipped",
         head + "body=\"a\" body=\"b\" />" + head + "body=\"see\n" + quoted_record + "\" />",
         {"see\n" + quoted_record},
         1},
        {"an MMS part holding the root's end and a record",
         "<mms date=\"1610000099000\" msg_box=\"1\" address=\"+15550000001\"><parts>"
         "<part seq=\"0\" ct=\"text/plain\" text=\"the end\n</smses>\n<mms date='1610000098000' "
         "msg_box='1' address='+15550000001'>\n<parts/></mms>\" /></parts></mms>",
         {"the end\n</smses>\n<mms date='1610000098000' msg_box='1' address='+15550000001'>\n"
          "<parts/></mms>"},
         0},
        // Its quotes not escaped, the body cannot be told from a value left
        // open, but the record read from there would run on into the body's
        // own tag: no record is made of it.
        {"a body holding a record in its own quotes",
         head + "body=\"see\n<sms address=\"+15550000001\" date=\"1610000098000\" type=\"1\" " +
             "body=\"not a message\" />\" />",
         {},
         1},
    };
    for (const Case& c : cases) {
        for (const std::string sep : {"\n  ", ""}) {
            // Before the sixth record, and before the root's end.
            for (const bool last : {false, true}) {
                const std::string label = std::string(c.label) + (sep.empty() ? ", one line" : "") +
                                          (last ? ", last" : ", middle");
                const std::string body =
                    last ? records(0, 10, sep) + c.fault + sep
                         : records(0, 5, sep) + c.fault + sep + records(5, 10, sep);
                Read read =
                    read_backup("<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>" + sep +
                                "<smses count=\"10\">" + sep + body + "</smses>\n" + c.tail);
                ASSERT_EQ(read.extraction.run.exit_code, 0) << label << read.extraction.run.out;
                std::vector<std::string> texts;
                for (const auto& m : read.messages) texts.push_back(m["text"]);
                std::vector<std::string> expected;
                for (int i = 0; i < 10; ++i) expected.push_back("message " + std::to_string(i));
                expected.insert(expected.end(), c.own.begin(), c.own.end());
                EXPECT_EQ(texts, expected) << label;
                expect_skipped(read, c.skipped, label);
            }
        }
    }
}

// One SMS or MMS with the given members, "~"-joined for a group; an MMS
// received names its sender in a "from" <addr>.
std::string sms_with(const std::string& address, const std::string& date, const std::string& type,
                     const std::string& body) {
    return "  " + element("sms", {{"address", address},
                                  {"date", date},
                                  {"type", type},
                                  {"body", body},
                                  {"contact_name", "null"}});
}

std::string mms_with(const std::string& address, const std::string& date, const std::string& box,
                     const std::string& from, const std::string& text) {
    return "  " +
           element("mms",
                   {{"date", date}, {"msg_box", box}, {"address", address}, {"m_type", "132"}},
                   "    " + element("parts", {}, part("text/plain", "text.txt", text)) + "    " +
                       element("addrs", {},
                               "      " + element("addr", {{"address", from}, {"type", "137"}})));
}

nlohmann::json conversations_of(const Read& read) {
    return read.extraction.extract["channels"][0]["conversations"];
}

TEST(SmsBackupExtraction, one_person_is_one_participant_however_her_number_is_written) {
    const std::string her = "+12025550143";
    const std::string friend_e164 = "+12025550199";
    for (const char* spelling :
         {"(202) 555-0143", "202-555-0143", "+1 202 555 0143", "2025550143", "1-202-555-0143"}) {
        const std::string records =
            sms_with(her, "1610000000000", "1", "from her") +
            sms_with(spelling, "1610000001000", "2", "to her") +
            mms_with(her + "~" + friend_e164, "1610000002000", "1", her, "group, written +1") +
            mms_with(std::string(spelling) + "~(202) 555-0199", "1610000003000", "1",
                     "202.555.0199", "group, written nationally");
        Read read = read_backup(sms_backup(records), her);
        ASSERT_EQ(read.extraction.run.exit_code, 0) << spelling << read.extraction.run.out;
        const auto conversations = conversations_of(read);
        ASSERT_EQ(conversations.size(), 2u) << spelling << conversations.dump();
        const auto& direct = conversations[0];
        EXPECT_EQ(direct["kind"], "one_to_one");
        ASSERT_EQ(direct["participants"].size(), 1u) << spelling << direct["participants"].dump();
        EXPECT_EQ(direct["participants"][0]["is_contact"], true);
        EXPECT_EQ(direct["messages"].size(), 2u);
        const auto& group = conversations[1];
        EXPECT_EQ(group["kind"], "group");
        EXPECT_EQ(group["messages"].size(), 2u) << spelling;
        ASSERT_EQ(group["participants"].size(), 2u) << spelling << group["participants"].dump();
        EXPECT_NE(group["participants"][0]["is_contact"], group["participants"][1]["is_contact"]);
        // Each sender is one of the two, whichever way the number was written.
        for (const auto& message : group["messages"]) {
            EXPECT_TRUE(message["sender"] == group["participants"][0]["id"] ||
                        message["sender"] == group["participants"][1]["id"])
                << spelling << message.dump();
        }
    }
    // What reads as no number is told apart by its digits, an e-mail address
    // by its text in any case.
    Read others =
        read_backup(sms_backup(mms_with(her + "~Anna@Example.com~12345 67890 12345 678901",
                                        "1610000000000", "1", her, "one") +
                               mms_with("2025550143~anna@example.com~123456789012345678901",
                                        "1610000001000", "1", her, "two")),
                    her);
    ASSERT_EQ(others.extraction.run.exit_code, 0) << others.extraction.run.out;
    ASSERT_EQ(conversations_of(others).size(), 1u) << conversations_of(others).dump();
    EXPECT_EQ(conversations_of(others)[0]["participants"].size(), 3u);
}

TEST(SmsBackupExtraction, addresses_longer_than_any_number_are_no_number_and_cost_little) {
    // libphonenumber's time grows with the square of the text it is given:
    // each of these took over a minute there.
    const std::string digits(100000, '7');
    const std::string spaced = [] {
        std::string out;
        for (int i = 0; i < 25000; ++i) out += "555 ";
        return out;
    }();
    std::string records = sms_with("+15550000001", "1610000000000", "1", "first");
    for (int i = 0; i < 15; ++i) {
        const std::string date = std::to_string(1610000001000 + i * 1000);
        records += sms_with((i % 2 ? "+" : "") + digits, date, "1", "long");
        records += mms_with("+15550000001~" + (i % 3 ? digits : spaced), date, "1", "+15550000001",
                            "group");
    }
    records += sms_with("+15550000001", "1610000099000", "1", "last");
    Read read = read_backup(sms_backup(records));
    ASSERT_EQ(read.extraction.run.exit_code, 0) << read.extraction.run.out;
    const auto conversations = conversations_of(read);
    ASSERT_EQ(conversations.size(), 3u) << conversations.size();
    EXPECT_EQ(conversations[0]["messages"].size(), 2u);
    for (const auto& group : {conversations[1], conversations[2]}) {
        for (const auto& participant : group["participants"]) {
            if (participant["handle"] != "+15550000001") {
                EXPECT_EQ(participant["is_contact"], false);
            }
        }
    }
    // A contact longer than any number is refused at once.
    Read huge_contact = read_backup(sms_backup(records), "+1" + std::string(10 << 20, '5'));
    EXPECT_EQ(huge_contact.extraction.run.exit_code, 2);
    EXPECT_EQ(huge_contact.extraction.run.reply["error"]["code"], "invalid_consumer_contact");
}

TEST(SmsBackupExtraction, an_mms_without_msg_box_goes_the_way_its_type_and_sender_say) {
    const std::string photo = "iVBORw0KGgo=";
    struct Case {
        const char* msg_box;    // null: none
        const char* m_type;     // null: none
        const char* from;       // the <addr> of type 137; null: no <addrs>
        const char* direction;  // null: a draft, left out and counted
    };
    const Case cases[] = {
        {nullptr, "128", "insert-address-token", "sent"},
        {nullptr, "132", "+15550000001", "received"},
        {"null", "132", "+15550000001", "received"},
        {nullptr, nullptr, "insert-address-token", "sent"},
        {nullptr, nullptr, "(555) 000-0001", "received"},
        {nullptr, nullptr, "+15550009999", "sent"},  // the owner's own number
        {nullptr, "130", "+15550000001", "received"},
        {nullptr, nullptr, nullptr, "unconfirmed"},
        {"3", "128", "insert-address-token", nullptr},
        {"2", "132", "+15550000001", "sent"},  // msg_box says it
    };
    for (const Case& c : cases) {
        Attributes attributes = {{"date", "1610000000000"}, {"address", "+15550000001"}};
        if (c.msg_box) attributes.emplace_back("msg_box", c.msg_box);
        if (c.m_type) attributes.emplace_back("m_type", c.m_type);
        std::string children = "    " + element("parts", {},
                                                part("text/plain", "text.txt", "hi") +
                                                    part("image/png", "photo.png", "null", &photo));
        if (c.from) {
            children +=
                "    " +
                element("addrs", {},
                        "      " + element("addr", {{"address", c.from}, {"type", "137"}}) +
                            "      " +
                            element("addr", {{"address", "+15550000001"}, {"type", "151"}}));
        }
        Read read = read_backup(sms_backup("  " + element("mms", attributes, children)));
        const std::string label = std::string(c.msg_box ? c.msg_box : "-") + "/" +
                                  (c.m_type ? c.m_type : "-") + "/" + (c.from ? c.from : "-");
        ASSERT_EQ(read.extraction.run.exit_code, 0) << label << read.extraction.run.out;
        if (!c.direction) {
            EXPECT_TRUE(read.messages.empty()) << label;
            EXPECT_NE(read.description.find("1 draft, unsent or failed message"), std::string::npos)
                << label << read.description;
            continue;
        }
        ASSERT_EQ(read.messages.size(), 1u) << label;
        const auto& message = read.messages[0];
        EXPECT_EQ(message["direction"], c.direction) << label;
        EXPECT_EQ(message["text"], "hi") << label;
        ASSERT_EQ(message["attachments"].size(), 1u) << label;
        EXPECT_EQ(message["attachments"][0]["missing"], false) << label;
        if (std::string(c.direction) == "received") {
            EXPECT_EQ(message["sender"], conversations_of(read)[0]["participants"][0]["id"])
                << label;
        }
        EXPECT_EQ(read.description.find("draft"), std::string::npos) << label << read.description;
    }
}

// The UTF-8 text as UTF-16 or UTF-32 code units, little- or big-endian.
std::string utf_units(const std::string& utf8, int unit, bool little) {
    std::string out;
    const auto put = [&](std::uint32_t value) {
        for (int i = 0; i < unit; ++i) {
            const int shift = 8 * (little ? i : unit - 1 - i);
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t value = length == 1 ? c : c & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) value = (value << 6) | (utf8[i + k] & 0x3F);
        i += length;
        if (unit == 2 && value >= 0x10000) {
            put(0xD800 + ((value - 0x10000) >> 10));
            put(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            put(value);
        }
    }
    return out;
}

TEST(SmsBackupExtraction, text_is_decoded_once_in_the_encoding_the_file_declares) {
    using namespace std::string_literals;
    const std::string records_head = "<smses count=\"1\">\n";
    const auto backup = [&](const std::string& encoding, const std::string& body,
                            const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\" standalone=\"yes\" ?>\n" +
               records_head + sms("1610000000000", body, name) + "</smses>\n";
    };
    // One record in UTF-8, written in the encodings below.
    const std::string utf8 =
        backup("UTF-16", "Caf\xC3\xA9 \xF0\x9F\x98\x80 &amp; \xE2\x82\xAC", "Jos\xC3\xA9");
    const std::string lone_surrogate_le = utf_units(utf8, 2, true);
    std::string broken_le = lone_surrogate_le;
    // The emoji's low half replaced by a letter: its high half stands alone.
    const std::size_t low = broken_le.find("\x00\xDE"s);
    broken_le.replace(low, 2, "x\0"s);
    struct Case {
        const char* label;
        std::string bytes;
        const char* text;
        const char* name;
        int replaced;
    };
    const Case cases[] = {
        {"ISO-8859-1", backup("ISO-8859-1", "Caf\xE9 na\xEFve", "Jos\xE9"),
         "Caf\xC3\xA9 na\xC3\xAFve", "Jos\xC3\xA9", 0},
        {"latin1 in single quotes",
         "<?xml version='1.0' encoding='latin1'?>" + records_head +
             sms("1610000000000", "\xC0 bient\xF4t", "Ren\xE9") + "</smses>",
         "\xC3\x80 bient\xC3\xB4t", "Ren\xC3\xA9", 0},
        {"windows-1252", backup("windows-1252", "\x80 5 \x93quoted\x94 \x81", "Zo\xEB"),
         "\xE2\x82\xAC 5 \xE2\x80\x9Cquoted\xE2\x80\x9D \xEF\xBF\xBD", "Zo\xC3\xAB", 1},
        {"Shift_JIS", backup("Shift_JIS", "\x93\xFA\x96\x7B", "\x83\x41"),
         "\xE6\x97\xA5\xE6\x9C\xAC", "\xE3\x82\xA2", 0},
        {"ks_c_5601-1987", backup("ks_c_5601-1987", "\xB0\xA1", "\xB3\xAA"), "\xEA\xB0\x80",
         "\xEB\x82\x98", 0},
        {"UTF-16LE with BOM", "\xFF\xFE"s + utf_units(utf8, 2, true),
         "Caf\xC3\xA9 \xF0\x9F\x98\x80 & \xE2\x82\xAC", "Jos\xC3\xA9", 0},
        {"UTF-16BE with BOM", "\xFE\xFF"s + utf_units(utf8, 2, false),
         "Caf\xC3\xA9 \xF0\x9F\x98\x80 & \xE2\x82\xAC", "Jos\xC3\xA9", 0},
        {"UTF-16LE", utf_units(utf8, 2, true), "Caf\xC3\xA9 \xF0\x9F\x98\x80 & \xE2\x82\xAC",
         "Jos\xC3\xA9", 0},
        {"UTF-16BE", utf_units(utf8, 2, false), "Caf\xC3\xA9 \xF0\x9F\x98\x80 & \xE2\x82\xAC",
         "Jos\xC3\xA9", 0},
        {"UTF-16LE, a lone surrogate", broken_le, "Caf\xC3\xA9 \xEF\xBF\xBDx & \xE2\x82\xAC",
         "Jos\xC3\xA9", 1},
        {"UTF-32LE with BOM", "\xFF\xFE\0\0"s + utf_units(utf8, 4, true),
         "Caf\xC3\xA9 \xF0\x9F\x98\x80 & \xE2\x82\xAC", "Jos\xC3\xA9", 0},
        {"an unknown name: UTF-8 as written", backup("x-no-such-encoding", "Caf\xC3\xA9", "Jo"),
         "Caf\xC3\xA9", "Jo", 0},
    };
    for (const Case& c : cases) {
        Read read = read_backup(c.bytes);
        ASSERT_EQ(read.extraction.run.exit_code, 0) << c.label << read.extraction.run.out;
        ASSERT_EQ(read.messages.size(), 1u) << c.label;
        EXPECT_EQ(read.messages[0]["text"], c.text) << c.label;
        EXPECT_EQ(read.extraction.extract["contact_name"], c.name) << c.label;
        if (c.replaced > 0) {
            EXPECT_NE(read.description.find(std::to_string(c.replaced) + " unreadable character"),
                      std::string::npos)
                << c.label << ": " << read.description;
        } else {
            EXPECT_EQ(read.description.find("U+FFFD"), std::string::npos)
                << c.label << ": " << read.description;
        }
    }
}

}  // namespace
}  // namespace pv::engine::testing
