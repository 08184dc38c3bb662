#include "desktop/scripted_dialog_answers.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "desktop/paths.h"

namespace pv::desktop {
namespace {

using nlohmann::json;

bool usable_path(const json& entry) {
    return entry.is_string() && !entry.get<std::string>().empty() &&
           !has_nul(entry.get<std::string>());
}

}  // namespace

std::optional<ScriptedDialogAnswers> ScriptedDialogAnswers::from_environment() {
    const char* file = std::getenv(kDialogAnswersVariable);
    if (file == nullptr || file[0] == '\0') return std::nullopt;
    return ScriptedDialogAnswers(file);
}

Result<std::string, std::string> ScriptedDialogAnswers::next(bool multiple) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return fail(std::string("scripted dialog answers unreadable"));
    std::stringstream text;
    text << in.rdbuf();
    const json list = json::parse(text.str(), nullptr, false);
    if (!list.is_array()) return fail(std::string("scripted dialog answers are not a list"));
    if (used_ >= list.size()) return fail(std::string("no scripted dialog answer left"));
    const json& entry = list[used_++];
    if (entry.is_null()) return std::string("null");
    if (multiple && entry.is_array()) {
        for (const json& path : entry) {
            if (!usable_path(path)) return fail(std::string("invalid scripted dialog answer"));
        }
        return entry.dump();
    }
    if (!multiple && usable_path(entry)) return entry.dump();
    return fail(std::string("invalid scripted dialog answer"));
}

}  // namespace pv::desktop
