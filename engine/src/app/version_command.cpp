#include "app/version_command.h"

#include "app/engine_identity.h"
#include "common/build_target.h"

namespace pv::engine {

EngineResult<nlohmann::ordered_json> run_version(const nlohmann::json&, EngineContext&) {
    nlohmann::ordered_json result;
    result["engine_name"] = kEngineName;
    result["engine_version"] = kEngineVersion;
    result["python_runtime_version"] = kEngineRuntimeVersion;
    result["platform"] = BUILD_TARGET_PLATFORM;
    result["architecture"] = BUILD_TARGET_ARCHITECTURE;
    return result;
}

}  // namespace pv::engine
