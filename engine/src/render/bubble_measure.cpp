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
    constexpr std::size_t kChunk = 64;
    std::atomic<std::size_t> next{0};
    std::mutex merge;
    auto measure = [&](TextPainter& with, ProbeCache& seen) {
        BubbleBuilder builder(with, seen);
        for (std::size_t at = next.fetch_add(kChunk); at < slots.size();
             at = next.fetch_add(kChunk)) {
            for (std::size_t i = at; i < std::min(slots.size(), at + kChunk); ++i) {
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
    if (slots.size() > kChunk) {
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
