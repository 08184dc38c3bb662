#include "render/bubble_measure.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace pv::render {

std::vector<std::vector<Bubble>> measure_bubbles(const ConversationDocument& doc,
                                                 const CjkContexts& cjk, TextPainter& painter,
                                                 ProbeCache& probes, unsigned threads,
                                                 std::size_t* longest_layout) {
    struct Slot {
        std::size_t section, message;
    };
    std::vector<Slot> slots;
    std::vector<std::vector<Bubble>> bubbles(doc.sections.size());
    for (std::size_t s = 0; s < doc.sections.size(); ++s) {
        bubbles[s].resize(doc.sections[s].messages.size());
        for (std::size_t m = 0; m < doc.sections[s].messages.size(); ++m)
            if (!doc.sections[s].messages[m].system_event) slots.push_back({s, m});
    }
    std::vector<unsigned char> done(slots.size(), 0);
    // The threads take the messages a chunk at a time: 64 of them, fewer
    // where their texts are long, so that the few long texts of a selection
    // of long messages are measured side by side too.
    constexpr std::size_t kChunk = 64;
    constexpr std::size_t kChunkTextBytes = 64 * 1024;
    std::vector<std::size_t> chunks;  // where each starts in slots, then the end
    std::size_t in_chunk = 0, chunk_bytes = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i == 0 || in_chunk == kChunk || chunk_bytes >= kChunkTextBytes) {
            chunks.push_back(i);
            in_chunk = 0;
            chunk_bytes = 0;
        }
        ++in_chunk;
        chunk_bytes += doc.sections[slots[i].section].messages[slots[i].message].text.size();
    }
    chunks.push_back(slots.size());
    const std::size_t chunk_count = chunks.size() - 1;
    std::atomic<std::size_t> next{0};
    std::mutex merge;
    auto measure = [&](TextPainter& with, ProbeCache& seen) {
        BubbleBuilder builder(with, seen);
        for (std::size_t c = next.fetch_add(1); c < chunk_count; c = next.fetch_add(1)) {
            for (std::size_t i = chunks[c]; i < chunks[c + 1]; ++i) {
                const Slot& slot = slots[i];
                with.set_cjk_context(cjk.sections[slot.section]);
                Bubble b = builder.build(doc.sections[slot.section].messages[slot.message]);
                keep_measures(b);
                bubbles[slot.section][slot.message] = std::move(b);
                done[i] = 1;
            }
        }
    };
    std::vector<std::thread> workers;
    if (chunk_count > 1) {
        try {
            // The calling thread is one of them.
            for (unsigned t = 1; t < threads; ++t)
                workers.emplace_back([&] {
                    try {
                        TextPainter own;
                        ProbeCache seen;
                        measure(own, seen);
                        std::lock_guard<std::mutex> lock(merge);
                        probes.merge(seen);
                        *longest_layout =
                            std::max(*longest_layout, own.work().longest_layout_bytes);
                    } catch (const std::exception&) {
                        // Out of memory in a worker: what it left undone is
                        // measured below.
                    }
                });
        } catch (const std::exception&) {
            // Whatever workers started carry on.
        }
    }
    {
        ProbeCache seen;
        try {
            measure(painter, seen);
        } catch (const std::exception&) {
            // The workers are joined all the same; what is left is
            // measured below.
        }
        for (std::thread& worker : workers) worker.join();
        probes.merge(seen);
    }
    BubbleBuilder builder(painter, probes);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (done[i]) continue;
        painter.set_cjk_context(cjk.sections[slots[i].section]);
        Bubble b = builder.build(doc.sections[slots[i].section].messages[slots[i].message]);
        keep_measures(b);
        bubbles[slots[i].section][slots[i].message] = std::move(b);
    }
    return bubbles;
}

}  // namespace pv::render
