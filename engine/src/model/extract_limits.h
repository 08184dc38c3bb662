// What one extraction may hold: as much as one conversation PDF can show
// within the renderer's time and memory limits. A selection over a limit is
// refused before anything is staged, with a sentence that asks for fewer
// days; it is never cut short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv::engine::model {

inline constexpr std::size_t kMaxExtractMessages = 750'000;
// The messages' texts together, in UTF-8 bytes.
inline constexpr std::uint64_t kMaxExtractTextBytes = 64ull << 20;

}  // namespace pv::engine::model
