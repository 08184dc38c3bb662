// WhatsApp chat texts come from anyone's phone: any bytes at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "android/export_text.h"
#include "android/whatsapp_chat_text.h"
#include "android/whatsapp_message_body.h"
#include "core/utf8.h"

using namespace pv::engine::android;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    auto chat = parse_chat_text(std::string(raw));
    if (!chat) return 0;
    std::string all;
    for (const ChatEntry& entry : chat->entries) {
        // What is handed on is valid UTF-8.
        if (!pv::engine::is_valid_utf8(entry.text) || !pv::engine::is_valid_utf8(entry.sender)) {
            __builtin_trap();
        }
        const MessageBody body = read_message_body(
            entry.text, [](const std::string& name) { return name.size() % 2 == 0; });
        if (!pv::engine::is_valid_utf8(body.text)) __builtin_trap();
        if (body.attachment_name && !pv::engine::is_valid_utf8(*body.attachment_name))
            __builtin_trap();
        all += entry.text;
        all.push_back('\n');
    }
    // No line without a header is lost: each one is part of some entry.
    const std::string text = decode_chat_text(raw);
    for (std::string_view line : split_lines(text)) {
        if (match_chat_header(line)) continue;
        const std::string_view core = strip_trailing_marks(strip_leading_marks(line));
        if (core.empty()) continue;
        if (all.find(line) == std::string::npos) __builtin_trap();
    }
    return 0;
}
