// attributedBody blobs come straight from sms.db: any bytes at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/utf8.h"
#include "ios/typedstream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view blob(reinterpret_cast<const char*>(data), size);
    auto text = pv::engine::ios::typedstream_text(blob);
    // Whatever the bytes, the text handed on is valid UTF-8.
    if (text && !pv::engine::is_valid_utf8(text->text)) __builtin_trap();
    return 0;
}
