// How deep a JSON text nests, found by one pass over its bytes before any
// parser builds a tree of it. nlohmann/json builds a value for every opening
// bracket before it can tell that the text never closes them (16 MiB of "["
// is 16 million nested arrays), and writing or copying such a tree recurses
// once per level; a text that nests deeper than anything the reader accepts
// is refused here at the cost of reading it once.
#pragma once

#include <cstddef>
#include <string_view>

namespace pv::json_nesting {

// Whether no array or object in `text` lies more than `max_depth` levels
// deep (a top-level object is at depth 1). Brackets inside strings do not
// count; whether the text is JSON at all is left to the parser.
bool nests_within(std::string_view text, std::size_t max_depth);

}  // namespace pv::json_nesting
