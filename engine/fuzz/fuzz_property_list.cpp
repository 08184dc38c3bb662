// Manifest.plist, Info.plist and message_summary_info: binary or XML
// property lists from the backup, read through the same code as the engine.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ios/message_summary.h"
#include "ios/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto plist = pv::engine::ios::PropertyList::parse(bytes)) {
        if (plist->is_dict()) {
            (void)plist->boolean("IsEncrypted");
            (void)plist->text("Lockdown/DeviceName");
            (void)plist->date_ms("Date");
            (void)plist->data("x/y/z");
        }
    }
    (void)pv::engine::ios::read_message_summary(bytes);
    return 0;
}
