#include "support/ios_extraction.h"

#include <fstream>
#include <sstream>

#include "support/standard_fixtures.h"

namespace pv::engine::testing {

using nlohmann::json;

IosExtraction extract_ios(const std::filesystem::path& backup,
                          const std::vector<std::string>& channels) {
    IosExtraction out;
    out.stage = std::make_unique<PrivateStage>();
    json request = {{"backup_path", backup.string()},
                    {"channels", channels},
                    {"contact", kPersonE164},
                    {"include_direct_chats", true},
                    {"include_group_chats", true},
                    {"whatsapp_android_exports", json::array()},
                    {"workspace_dir", out.stage->text()}};
    out.run = run_engine("extract-consumer", request);
    std::ifstream in(out.stage->path() / "extract.json", std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        out.extract = json::parse(text.str(), nullptr, false);
    }
    return out;
}

std::vector<json> IosExtraction::messages() const {
    std::vector<json> out;
    if (!extract.is_object()) return out;
    for (const auto& channel : extract["channels"]) {
        for (const auto& c : channel["conversations"]) {
            for (const auto& m : c["messages"]) out.push_back(m);
        }
    }
    return out;
}

std::string IosExtraction::descriptions() const {
    std::string out;
    if (!extract.is_object()) return out;
    for (const auto& source : extract["sources"]) {
        out += source["description"].get<std::string>() + "\n";
    }
    return out;
}

}  // namespace pv::engine::testing
