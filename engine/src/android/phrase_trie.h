// A trie of byte strings, built once, that says which of its strings a text
// holds at a given place: the cost of a look-up is the length of what it
// reads, however many strings the trie holds. WhatsApp's notice wordings are
// found in a line through it (whatsapp_notices.h).
//
// Keys are added, then finish() lays the trie out: a chain of bytes with no
// branch is one edge, so the trie takes about as many nodes as it has keys
// and about as many bytes as their text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pv::engine::android {

class PhraseTrie {
  public:
    // Adds key with a value given back for it; a key may have many values.
    // A trie takes keys either way round: as they are, for look-ups that
    // start at a place, or reversed, for look-ups that end at one.
    void add(std::string_view key, std::uint32_t value);
    void add_reversed(std::string_view key, std::uint32_t value);
    // Lays out the keys added; none may be added after.
    void finish();

    // Calls visit(value, end) for every key that text holds starting at
    // pos, end the byte after it, shorter keys first (keys added with
    // add()). True when the text ended inside a key (more of the text might
    // have held a longer one).
    template <class Visit>
    bool starting_at(std::string_view text, std::size_t pos, Visit&& visit) const;

    // Calls visit(value, start) for every key that text holds ending at end
    // (keys added with add_reversed()), start its first byte, shorter first.
    // True when the text began inside a key.
    template <class Visit>
    bool ending_at(std::string_view text, std::size_t end, Visit&& visit) const;

    bool empty() const { return nodes_.size() <= 1; }
    // Whether some key starts with byte c (ends with it, when reversed).
    bool leads_with(unsigned char c) const { return root_[c] != 0; }

  private:
    struct Node {
        std::uint32_t edge = 0;  // its bytes in edges_, from the parent on
        std::uint32_t edge_size = 0;
        std::uint32_t children = 0;  // the first of them in nodes_, in byte order
        std::uint32_t child_count = 0;
        std::uint32_t values = 0;  // the first of them in values_
        std::uint32_t value_count = 0;
    };
    std::uint32_t child_of(const Node& node, unsigned char byte) const;
    void lay_out(std::uint32_t slot, std::size_t lo, std::size_t hi, std::size_t depth);
    template <class Visit>
    void visit_values(const Node& node, std::size_t at, Visit& visit) const {
        for (std::uint32_t v = 0; v < node.value_count; ++v) visit(values_[node.values + v], at);
    }

    std::vector<std::pair<std::string, std::uint32_t>> keys_;  // until finish()
    std::string edges_;
    std::vector<Node> nodes_ = std::vector<Node>(1);  // nodes_[0] stands for none
    std::vector<std::uint32_t> values_;
    std::array<std::uint32_t, 256> root_{};  // the nodes below the root, by first byte
};

inline std::uint32_t PhraseTrie::child_of(const Node& node, unsigned char byte) const {
    std::uint32_t lo = node.children;
    std::uint32_t hi = node.children + node.child_count;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        const auto at = static_cast<unsigned char>(edges_[nodes_[mid].edge]);
        if (at == byte) return mid;
        if (at < byte) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return 0;
}

template <class Visit>
bool PhraseTrie::starting_at(std::string_view text, std::size_t pos, Visit&& visit) const {
    if (pos >= text.size()) return false;
    std::uint32_t at = root_[static_cast<unsigned char>(text[pos])];
    std::size_t i = pos;
    while (at != 0) {
        const Node& node = nodes_[at];
        const char* edge = edges_.data() + node.edge;
        for (std::uint32_t k = 0; k < node.edge_size; ++k, ++i) {
            if (i >= text.size()) return true;
            if (text[i] != edge[k]) return false;
        }
        visit_values(node, i, visit);
        if (node.child_count == 0) return false;
        if (i >= text.size()) return true;
        at = child_of(node, static_cast<unsigned char>(text[i]));
    }
    return false;
}

template <class Visit>
bool PhraseTrie::ending_at(std::string_view text, std::size_t end, Visit&& visit) const {
    if (end == 0 || end > text.size()) return false;
    std::uint32_t at = root_[static_cast<unsigned char>(text[end - 1])];
    std::size_t i = end;  // the bytes from i on are read
    while (at != 0) {
        const Node& node = nodes_[at];
        const char* edge = edges_.data() + node.edge;
        for (std::uint32_t k = 0; k < node.edge_size; ++k) {
            if (i == 0) return true;
            if (text[i - 1] != edge[k]) return false;
            --i;
        }
        visit_values(node, i, visit);
        if (node.child_count == 0) return false;
        if (i == 0) return true;
        at = child_of(node, static_cast<unsigned char>(text[i - 1]));
    }
    return false;
}

}  // namespace pv::engine::android
