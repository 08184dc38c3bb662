#include "workflow_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver_session.h"

namespace pv::test {

namespace {

std::string driver_engine_path() {
    return std::string(PV_TOOLS_DIR) + "/pv-fake-engine";
}

}  // namespace

WorkflowFixture::WorkflowFixture() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/pv-hc-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    char* real = ::realpath(made, nullptr);
    root_ = real;
    std::free(real);
    make_dirs(tmp());
    environment["TMPDIR"] = tmp();
    // The driver keeps its app data here, so tests may blank HOME.
    environment["XDG_DATA_HOME"] = path("data");
    environment["PV_FAKE_ENGINE_SCENARIO"] = path("scenario.json");
}

WorkflowFixture::~WorkflowFixture() {
    std::error_code ec;
    // Fixtures may leave folders without permissions behind.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ec);
}

std::vector<nlohmann::json> WorkflowFixture::run(const std::vector<std::string>& lines) {
    nlohmann::json written = scenario;
    written["record"] = path("runs.jsonl");
    write_file(path("scenario.json"), written.dump());
    const auto result = run_driver(
        lines, {"--engine", engine.empty() ? driver_engine_path() : engine}, environment);
    std::vector<nlohmann::json> out;
    for (const auto& line : result.stdout_lines) out.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(out.size(), lines.size()) << result.stderr_text;
    return out;
}

nlohmann::json WorkflowFixture::call(const std::string& command, const nlohmann::json& args) {
    const auto answers = run({command + " " + args.dump()});
    return answers.empty() ? nlohmann::json() : answers.front();
}

std::vector<nlohmann::json> WorkflowFixture::engine_runs() const {
    std::vector<nlohmann::json> runs;
    std::ifstream in(path("runs.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) runs.push_back(nlohmann::json::parse(line));
    }
    return runs;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void make_dirs(const std::string& path) {
    std::filesystem::create_directories(path);
}

void make_symlink(const std::string& target, const std::string& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
}

bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ok_reply(const std::string& command, const nlohmann::json& result) {
    nlohmann::ordered_json envelope;
    envelope["ok"] = true;
    envelope["command"] = command;
    envelope["result"] = result;
    envelope["error"] = nullptr;
    return envelope.dump() + "\n";
}

std::string error_reply(const std::string& command, const std::string& code) {
    nlohmann::ordered_json envelope;
    envelope["ok"] = false;
    envelope["command"] = command;
    envelope["result"] = nullptr;
    envelope["error"] = {
        {"code", code}, {"message", "The engine could not finish."}, {"retryable", false}};
    return envelope.dump() + "\n";
}

nlohmann::json step(const std::string& reply, int exit_code) {
    return {{"stdout", reply}, {"exit_code", exit_code}};
}

nlohmann::json rendering_step(const std::string& pdf_path) {
    nlohmann::json result = {{"pdf_path", pdf_path},
                             {"document_id8", "0a1b2c3d"},
                             {"suggested_copy_name", "Palvatrenook_Jane_1234_0a1b2c3d.pdf"},
                             {"contact_name", "Jane"},
                             {"contact_phone_number", "+15550001234"},
                             {"pdf_size_bytes", 4}};
    nlohmann::json s = step(ok_reply("render-consumer-pdf", result));
    s["files"] = {{{"path", pdf_path}, {"content", "%PDF"}}};
    return s;
}

std::string generate_line() {
    return "generate_consumer_pdf " +
           nlohmann::json{{"bundleDir", "/tmp/palvatrenook-consumer-stage"}}.dump();
}

nlohmann::json rejection_code(const std::string& code) {
    return {{"rejection", {{"code", code}}}};
}

}  // namespace pv::test
