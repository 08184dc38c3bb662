// The phrase tables under data/, compiled into the engine (see
// data/embed_tables.cmake): the text of each file as it is.
#pragma once

#include <string_view>

namespace pv::engine::android::tables {

extern const std::string_view whatsapp_header_words;
extern const std::string_view whatsapp_media_markers;
extern const std::string_view whatsapp_notices;
extern const std::string_view whatsapp_export_titles;

}  // namespace pv::engine::android::tables
