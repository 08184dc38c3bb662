// A ZIP archive written straight into a file the caller has already made
// (new, empty, 0600, opened through its directory). libzip's own file
// writing would put a temporary "<name>.XXXXXX" beside it, by path and with
// the default mode, which a killed engine leaves readable in the user's
// folder; this source writes through the descriptor and nowhere else.
#pragma once

#include <zip.h>

namespace pv::engine {

// An archive for writing into fd (read and write, kept open by the caller
// until the archive is closed or discarded); null on failure.
zip_t* open_zip_in_file(int fd);

}  // namespace pv::engine
