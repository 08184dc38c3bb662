// An SMS backup's bytes repaired on their way into libxml2 (references,
// bytes that are not UTF-8, what attribute values may not hold) and its
// oversized elements cut down, wherever the read chunks happen to cut the
// input.
#include "android/xml_input_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace pv::engine::android {
namespace {

// The text written with each value's number (="0") replaced by the value
// taken out, in braces (={...}).
std::string shown(const std::string& out, const XmlAttributeValues& values) {
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        text.push_back(out[i]);
        if (out[i] != '=' || i + 1 >= out.size() || (out[i + 1] != '"' && out[i + 1] != '\'')) {
            continue;
        }
        const char quote = out[i + 1];
        std::size_t end = i + 2;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
        if (end == i + 2 || end >= out.size() || out[end] != quote) continue;
        text +=
            "{" + std::string(values.find(std::string_view(out).substr(i + 2, end - i - 2))) + "}";
        i = end;
    }
    return text;
}

std::string filtered(const std::string& input, std::size_t cut) {
    XmlInputFilter filter;
    std::string out;
    filter.feed(std::string_view(input).substr(0, cut), out);
    filter.feed(std::string_view(input).substr(cut), out);
    filter.finish(out);
    return shown(out, filter.values());
}

struct Case {
    const char* input;
    const char* expected;
};

TEST(XmlInputFilter, rewrites_pairs_and_lone_surrogates_at_every_cut) {
    const Case cases[] = {
        {"body=\"&#55357;&#56832;\"", "body=\"&#128512;\""},             // 😀
        {"&#xD83D;&#xDE00;", "&#128512;"},                               // hex form
        {"a&#55357;b", "a&#65533;b"},                                    // lone high
        {"&#56832;", "&#65533;"},                                        // lone low
        {"&#55357;&#55357;&#56832;", "&#65533;&#128512;"},               // high, then a pair
        {"&#55357;&#65;", "&#65533;&#65;"},                              // high before a letter
        {"&#8;x&#9;&#10;&#13;&#0;", "&#65533;x&#9;&#10;&#13;&#65533;"},  // controls
        {"&#65535;&#1114112;", "&#65533;&#65533;"},
        {"&amp;&lt;&#233;&#128512;", "&amp;&lt;&#233;&#128512;"},  // untouched
        {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},                        // not references
        {"plain text without references", "plain text without references"},
        {"ends with &", "ends with &"},
    };
    for (const Case& c : cases) {
        const std::string input = c.input;
        for (std::size_t cut = 0; cut <= input.size(); ++cut) {
            EXPECT_EQ(filtered(input, cut), c.expected) << input << " cut at " << cut;
        }
    }
}

TEST(XmlInputFilter, never_grows_the_text) {
    const std::string input = "&#55357;&#56832;&#xd83d;&#xde00;&#56832;&#1;";
    EXPECT_LE(filtered(input, input.size()).size(), input.size());
}

// Every cut, and the input fed one byte at a time, give the same output.
void expect_filtered(const std::string& input, const std::string& expected,
                     std::uint64_t replaced) {
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        EXPECT_EQ(filtered(input, cut), expected) << input << " cut at " << cut;
    }
    XmlInputFilter filter;
    std::string out;
    for (char c : input) filter.feed(std::string_view(&c, 1), out);
    filter.finish(out);
    EXPECT_EQ(shown(out, filter.values()), expected) << input << " byte by byte";
    EXPECT_EQ(filter.replaced_characters(), replaced) << input;
}

#define FFFD "\xEF\xBF\xBD"

TEST(XmlInputFilter, bytes_that_are_no_xml_text_become_one_replacement_each) {
    using namespace std::string_literals;
    struct Row {
        std::string input;
        std::string expected;
        std::uint64_t replaced;
    };
    const Row rows[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         0},
        {"a\x80"
         "b",
         "a" FFFD "b", 1},                             // a lone continuation byte
        {"\xC0\xAF", FFFD FFFD, 2},                    // an overlong form
        {"\xE0\x80\x80", FFFD FFFD FFFD, 3},           // an overlong form
        {"\xED\xA0\xBDx", FFFD FFFD FFFD "x", 3},      // a surrogate in UTF-8
        {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD, 4},  // beyond U+10FFFF
        {"\xE2\x82x", FFFD "x", 1},                    // a character cut short
        {"\xF0\x9F\x98", FFFD, 1},                     // ... at the end of the file
        {"\xFF\xFE", FFFD FFFD, 2},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", FFFD FFFD FFFD, 2},  // U+FFFE, U+FFFF
        {"<sms body=\"a\0b\" />"s, "<sms body={a" FFFD "b} />", 1},   // a raw NUL
        {"<sms body=\"&#55357;x&#1;\xFF\" />", "<sms body={" FFFD "x" FFFD FFFD "} />", 3},
        {"\x01\x08\x0B\x0C\x1F\x7F", FFFD FFFD FFFD FFFD FFFD "\x7F", 5},
        // Dropped with the comment and the instruction they stand in, but counted.
        {"<!-- \xFF --><?pi \xFF?>", "", 2},
    };
    for (const Row& row : rows) expect_filtered(row.input, row.expected, row.replaced);
}

