#include "common/binary_plist_check.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/plist_limits.h"

namespace pv::property_lists {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;
// A table listing more objects than the tree may hold nodes is refused
// before anything is sized by its count.
constexpr std::uint64_t kMaxObjects = kMaxPlistNodes;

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

    // The length an object declares (the marker's low nibble, or the integer
    // after it when that is 0xf) and where its content starts.
    bool declared_length(std::uint64_t object, std::uint64_t& length, std::uint64_t& body) const {
        body = offsets[object] + 1;
        length = marker(object) & 0x0f;
        if (length != 0x0f) return true;
        if (body >= table) return false;
        std::uint8_t int_marker = static_cast<std::uint8_t>(bytes[body]);
        if ((int_marker & 0xf0) != 0x10 || (int_marker & 0x0f) > 3) return false;
        std::size_t size = std::size_t{1} << (int_marker & 0x0f);
        if (body + 1 + size > table) return false;
        length = read_be(bytes, body + 1, size);
        body += 1 + size;
        return true;
    }

    // The element count of a container and where its references start.
    bool container(std::uint64_t object, std::uint64_t& length, std::uint64_t& refs) const {
        if (!declared_length(object, length, refs)) return false;
        // Every reference takes at least a byte; past that the product below
        // cannot overflow. Shared references are bounded by the expanded size.
        if (length > table) return false;
        std::uint64_t per = (marker(object) >> 4) == 0xd ? 2 : 1;
        return refs + length * per * ref_size <= table;
    }

    // What a leaf holds once read, checked to lie before the offsets table.
    // UTF-16 text is counted as the UTF-8 it may become.
    bool leaf_content(std::uint64_t object, std::uint64_t& content) const {
        std::uint8_t m = marker(object);
        std::uint64_t body = offsets[object] + 1;
        std::uint64_t stored = 0;
        content = 0;
        switch (m >> 4) {
            case 0x0:
                return true;
            case 0x1:
            case 0x2:
                if ((m & 0x0f) > 4) return false;
                stored = std::uint64_t{1} << (m & 0x0f);
                content = stored;
                break;
            case 0x3:
                stored = content = 8;
                break;
            case 0x4:
            case 0x5:
            case 0x6: {
                std::uint64_t length = 0;
                if (!declared_length(object, length, body) || length > table) return false;
                bool utf16 = (m >> 4) == 0x6;
                stored = utf16 ? length * 2 : length;
                content = utf16 ? length * 3 : length;
                break;
            }
            case 0x8:
                stored = content = (m & 0x0f) + 1u;
                break;
            default:
                return false;
        }
        return body + stored <= table;
    }

    std::uint64_t ref(std::uint64_t at, std::uint64_t index) const {
        return read_be(bytes, at + index * ref_size, ref_size);
    }
};

bool is_container(std::uint8_t marker) {
    std::uint8_t type = marker >> 4;
    return type == 0xa || type == 0xc || type == 0xd;
}

// The tree below one object as libplist would build it.
struct Expanded {
    std::uint64_t nodes = 0;
    std::uint64_t content = 0;
    std::uint64_t depth = 0;

    bool within_bounds() const {
        return nodes <= kMaxPlistNodes && content <= kMaxPlistContentBytes &&
               depth <= kMaxPlistDepth;
    }
};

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
    // Every container's references in range, dictionary keys strings, no
    // object reachable from itself, and the tree that libplist expands (a
    // shared object copied at each reference) within bounds. Each object is
    // walked once; its expanded size is summed from its children's.
    enum State : std::uint8_t { unseen, open, done };
    std::vector<State> state(l.count, unseen);
    std::vector<Expanded> expanded(l.count);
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
            std::uint64_t content = 0;
            if (!l.leaf_content(frame.object, content)) return false;
            expanded[frame.object] = {1, content, 1};
            if (!expanded[frame.object].within_bounds()) return false;
            state[frame.object] = done;
            stack.pop_back();
            continue;
        }
        std::uint64_t length = 0, refs = 0;
        if (!l.container(frame.object, length, refs)) return false;
        bool dict = (m >> 4) == 0xd;
        std::uint64_t total = dict ? length * 2 : length;
        if (frame.next >= total) {
            Expanded sum{1, 0, 1};
            for (std::uint64_t i = 0; i < total; ++i) {
                const Expanded& child = expanded[l.ref(refs, i)];
                sum.nodes += child.nodes;
                sum.content += child.content;
                sum.depth = std::max(sum.depth, child.depth + 1);
                if (!sum.within_bounds()) return false;
            }
            expanded[frame.object] = sum;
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
            // The path walked so far is already as deep as the tree gets.
            if (stack.size() >= kMaxPlistDepth) return false;
            state[child] = open;
            stack.push_back({child, 0});
        }
    }
    return true;
}

}  // namespace pv::property_lists
