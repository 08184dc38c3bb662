#include "android/phrase_trie.h"

namespace pv::engine::android {

std::uint32_t PhraseTrie::add_child(std::uint32_t node, unsigned char byte) {
    if (const std::uint32_t found = child_of(node, byte)) return found;
    const auto created = static_cast<std::uint32_t>(nodes_.size());
    Node child;
    child.byte = byte;
    if (node == 0) {
        root_[byte] = created;
        nodes_.push_back(child);
        return created;
    }
    Node& parent = nodes_[node];
    child.sibling = parent.child;
    parent.child = created;
    ++parent.children;
    if (parent.dense != 0) {
        dense_[parent.dense - 1][byte] = created;
    } else if (parent.children >= kDenseChildren) {
        dense_.emplace_back();
        dense_.back().fill(0);
        parent.dense = static_cast<std::uint32_t>(dense_.size());
        dense_.back()[byte] = created;
        for (std::uint32_t c = child.sibling; c != 0; c = nodes_[c].sibling) {
            dense_.back()[nodes_[c].byte] = c;
        }
    }
    nodes_.push_back(child);
    return created;
}

void PhraseTrie::add_value(std::uint32_t node, std::uint32_t value) {
    // Kept in the order they were added.
    const auto entry = static_cast<std::uint32_t>(values_.size());
    values_.push_back({value, 0});
    std::uint32_t* link = &nodes_[node].values;
    while (*link != 0) link = &values_[*link].next;
    *link = entry;
}

void PhraseTrie::add(std::string_view key, std::uint32_t value) {
    if (key.empty()) return;
    std::uint32_t node = 0;
    for (const char c : key) node = add_child(node, static_cast<unsigned char>(c));
    add_value(node, value);
}

void PhraseTrie::add_reversed(std::string_view key, std::uint32_t value) {
    if (key.empty()) return;
    std::uint32_t node = 0;
    for (std::size_t i = key.size(); i-- > 0;) {
        node = add_child(node, static_cast<unsigned char>(key[i]));
    }
    add_value(node, value);
}

}  // namespace pv::engine::android