// Each value is taken out, decoded, and written as its number (shown
// here as the value in braces).
TEST(XmlInputFilter, attribute_values_keep_what_they_hold_literally) {
    const Case cases[] = {
        {"<sms body=\"Tom & Jerry\" />", "<sms body={Tom & Jerry} />"},
        {"<sms body='&nbsp;&copy;&#;&#x;&#12a;&' />", "<sms body={&nbsp;&copy;&#;&#x;&#12a;&} />"},
        {"<sms body=\"&amp;&lt;&gt;&quot;&apos;&#38;&#x26;\" />", "<sms body={&<>\"'&&} />"},
        {"<sms body=\"&#X41;&#XD83D;&#XDE00;\" />", "<sms body={A\xF0\x9F\x98\x80} />"},
        {"<sms body=\"1 < 2 > 0\" />", "<sms body={1 < 2 > 0} />"},
        {"<sms body=\"a\nb\r\nc\rd\te\" />", "<sms body={a\nb\nc\nd\te} />"},
        {"<sms body='say \"hi\"' x=\"it's\" />", "<sms body={say \"hi\"} x={it's} />"},
        {"<sms body=\"&#000000000000000000000000000000000000000065;\" />",
         "<sms body={&#000000000000000000000000000000000000000065;} />"},  // too long to be one
        {"<sms a=\"\" b=''/>", "<sms a={} b={}/>"},
        // Outside attribute values only references are looked at.
        {"<smses>\n a & b < \r\n\t</smses>", "<smses>\n a & b < \r\n\t</smses>"},
        // Comments, instructions and CDATA sections are not passed on.
        {"<?xml version='1.0'?><!-- a & <b> \"x --><?xml-stylesheet href=\"a&b\"?><smses>"
         "<![CDATA[ & < ]]>--><!---->",
         "<smses>-->"},
    };
    for (const Case& c : cases) expect_filtered(c.input, c.expected, 0);
}

TEST(XmlInputFilter, an_element_keeps_only_its_first_attributes_and_is_listed) {
    std::string many = "<smses>\n<sms";
    std::string kept = many;
    for (std::size_t i = 0; i < XmlInputFilter::kMaxAttributes + 100; ++i) {
        const std::string attribute =
            " a" + std::to_string(i) + "=\"v & " + std::to_string(i) + "\"";
        many += attribute;
        if (i < XmlInputFilter::kMaxAttributes)
            kept += " a" + std::to_string(i) + "={v & " + std::to_string(i) + "}";
    }
    const std::string tail = " />\n<sms a=\"1\" b='2'/></smses>\n";
    const std::string expected = kept + std::string(100, ' ') + " />\n<sms a={1} b={2}/></smses>\n";
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{9}, many.size() / 2, many.size() - 3, many.size() + 4}) {
        XmlInputFilter filter;
        const std::string input = many + tail;
        std::string out;
        filter.feed(std::string_view(input).substr(0, cut), out);
        filter.feed(std::string_view(input).substr(cut), out);
        filter.finish(out);
        EXPECT_EQ(shown(out, filter.values()), expected) << "cut at " << cut;
        // <smses> is the first start tag, the long <sms> the second.
        EXPECT_EQ(
            std::vector<std::uint64_t>(filter.cut_elements().begin(), filter.cut_elements().end()),
            std::vector<std::uint64_t>{2})
            << "cut at " << cut;
    }
}

TEST(XmlInputFilter, namespace_declarations_are_dropped) {
    const Case cases[] = {
        {"<smses xmlns=\"urn:x\" xmlns:a='urn:a' count=\"1\" xmlnsx=\"k\">",
         "<smses   count={1} xmlnsx={k}>"},
        {"<sms xmlns:b=\"urn:b\" b:x=\"1\"/>", "<sms  b:x={1}/>"},
    };
    for (const Case& c : cases) expect_filtered(c.input, c.expected, 0);
}

