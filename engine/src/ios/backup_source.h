// The source description an iPhone backup gives the PDF's first page.
#pragma once

#include "ios/ios_backup.h"
#include "model/message_model.h"

namespace pv::engine::ios {

model::SourceDescription describe_source(const IosBackup& backup, const std::string& channel,
                                         const std::string& app);

}  // namespace pv::engine::ios
