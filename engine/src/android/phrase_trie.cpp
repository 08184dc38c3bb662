#include "android/phrase_trie.h"

#include <algorithm>

namespace pv::engine::android {

void PhraseTrie::add(std::string_view key, std::uint32_t value) {
    if (!key.empty()) keys_.emplace_back(std::string(key), value);
}

void PhraseTrie::add_reversed(std::string_view key, std::uint32_t value) {
    if (!key.empty()) keys_.emplace_back(std::string(key.rbegin(), key.rend()), value);
}

void PhraseTrie::finish() {
    // Sorted, a key's values keep the order they were added in; the keys
    // below a node are a run of the sorted list.
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t lo = 0; lo < keys_.size();) {
        const auto byte = static_cast<unsigned char>(keys_[lo].first[0]);
        std::size_t hi = lo;
        while (hi < keys_.size() && static_cast<unsigned char>(keys_[hi].first[0]) == byte) ++hi;
        const auto slot = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        root_[byte] = slot;
        lay_out(slot, lo, hi, 0);
        lo = hi;
    }
    keys_.clear();
    keys_.shrink_to_fit();
    edges_.shrink_to_fit();
    nodes_.shrink_to_fit();
    values_.shrink_to_fit();
}

// Fills nodes_[slot] with the keys [lo, hi), which agree up to depth and
// on the byte at depth.
void PhraseTrie::lay_out(std::uint32_t slot, std::size_t lo, std::size_t hi, std::size_t depth) {
    const std::string& first = keys_[lo].first;
    const std::string& last = keys_[hi - 1].first;
    std::size_t common = depth + 1;
    while (common < first.size() && common < last.size() && first[common] == last[common]) {
        ++common;
    }
    Node node;
    node.edge = static_cast<std::uint32_t>(edges_.size());
    node.edge_size = static_cast<std::uint32_t>(common - depth);
    edges_.append(first, depth, common - depth);
    node.values = static_cast<std::uint32_t>(values_.size());
    std::size_t next = lo;
    for (; next < hi && keys_[next].first.size() == common; ++next) {
        values_.push_back(keys_[next].second);
    }
    node.value_count = static_cast<std::uint32_t>(next - lo);
    // The children take consecutive slots, in the order of their bytes.
    const auto run_end = [&](std::size_t from) {
        std::size_t to = from;
        while (to < hi && keys_[to].first[common] == keys_[from].first[common]) ++to;
        return to;
    };
    std::uint32_t runs = 0;
    for (std::size_t from = next; from < hi; from = run_end(from)) ++runs;
    node.children = static_cast<std::uint32_t>(nodes_.size());
    node.child_count = runs;
    nodes_.resize(nodes_.size() + runs);
    nodes_[slot] = node;
    std::uint32_t child = node.children;
    for (std::size_t from = next; from < hi; ++child) {
        const std::size_t to = run_end(from);
        lay_out(child, from, to, common);
        from = to;
    }
}

}  // namespace pv::engine::android
