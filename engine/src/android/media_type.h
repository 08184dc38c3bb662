// Media types of attachment files by their name, for sources that give a
// file name but no type (WhatsApp exports), and file extensions by type, for
// sources that give a type but often no usable name (MMS parts).
#pragma once

#include <string>

namespace pv::engine::android {

// "application/octet-stream" for an unknown extension.
std::string media_type_of_name(const std::string& file_name);

// "bin" for an unknown type.
std::string extension_of_media_type(const std::string& media_type);

}  // namespace pv::engine::android
