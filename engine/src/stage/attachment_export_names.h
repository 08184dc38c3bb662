// The names attachments get in the delivered "attachments" folder. The PDF
// prints them and the delivery writes them, so both call this on the
// attachments in the order extract.json lists them: "0001_IMG_0001.heic".
// A running number makes every name unique whatever the senders called their
// files; the rest is the sender's name reduced to letters, digits, "-" and
// "_" (safe on every file system and in a ZIP), with the staged extension.
#pragma once

#include <string>
#include <vector>

namespace pv::engine {

struct ExportableAttachment {
    std::string original_name;
    std::string stage_name;  // "<sha256>.<ext>"; empty when missing
    bool missing = false;
};

// One name per attachment, "" for a missing one.
std::vector<std::string> attachment_export_names(const std::vector<ExportableAttachment>& list);

}  // namespace pv::engine
