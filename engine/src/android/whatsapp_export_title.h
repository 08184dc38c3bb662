// The chat's name in the title WhatsApp gives an export ("WhatsApp Chat with
// Sam.txt", "Chat de WhatsApp con Sam.zip", "Sam ile WhatsApp Sohbeti.txt"),
// in every language of data/whatsapp_export_titles.tsv. The title's words are
// compared in normal form C, Latin letters in any case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv::engine::android {

// The name a file name (without its folder; ".txt" and ".zip" dropped)
// gives the chat, nothing when it is no title WhatsApp writes.
std::optional<std::string> chat_name_from_title(std::string_view file_name);

}  // namespace pv::engine::android
