// A trie of byte strings, built once, that says which of its strings a text
// holds at a given place: the cost of a look-up is the length of what it
// reads, however many strings the trie holds. WhatsApp's notice wordings are
// found in a line through it (whatsapp_notices.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pv::engine::android {

class PhraseTrie {
  public:
    // Adds key with a value given back for it; a key may have many values.
    // A reversed trie keeps its keys back to front, for look-ups that end
    // at a place.
    void add(std::string_view key, std::uint32_t value);

    // Calls visit(value, end) for every key that text holds starting at
    // pos, end the byte after it, shorter keys first. True when the text
    // ended inside a key (more of the text might have held a longer one).
    template <class Visit>
    bool starting_at(std::string_view text, std::size_t pos, Visit&& visit) const;

    // Adds key to be found by ending_at().
    void add_reversed(std::string_view key, std::uint32_t value);

    // Calls visit(value, start) for every key that text holds ending at end
    // (keys added with add_reversed), start its first byte, shorter first.
    template <class Visit>
    void ending_at(std::string_view text, std::size_t end, Visit&& visit) const;

    bool empty() const { return nodes_.size() <= 1; }
    // Whether some key starts with byte c (ends with it, when reversed).
    bool leads_with(unsigned char c) const { return root_[c] != 0; }

  private:
    struct Node {
        std::uint32_t child = 0;    // first child, 0 for none
        std::uint32_t sibling = 0;  // next child of the same parent
        std::uint32_t values = 0;   // head of this key's values in values_, 0 for none
        std::uint32_t dense = 0;    // 1 + its children's table in dense_, 0 for none
        std::uint16_t children = 0;
        unsigned char byte = 0;
    };
    // A node with this many children finds them by byte in a table rather
    // than along its list (a space is followed by nearly every letter).
    static constexpr std::uint16_t kDenseChildren = 6;
    struct Value {
        std::uint32_t value;
        std::uint32_t next;  // 0 ends the list
    };
    std::uint32_t child_of(std::uint32_t node, unsigned char byte) const;
    std::uint32_t add_child(std::uint32_t node, unsigned char byte);
    void add_value(std::uint32_t node, std::uint32_t value);
    template <class Visit>
    void visit_values(std::uint32_t node, std::size_t at, Visit& visit) const;

    std::vector<Node> nodes_ = std::vector<Node>(1);    // nodes_[0] is the root
    std::vector<Value> values_ = std::vector<Value>(1);  // values_[0] unused
    std::vector<std::array<std::uint32_t, 256>> dense_;
    std::array<std::uint32_t, 256> root_{};  // the root's children by byte
};

inline std::uint32_t PhraseTrie::child_of(std::uint32_t node, unsigned char byte) const {
    if (node == 0) return root_[byte];
    if (const std::uint32_t dense = nodes_[node].dense) return dense_[dense - 1][byte];
    for (std::uint32_t c = nodes_[node].child; c != 0; c = nodes_[c].sibling) {
        if (nodes_[c].byte == byte) return c;
    }
    return 0;
}

template <class Visit>
void PhraseTrie::visit_values(std::uint32_t node, std::size_t at, Visit& visit) const {
    for (std::uint32_t v = nodes_[node].values; v != 0; v = values_[v].next) {
        visit(values_[v].value, at);
    }
}

template <class Visit>
bool PhraseTrie::starting_at(std::string_view text, std::size_t pos, Visit&& visit) const {
    std::uint32_t node = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
        node = child_of(node, static_cast<unsigned char>(text[i]));
        if (node == 0) return false;
        visit_values(node, i + 1, visit);
    }
    return node != 0 && nodes_[node].child != 0;
}

template <class Visit>
void PhraseTrie::ending_at(std::string_view text, std::size_t end, Visit&& visit) const {
    std::uint32_t node = 0;
    for (std::size_t i = end; i-- > 0;) {
        node = child_of(node, static_cast<unsigned char>(text[i]));
        if (node == 0) return;
        visit_values(node, i, visit);
    }
}

}  // namespace pv::engine::android
