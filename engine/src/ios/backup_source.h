// The source description an iPhone backup gives the PDF's first page.
#pragma once

#include "ios/ios_backup.h"
#include "model/message_model.h"

namespace pv::engine::ios {

// The note for texts longer than any message, kept up to the bound.
std::string cut_texts_note(std::uint64_t count);

// " (first; second)", or nothing without notes.
std::string notes_text(const std::vector<std::string>& notes);

// The backup's own notes (databases whose write-ahead log could not be
// applied) come first, then the reader's (what it could not read).
model::SourceDescription describe_source(const IosBackup& backup, const std::string& channel,
                                         const std::string& app,
                                         const std::vector<std::string>& notes = {});

}  // namespace pv::engine::ios
