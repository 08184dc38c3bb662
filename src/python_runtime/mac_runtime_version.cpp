#include "python_runtime/mac_runtime_version.h"

#include "common/build_target.h"
#include "common/unicode_text.h"

namespace pv::python_runtime {

namespace sj = strict_json;

Result<MacRuntimeVersion, std::string> read_mac_runtime_version(const sj::Value& value) {
    auto f = sj::read_record(value, "MacRuntimeVersion",
                             {{"engine_name", true},
                              {"engine_version", true},
                              {"python_runtime_version", true},
                              {"platform", true},
                              {"architecture", true}});
    if (!f) return fail(std::move(f).error());
    MacRuntimeVersion v;
    for (auto [key, field] :
         {std::pair{"engine_name", &v.engine_name}, std::pair{"engine_version", &v.engine_version},
          std::pair{"python_runtime_version", &v.python_runtime_version},
          std::pair{"platform", &v.platform}, std::pair{"architecture", &v.architecture}}) {
        auto text = sj::read_text(*f, key);
        if (!text) return fail(std::move(text).error());
        *field = std::move(*text);
    }
    return v;
}

namespace {
bool acceptable_version_text(const std::string& text) {
    if (unicode_text::is_blank(text) || text.size() > 128) return false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}
}  // namespace

bool accept_mac_runtime_version(const MacRuntimeVersion& v) {
    return v.engine_name == ENGINE_NAME && v.platform == BUILD_TARGET_PLATFORM &&
           v.architecture == BUILD_TARGET_ARCHITECTURE &&
           acceptable_version_text(v.engine_version) &&
           acceptable_version_text(v.python_runtime_version);
}

}  // namespace pv::python_runtime
