// How large and how deep a message from the page may be, and the JavaScript
// that measures one before anything writes it out.
//
// A call's arguments are paths, names and choices; the largest, an extraction
// request naming many WhatsApp exports, is some hundred kilobytes. A value
// the page posts can be far larger once written out than what the web view
// carried: one that holds the same array twice at each of 30 levels is a few
// hundred bytes to carry and 4 GB of JSON text, and writing a value 30,000
// levels deep out again overflows the writer's stack. So the measure walks
// the value without recursing and counts every value each time it is
// reached, as JSON writes it out again, before the value is written out.
// A platform backend runs it twice: in the page, before the web view's own
// serialiser sees the message (which takes the page's process down past
// some 25,000 levels, and past some 40,000 silently drops the call), and
// where the message arrives, before it becomes text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/strict_json.h"

namespace pv::desktop {

inline constexpr std::size_t kMaxMessageBytes = 4u << 20;
// The arguments lie one level inside the message, and the dispatcher reads
// them one level deeper than any value its strict reader takes.
inline constexpr std::size_t kMaxMessageDepth = strict_json::ReadLimits{}.max_depth + 2;

// The refusal of a message that is larger or nests deeper than any call.
inline constexpr std::string_view kMessageTooLarge =
    "the message is larger or nests deeper than any call";

// A JavaScript expression: a function of one value that answers its JSON
// text, or null when the value nests deeper than kMaxMessageDepth or its
// text would be longer than kMaxMessageBytes (counted from below, so a value
// it lets through may still be refused once written out, never the reverse).
std::string message_to_json_script();

// A script for the top of every page: the message handler `handler`'s
// postMessage refuses, with the envelope the host would answer, a message
// that is larger or nests deeper than any call, before the web view's
// serialiser sees it. It measures a structured copy of the message, and
// posts that copy, so nothing the page changes meanwhile slips through.
std::string page_message_guard_script(std::string_view handler);

}  // namespace pv::desktop
