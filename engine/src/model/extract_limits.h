// What one extraction may hold: as much as one conversation PDF can show
// within the renderer's time and memory limits. A selection over a limit is
// refused before anything is staged, with a sentence that asks for fewer
// days; it is never cut short.
//
// The limits follow from what the render costs on two processors
// (benchmarks/render/largest_selection_benchmark.py): about 0.17 ms a short
// message and 1.6 s a megabyte of text, the two adding up. With both at
// their limits a render takes about 150 s there, half its time limit of
// 300 s, which leaves room for a machine busy with other work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv::engine::model {

inline constexpr std::size_t kMaxExtractMessages = 400'000;
// Every text the readers keep, in UTF-8 bytes: the messages' texts and all
// else a message or its conversation carries (names, titles, earlier
// versions, reactions, addresses, attachment names, participants).
inline constexpr std::uint64_t kMaxExtractTextBytes = 48ull << 20;
// What each part of a message or a conversation (an attachment, a reaction,
// an earlier version, a participant) counts against the text limit beside
// its own texts: its times, sizes and flags, and an attachment's digest and
// stage name. Parts without text cannot then be multiplied past what one PDF
// shows (a database may join one attachment to a message a million times):
// at most 786,432 of them, about twice what the message limit allows.
inline constexpr std::uint64_t kExtractPartBytes = 64;

}  // namespace pv::engine::model
