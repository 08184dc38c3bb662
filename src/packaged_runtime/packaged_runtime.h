// The packaged extraction engine: checked once at start-up and recorded for
// the whole process, so the engine bridge can start it for every operation.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace pv {

inline constexpr const char* kPackagedRuntimeName = "palvatrenook-extract-engine";

// The engine executable's path once start-up has registered it (the
// process-wide PACKAGED_RUNTIME_EXECUTABLE), else none.
std::optional<std::string> packaged_runtime_executable();

// Records the engine executable's path, once for the process. A second
// registration of the same path (compared component by component, nothing
// resolved on disk) succeeds and changes nothing.
Status<std::string> register_runtime_executable(const std::string& executable);

struct PackagedRuntimeAppState {
    std::string executable;

    // The executable inside the resolved resource directory, or one of the
    // two "unavailable" messages.
    static Result<std::string, std::string> from_runtime_dir(std::string runtime_dir);
};

}  // namespace pv
