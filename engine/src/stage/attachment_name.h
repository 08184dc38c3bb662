// Names of staged attachments: the file's SHA-256 in lower-case hex, ".", and
// a normalised extension of 1 to 10 characters a-z0-9.
#pragma once

#include <string>
#include <string_view>

namespace pv::engine {

// From the original name when it has a usable extension, else from the MIME
// type, else "bin". "IMG_0001.HEIC" gives "heic"; "image/jpeg" gives "jpg".
std::string normalised_extension(std::string_view original_name, std::string_view mime_type);

std::string staged_attachment_name(const std::string& sha256, const std::string& extension);

bool is_staged_attachment_name(std::string_view name);

}  // namespace pv::engine
