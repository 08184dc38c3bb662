// Property lists (binary or XML) read through libplist, with the few typed
// look-ups the backup readers need. A list is only handed to libplist through
// common/bounded_property_list.h, within the bounds of plist_limits.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pv::engine::ios {

class PropertyList {
  public:
    // Empty when the bytes are not a property list.
    static std::optional<PropertyList> parse(std::string_view bytes);
    ~PropertyList();
    PropertyList(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    PropertyList& operator=(PropertyList&&) = delete;

    bool is_dict() const;
    // Look-ups on the top-level dictionary; a path like "Lockdown/DeviceName"
    // descends through dictionaries.
    std::optional<bool> boolean(std::string_view path) const;
    std::optional<std::string> text(std::string_view path) const;
    std::optional<std::int64_t> integer(std::string_view path) const;
    // A date as milliseconds since 1970 UTC.
    std::optional<std::int64_t> date_ms(std::string_view path) const;
    std::optional<std::string> data(std::string_view path) const;
    bool has(std::string_view path) const;

    void* root() const { return root_; }

  private:
    explicit PropertyList(void* root) : root_(root) {}
    void* find(std::string_view path) const;
    void* root_;
};

}  // namespace pv::engine::ios
