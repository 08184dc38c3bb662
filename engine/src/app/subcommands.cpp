#include "app/subcommands.h"

#include <array>

#include "android/whatsapp_sender_labels.h"
#include "app/version_command.h"
#include "delivery/create_consumer_share_zip.h"
#include "delivery/deliver_consumer_export.h"
#include "ios/backup_encryption_verdicts.h"
#include "pipeline/extract_commands.h"
#include "render/render_consumer_pdf.h"

namespace pv::engine {

namespace {

// A row without a handler is a sub-command this build does not offer yet: the
// shell answers it with an error record of its own code.
const std::array<Subcommand, 8> kSubcommands{{
    {"version", false, run_version},
    {"extract-consumer", true, run_extract_consumer},
    {"render-consumer-pdf", true, run_render_consumer_pdf},
    {"deliver-consumer-export", true, run_deliver_consumer_export},
    {"create-consumer-share-zip", true, run_create_consumer_share_zip},
    {"inspect-ios-backups", true, run_inspect_ios_backups},
    {"extract", true, run_extract},
    {"inspect-whatsapp-android-export", true, android::run_inspect_whatsapp_android_export},
}};

}  // namespace

const Subcommand* find_subcommand(std::string_view name) {
    for (const auto& row : kSubcommands) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace pv::engine
