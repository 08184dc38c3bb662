// Row ids of a table, each with a small number, in one flat table: a node
// per row (std::unordered_map) was most of what reading a large sms.db
// allocated, and its walks most of its cache misses. The hash is seeded for
// each process, so that row ids chosen to collide cannot make it quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace pv::engine::ios {

class RowIndex {
  public:
    // A value a row cannot be given: it marks a free place.
    static constexpr std::uint32_t kFree = UINT32_MAX;

    // Room for `rows` without growing.
    void reserve(std::size_t rows) {
        std::size_t places = 16;
        while (places < rows * 2) places *= 2;
        if (places > keys_.size()) rehash(places);
    }

    // The row's value; with `value` given to it first when it has none. The
    // reference is good until the next insert.
    std::pair<std::uint32_t&, bool> try_emplace(std::int64_t row, std::uint32_t value) {
        if ((size_ + 1) * 2 > keys_.size()) rehash(keys_.empty() ? 16 : keys_.size() * 2);
        std::size_t at = place_of(row);
        if (values_[at] != kFree) return {values_[at], false};
        keys_[at] = row;
        values_[at] = value;
        ++size_;
        return {values_[at], true};
    }

    // The row's value, or null.
    const std::uint32_t* find(std::int64_t row) const {
        if (keys_.empty()) return nullptr;
        std::size_t at = place_of(row);
        return values_[at] == kFree ? nullptr : &values_[at];
    }

    std::size_t size() const { return size_; }

  private:
    std::size_t place_of(std::int64_t row) const {
        // splitmix64's finaliser over the seeded id; linear probing after.
        std::uint64_t h = static_cast<std::uint64_t>(row) ^ seed_;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
        h ^= h >> 31;
        const std::size_t mask = keys_.size() - 1;
        std::size_t at = static_cast<std::size_t>(h) & mask;
        while (values_[at] != kFree && keys_[at] != row) at = (at + 1) & mask;
        return at;
    }

    void rehash(std::size_t places) {
        std::vector<std::int64_t> keys(places);
        std::vector<std::uint32_t> values(places, kFree);
        keys.swap(keys_);
        values.swap(values_);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (values[i] == kFree) continue;
            std::size_t at = place_of(keys[i]);
            keys_[at] = keys[i];
            values_[at] = values[i];
        }
    }

    static std::uint64_t fresh_seed() {
        std::random_device source;
        return (std::uint64_t{source()} << 32) ^ source();
    }

    std::vector<std::int64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t size_ = 0;
    std::uint64_t seed_ = fresh_seed();
};

}  // namespace pv::engine::ios
