// The export folder checked against its receipt, and packed into a ZIP.
// The check names what changed: a missing, replaced or edited PDF or
// attachment and any file that was added. The ZIP (ZIP64 when it must be)
// holds "<folder>/", the PDF, "<folder>/attachments/" and the attachments by
// name, in that order with the delivery's time on every entry, so the same
// export always packs the same way; it is read back and every entry hashed
// before it counts as written.
#pragma once

#include <string>

#include "core/engine_error.h"
#include "delivery/export_receipts.h"

namespace pv::engine {

// folder_fd: the open export folder.
EngineStatus check_export_folder(int folder_fd, const ExportReceipt& receipt);

// Writes the ZIP from the open folder as the new file out_dir_fd/zip_name
// (created 0600, never over anything, never through a link), flushed; on
// failure that file is removed again.
EngineStatus write_share_zip(int folder_fd, const std::string& folder_name,
                             const ExportReceipt& receipt, int out_dir_fd,
                             const std::string& zip_name);

}  // namespace pv::engine
