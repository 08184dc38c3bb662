// The database schemas the synthetic iPhone backups are written with: sms.db
// as each iOS version lays it out (the column set grows from version to
// version, and the engine must read whatever set it finds) and Manifest.db.
#pragma once

#include <string>

#include "support/ios_version.h"

namespace pv::engine::testing {

// CREATE TABLE statements of sms.db for that iOS version.
std::string sms_schema(IosVersion version);

// CREATE statements of an unencrypted backup's Manifest.db.
std::string manifest_schema();

}  // namespace pv::engine::testing
