#include "loopback_https_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef PV_TEST_SUPPORT_DIR
#error "PV_TEST_SUPPORT_DIR must name the folder of https_test_server.js"
#endif

extern char** environ;

namespace pv::test {

int run_shell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string make_temp_dir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::canonical(pattern).string();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

LoopbackHttpsServer::LoopbackHttpsServer() {
    dir_ = make_temp_dir("pv-https-test-");
    // A CA and a leaf for every host name the build may contact.
    const std::string script =
        "cd '" + dir_ +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj '/CN=Palvatrenook Test CA' "
        "-keyout ca.key -out ca.pem >/dev/null 2>&1 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=loopback' "
        "-keyout server.key "
        "-out server.csr >/dev/null 2>&1 && "
        "printf 'subjectAltName=DNS:*.palvatrenook.invalid,DNS:localhost,IP:127.0.0.1\\n"
        "basicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile ext.cnf -out server.pem >/dev/null 2>&1";
    if (run_shell(script) != 0) {
        std::fprintf(stderr, "test CA could not be made\n");
        std::abort();
    }
    set_routes(nlohmann::json::object());
    write_file(dir_ + "/requests.jsonl", "");
    const std::string js = std::string(PV_TEST_SUPPORT_DIR) + "/https_test_server.js";
    std::vector<std::string> args = {"node",
                                     js,
                                     dir_ + "/server.key",
                                     dir_ + "/server.pem",
                                     dir_ + "/routes.json",
                                     dir_ + "/requests.jsonl",
                                     dir_ + "/port"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "node could not be started\n");
        std::abort();
    }
    for (int i = 0; i < 800 && port_ == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const std::string text = read_file(dir_ + "/port");
        if (!text.empty()) port_ = std::atoi(text.c_str());
    }
    if (port_ == 0) {
        std::fprintf(stderr, "test HTTPS server did not start\n");
        std::abort();
    }
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void LoopbackHttpsServer::set_routes(const nlohmann::json& routes) {
    write_file(dir_ + "/routes.json.tmp", routes.dump());
    std::filesystem::rename(dir_ + "/routes.json.tmp", dir_ + "/routes.json");
}

std::vector<nlohmann::json> LoopbackHttpsServer::requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_file(dir_ + "/requests.jsonl"));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

void LoopbackHttpsServer::clear_requests() {
    write_file(dir_ + "/requests.jsonl", "");
}

void LoopbackHttpsServer::point_clients_here() const {
    ::setenv("PV_TEST_HTTPS_CA_FILE", (dir_ + "/ca.pem").c_str(), 1);
    const std::string connect_to = "::127.0.0.1:" + std::to_string(port_);
    ::setenv("PV_TEST_HTTPS_CONNECT_TO", connect_to.c_str(), 1);
}

}  // namespace pv::test
