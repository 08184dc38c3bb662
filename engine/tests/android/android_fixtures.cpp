#include "android_fixtures.h"

#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pv::engine::testing {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_zip(const std::filesystem::path& path,
               const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("cannot create " + path.string());
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name);
        }
    }
    if (zip_close(zip) != 0) throw std::runtime_error("cannot finish " + path.string());
}

std::string sms_backup(const std::string& records) {
    return "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n"
           "<?xml-stylesheet type=\"text/xsl\" href=\"sms.xsl\"?>\n"
           "<smses count=\"0\" backup_set=\"x\" backup_date=\"1721556032311\" type=\"full\">\n" +
           records + "</smses>\n";
}

Extraction run_extraction(nlohmann::json request, const std::filesystem::path& stage) {
    if (!request.contains("contact")) request["contact"] = "+15550000001";
    if (!request.contains("include_direct_chats")) request["include_direct_chats"] = true;
    if (!request.contains("include_group_chats")) request["include_group_chats"] = true;
    if (!request.contains("whatsapp_android_exports")) {
        request["whatsapp_android_exports"] = nlohmann::json::array();
    }
    request["workspace_dir"] = stage.string();
    Extraction extraction;
    extraction.run = run_engine("extract-consumer", request);
    if (extraction.run.reply.is_object() && extraction.run.reply.value("ok", false)) {
        extraction.extract = nlohmann::json::parse(read_file(stage / "extract.json"));
    }
    return extraction;
}

std::vector<nlohmann::json> messages_of(const nlohmann::json& extract, const std::string& channel) {
    std::vector<nlohmann::json> out;
    if (!extract.is_object()) return out;
    for (const auto& one : extract["channels"]) {
        if (one["channel"] != channel) continue;
        for (const auto& conversation : one["conversations"]) {
            for (const auto& message : conversation["messages"]) out.push_back(message);
        }
    }
    return out;
}

std::vector<std::string> files_below(const std::filesystem::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(std::filesystem::relative(it->path(), root).string());
    }
    return out;
}

}  // namespace pv::engine::testing
