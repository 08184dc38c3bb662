// The failure codes of the private stage registry.
#pragma once

#include <cstdint>
#include <string_view>

namespace pv {

enum class WorkspaceCode : std::uint8_t {
    Unsafe,         // "consumer_private_stage_unsafe"
    NotOwned,       // "consumer_private_stage_not_owned"
    CleanupFailed,  // "consumer_private_cleanup_failed"
};

inline std::string_view workspace_code_text(WorkspaceCode code) {
    switch (code) {
        case WorkspaceCode::Unsafe:
            return "consumer_private_stage_unsafe";
        case WorkspaceCode::NotOwned:
            return "consumer_private_stage_not_owned";
        case WorkspaceCode::CleanupFailed:
            return "consumer_private_cleanup_failed";
    }
    return "consumer_private_cleanup_failed";
}

}  // namespace pv
