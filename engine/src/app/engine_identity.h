// What "version" says of this engine besides its build target
// (common/build_target.h, which the host checks against its own).
#pragma once

#include "common/product_version.h"

namespace pv::engine {

inline constexpr const char* kEngineName = "palvatrenook-extract-engine";
inline constexpr const char* kEngineVersion = PRODUCT_VERSION;
// The host's record calls this field "python_runtime_version"; this engine is
// native, so it reports the version of the language runtime it was built with.
inline constexpr const char* kEngineRuntimeVersion = "c++20 gcc-compatible native";

}  // namespace pv::engine
