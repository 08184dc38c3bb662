#include "android/xml_markup_left_open.h"

#include <cstring>

#include "android/xml_bytes.h"

namespace pv::engine::android {
namespace {

// A "<" at t[0] begins the start tag of an <sms>, <mms> or the root, or the
// root's end tag (known from its name): 1 when the tag reads whole from
// there (names, '=' and quoted values) and is followed by white space and
// then "<" or the end of the file, 0 when it is not, -1 when more text must
// come first (at the file's end: 1, nothing said otherwise). reached: how far
// the reading went.
int tag_follows(std::string_view t, bool final, std::size_t& reached) {
    const std::size_t n = t.size();
    std::size_t i = 1;
    const auto more = [&] {
        reached = n;
        return final ? 1 : -1;
    };
    const auto no = [&] {
        reached = i;
        return 0;
    };
    const bool end_tag = n > 1 && t[1] == '/';
    if (end_tag) ++i;
    while (i < n && is_xml_name_byte(t[i])) ++i;
    for (;;) {
        const std::size_t before = i;
        while (i < n && is_xml_space(t[i])) ++i;
        if (i >= n) return more();
        if (t[i] == '>') {
            ++i;
            break;
        }
        if (end_tag) return no();
        if (t[i] == '/') {
            if (i + 1 >= n) return more();
            if (t[i + 1] != '>') return no();
            i += 2;
            break;
        }
        // An attribute needs white space before it.
        if (i == before) return no();
        const std::size_t name = i;
        while (i < n && is_xml_name_byte(t[i])) ++i;
        if (i == name) return no();
        while (i < n && is_xml_space(t[i])) ++i;
        if (i >= n) return more();
        if (t[i] != '=') return no();
        ++i;
        while (i < n && is_xml_space(t[i])) ++i;
        if (i >= n) return more();
        if (t[i] != '"' && t[i] != '\'') return no();
        const void* close = std::memchr(t.data() + i + 1, t[i], n - i - 1);
        if (!close) return more();
        i = static_cast<std::size_t>(static_cast<const char*>(close) - t.data()) + 1;
    }
    while (i < n && is_xml_space(t[i])) ++i;
    if (i >= n) return more();
    return t[i] == '<' ? 1 : no();
}

}  // namespace

LeftOpen judge_left_open(std::string_view text, char quote, bool final, std::size_t& reached) {
    const bool full = text.size() > kLeftOpenLookAhead;
    if (full) text = text.substr(0, kLeftOpenLookAhead);
    const bool ends = final && !full;
    const int tag = tag_follows(text, ends, reached);
    if (tag == 0) return LeftOpen::text;
    const auto bounded = [&] {
        if (!full) return LeftOpen::wait;
        reached = text.size();
        return LeftOpen::text;
    };
    if (!quote) return tag > 0 ? LeftOpen::reopen : bounded();
    const std::size_t q = text.find(quote);
    if (q == std::string_view::npos) {
        if (tag > 0 && (ends || full)) return LeftOpen::reopen;
        return bounded();
    }
    // What follows the quote: white space, ">" or "/>" where a value ends.
    const std::string_view after = text.substr(q + 1);
    if (after.empty() || (after.size() == 1 && after[0] == '/')) {
        if (!ends && !full) return LeftOpen::wait;
        reached = q;
        return LeftOpen::text;
    }
    if (is_xml_space(after[0]) || after[0] == '>' || (after[0] == '/' && after[1] == '>')) {
        reached = q;
        return LeftOpen::text;
    }
    return tag > 0 ? LeftOpen::reopen : bounded();
}

}  // namespace pv::engine::android
