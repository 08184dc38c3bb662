// The temporary consumer PDF rule: which path the interface hands back may be
// read, copied or deleted as the PDF the engine rendered. A regular file (no
// link) directly in the canonical system temporary directory, named
// "palvatrenook-consumer-" + letters, digits, "-" or "_" + ".pdf".
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace pv::consumer_commands {

// The canonical path, or "pdf_not_found", "invalid_consumer_temp_pdf",
// "consumer_temp_dir_unavailable". Changes nothing on disk.
Result<std::string, std::string> validated_consumer_temp_pdf_path(std::string_view path);

// The name part of the rule alone.
bool valid_consumer_temp_pdf_name(std::string_view name);

// A private stage as the delivery and share-ZIP commands accept it: an
// absolute path to a real directory named "palvatrenook-consumer-..." whose
// canonical parent is the canonical temporary directory. The canonical path,
// or nothing.
Result<std::string, bool> accepted_private_stage(std::string_view bundle_dir);

// `inner` is `outer` or lies below it, compared component by component.
bool path_within(std::string_view inner, std::string_view outer);

}  // namespace pv::consumer_commands
