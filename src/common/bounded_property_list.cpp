#include "common/bounded_property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>

#include "common/binary_plist_check.h"
#include "common/plist_limits.h"
#include "common/xml_plist_check.h"

namespace pv::property_lists {

void TreeFree::operator()(void* node) const {
    plist_free(static_cast<plist_t>(node));
}

Tree parse_bounded(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxPlistBytes) return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    if (bytes.substr(0, 6) == "bplist") {
        if (!binary_plist_is_well_formed(bytes)) return nullptr;
        plist_from_bin(bytes.data(), length, &root);
        if (!root) return nullptr;
        // libplist's binary reader can leave a dictionary with a key missing,
        // which its accessors then abort on; its XML reader refuses such
        // input. Passing the tree through XML keeps only well-formed ones.
        char* xml = nullptr;
        std::uint32_t xml_length = 0;
        plist_to_xml(root, &xml, &xml_length);
        plist_free(root);
        root = nullptr;
        if (!xml) return nullptr;
        plist_from_xml(xml, xml_length, &root);
        std::free(xml);
    } else {
        // Named explicitly: newer libplist versions would take anything else
        // for JSON or OpenStep text, whose readers are not bounded here.
        if (!xml_plist_within_bounds(bytes)) return nullptr;
        plist_from_xml(bytes.data(), length, &root);
    }
    return Tree(root);
}

}  // namespace pv::property_lists
