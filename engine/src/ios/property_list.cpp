#include "ios/property_list.h"

#include <plist/plist.h>

#include <cstdlib>

#include "common/bounded_property_list.h"
#include "core/utc_time.h"

namespace pv::engine::ios {

std::optional<PropertyList> PropertyList::parse(std::string_view bytes) {
    auto tree = property_lists::parse_bounded(bytes);
    if (!tree) return std::nullopt;
    return PropertyList(tree.release());
}

PropertyList::~PropertyList() {
    if (root_) plist_free(static_cast<plist_t>(root_));
}

PropertyList::PropertyList(PropertyList&& other) noexcept : root_(other.root_) {
    other.root_ = nullptr;
}

bool PropertyList::is_dict() const {
    return root_ && plist_get_node_type(static_cast<plist_t>(root_)) == PLIST_DICT;
}

void* PropertyList::find(std::string_view path) const {
    plist_t node = static_cast<plist_t>(root_);
    while (node) {
        if (plist_get_node_type(node) != PLIST_DICT) return nullptr;
        auto slash = path.find('/');
        std::string key(path.substr(0, slash));
        node = plist_dict_get_item(node, key.c_str());
        if (slash == std::string_view::npos) return node;
        path.remove_prefix(slash + 1);
    }
    return nullptr;
}

bool PropertyList::has(std::string_view path) const {
    return find(path) != nullptr;
}

std::optional<bool> PropertyList::boolean(std::string_view path) const {
    plist_t node = static_cast<plist_t>(find(path));
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<std::string> PropertyList::text(std::string_view path) const {
    plist_t node = static_cast<plist_t>(find(path));
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (!value) return std::nullopt;
    std::string out(value);
    std::free(value);
    return out;
}

std::optional<std::int64_t> PropertyList::integer(std::string_view path) const {
    plist_t node = static_cast<plist_t>(find(path));
    if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> PropertyList::date_ms(std::string_view path) const {
    plist_t node = static_cast<plist_t>(find(path));
    if (!node || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
    std::int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    return (static_cast<std::int64_t>(sec) + kAppleEpochOffsetSeconds) * 1000 + usec / 1000;
}

std::optional<std::string> PropertyList::data(std::string_view path) const {
    plist_t node = static_cast<plist_t>(find(path));
    if (!node || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    char* value = nullptr;
    std::uint64_t length = 0;
    plist_get_data_val(node, &value, &length);
    std::string out(value ? value : "", value ? length : 0);
    std::free(value);
    return out;
}

}  // namespace pv::engine::ios