TEST(XmlInputFilter, marks_where_records_begin_and_keeps_a_broken_tag_from_hiding_them) {
    using Kind = XmlInputFilter::Mark::Kind;
    struct Row {
        std::string input;
        std::string expected;
        // Each mark's kind and the text the output has from it on.
        std::vector<std::pair<Kind, std::string>> marks;
    };
    const Row rows[] = {
        {"<smses>\n<sms a=\"1\"/>\n<mms>\n<smsx/></mms>\n</smses>\n",
         "<smses>\n<sms a={1}/>\n<mms>\n<smsx/></mms>\n</smses>\n",
         {{Kind::root, "<smses>"},
          {Kind::record, "<sms "},
          {Kind::record, "<mms>"},
          {Kind::root_end, "</smses>"}}},
        // A tag left open: closed where the next begins.
        {"<sms a=\"1\"\n<sms b=\"2\"/>",
         "<sms a={1}\n\"><sms b={2}/>",
         {{Kind::record, "<sms a"}, {Kind::record, "<sms b"}}},
        {"<sms a=1<mms/></sms <sms/>",
         "<sms a=1\"><mms/></sms \"><sms/>",
         {{Kind::record, "<sms a"}, {Kind::record, "<mms/"}, {Kind::record, "<sms/"}}},
        // A value whose closing quote went missing ends before the next
        // record, wherever it stands: the quote that does close it opens the
        // record's first value, or none comes.
        {"<sms a=\"x /><sms b=\"1\" c='2'/><mms d=\"3\"><parts/></mms>",
         "<sms a={x />}\"><sms b={1} c={2}/><mms d={3}><parts/></mms>",
         {{Kind::record, "<sms a"}, {Kind::record, "<sms b"}, {Kind::record, "<mms d"}}},
        {"<sms a=\"x\n  <sms b='y\n</smses>",
         "<sms a={x\n  }\"><sms b={y\n}\"></smses>",
         {{Kind::record, "<sms a"}, {Kind::record, "<sms b"}, {Kind::root_end, "</smses>"}}},
        // A value that closes as values do holds text, whatever it looks like;
        // so does one whose record is not whole.
        {"<sms a=\"x\n<sms b='1' c='2'/>\n<mms d='3'>\" e='4'/>",
         "<sms a={x\n<sms b='1' c='2'/>\n<mms d='3'>} e={4}/>",
         {{Kind::record, "<sms a"}}},
        {"<sms a=\"x <sms b=\"1\"/> y\" c=\"2\"/>",
         "<sms a={x <sms b=}1\"1\" c={2}/>",
         {{Kind::record, "<sms a"}}},
        {"<sms a=\"x\n  <smsx\r\n<b\"/>", "<sms a={x\n  <smsx\n<b}/>", {{Kind::record, "<sms a"}}},
        // A record in a comment, an instruction or a CDATA section: its end
        // went missing. Text shaped like no whole record is the comment's.
        {"<smses><!-- x <sms a=\"1\"/><sms b=\"2\"/></smses>",
         "<smses><sms a={1}/><sms b={2}/></smses>",
         {{Kind::root, "<smses>"},
          {Kind::record, "<sms a"},
          {Kind::record, "<sms b"},
          {Kind::root_end, "</smses>"}}},
        {"<smses><![CDATA[<sms a=\"1\">\n<mms/>\n<?x </smses>",
         "<smses><sms a={1}>\n<mms/>\n</smses>",
         {{Kind::root, "<smses>"},
          {Kind::record, "<sms a"},
          {Kind::record, "<mms/"},
          {Kind::root_end, "</smses>"}}},
        {"<!-- <sms> a <smses b='1' --><smses>", "<smses>", {{Kind::root, "<smses>"}}},
        // "<" before no name is no tag.
        {"<smses>< sms <3</smses>",
         "<smses>< sms <3</smses>",
         {{Kind::root, "<smses>"}, {Kind::root_end, "</smses>"}}},
    };
    for (const Row& row : rows) {
        for (std::size_t cut = 0; cut <= row.input.size(); ++cut) {
            XmlInputFilter filter;
            std::string out;
            filter.feed(std::string_view(row.input).substr(0, cut), out);
            filter.feed(std::string_view(row.input).substr(cut), out);
            filter.finish(out);
            EXPECT_EQ(shown(out, filter.values()), row.expected) << row.input << " cut at " << cut;
            EXPECT_EQ(filter.written(), out.size());
            ASSERT_EQ(filter.marks().size(), row.marks.size()) << row.input << " cut at " << cut;
            for (std::size_t i = 0; i < row.marks.size(); ++i) {
                const auto& mark = filter.marks()[i];
                EXPECT_EQ(mark.kind, row.marks[i].first) << row.input << " mark " << i;
                EXPECT_EQ(out.substr(mark.at, row.marks[i].second.size()), row.marks[i].second)
                    << row.input << " mark " << i << " cut at " << cut;
            }
        }
    }
}

TEST(XmlAttributeValues, finds_a_value_while_it_is_kept_and_closed) {
    XmlAttributeValues values;
    EXPECT_EQ(values.open(), 0u);
    values.append("first");
    values.close();
    EXPECT_EQ(values.open(), 1u);
    values.append(std::string(3 << 20, 'x'));
    values.close();
    EXPECT_EQ(values.open(), 2u);
    values.append("open");
    EXPECT_EQ(values.find("0"), "first");
    EXPECT_EQ(values.find("1").size(), std::size_t{3 << 20});
    EXPECT_EQ(values.find("2"), "");  // still open
    for (const char* number : {"3", "", "01x", "-1", "99999999999999999999999"}) {
        EXPECT_EQ(values.find(number), "") << number;
    }
    values.drop_before(2);
    EXPECT_EQ(values.find("0"), "");
    EXPECT_EQ(values.find("1"), "");
    values.append(" still");
    values.close();
    EXPECT_EQ(values.find("2"), "open still");
    EXPECT_EQ(values.opened(), 3u);
    values.drop_before(3);
    EXPECT_EQ(values.find("2"), "");
    EXPECT_EQ(values.open(), 3u);
    values.close();
    EXPECT_EQ(values.find("3"), "");
}

}  // namespace
}  // namespace pv::engine::android
