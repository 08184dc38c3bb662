#include "ios/binary_plist_check.h"

#include <cstdint>
#include <vector>

namespace pv::engine::ios {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;
constexpr std::uint64_t kMaxObjects = 1u << 24;

std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

struct Layout {
    std::string_view bytes;
    std::size_t offset_size = 0;
    std::size_t ref_size = 0;
    std::uint64_t count = 0;
    std::uint64_t top = 0;
    std::uint64_t table = 0;
    std::vector<std::uint64_t> offsets;

    std::uint8_t marker(std::uint64_t object) const {
        return static_cast<std::uint8_t>(bytes[offsets[object]]);
    }

    // The element count of a container and where its references start.
    bool container(std::uint64_t object, std::uint64_t& length, std::uint64_t& refs) const {
        std::uint64_t at = offsets[object];
        std::uint8_t m = marker(object);
        length = m & 0x0f;
        refs = at + 1;
        if (length == 0x0f) {
            if (refs >= table) return false;
            std::uint8_t int_marker = static_cast<std::uint8_t>(bytes[refs]);
            if ((int_marker & 0xf0) != 0x10 || (int_marker & 0x0f) > 3) return false;
            std::size_t size = std::size_t{1} << (int_marker & 0x0f);
            if (refs + 1 + size > table) return false;
            length = read_be(bytes, refs + 1, size);
            refs += 1 + size;
        }
        std::uint64_t per = (m >> 4) == 0xd ? 2 : 1;
        if (length > count * 2) return false;
        return refs + length * per * ref_size <= table;
    }

    std::uint64_t ref(std::uint64_t at, std::uint64_t index) const {
        return read_be(bytes, at + index * ref_size, ref_size);
    }
};

bool is_container(std::uint8_t marker) {
    std::uint8_t type = marker >> 4;
    return type == 0xa || type == 0xc || type == 0xd;
}

}  // namespace

bool binary_plist_is_well_formed(std::string_view bytes) {
    if (bytes.size() < kHeaderSize + kTrailerSize + 1 || bytes.substr(0, 8) != "bplist00") {
        return false;
    }
    Layout l;
    l.bytes = bytes;
    std::size_t trailer = bytes.size() - kTrailerSize;
    l.offset_size = static_cast<std::uint8_t>(bytes[trailer + 6]);
    l.ref_size = static_cast<std::uint8_t>(bytes[trailer + 7]);
    l.count = read_be(bytes, trailer + 8, 8);
    l.top = read_be(bytes, trailer + 16, 8);
    l.table = read_be(bytes, trailer + 24, 8);
    if (l.offset_size < 1 || l.offset_size > 8 || l.ref_size < 1 || l.ref_size > 8) return false;
    if (l.count == 0 || l.count > kMaxObjects || l.top >= l.count) return false;
    if (l.table < kHeaderSize || l.table > trailer ||
        (trailer - l.table) / l.offset_size < l.count) {
        return false;
    }
    l.offsets.resize(l.count);
    for (std::uint64_t i = 0; i < l.count; ++i) {
        std::uint64_t offset = read_be(bytes, l.table + i * l.offset_size, l.offset_size);
        if (offset < kHeaderSize || offset >= l.table) return false;
        l.offsets[i] = offset;
    }
    // Every container's references in range, dictionary keys strings, and
    // no object reachable from itself.
    enum State : std::uint8_t { unseen, open, done };
    std::vector<State> state(l.count, unseen);
    struct Frame {
        std::uint64_t object;
        std::uint64_t next;
    };
    std::vector<Frame> stack{{l.top, 0}};
    state[l.top] = open;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        std::uint8_t m = l.marker(frame.object);
        if (!is_container(m)) {
            state[frame.object] = done;
            stack.pop_back();
            continue;
        }
        std::uint64_t length = 0, refs = 0;
        if (!l.container(frame.object, length, refs)) return false;
        bool dict = (m >> 4) == 0xd;
        std::uint64_t total = dict ? length * 2 : length;
        if (frame.next >= total) {
            state[frame.object] = done;
            stack.pop_back();
            continue;
        }
        std::uint64_t index = frame.next++;
        std::uint64_t child = l.ref(refs, index);
        if (child >= l.count) return false;
        if (dict && index < length) {
            std::uint8_t type = l.marker(child) >> 4;
            if (type != 0x5 && type != 0x6) return false;
        }
        if (state[child] == open) return false;
        if (state[child] == unseen) {
            state[child] = open;
            stack.push_back({child, 0});
        }
    }
    return true;
}

}  // namespace pv::engine::ios
