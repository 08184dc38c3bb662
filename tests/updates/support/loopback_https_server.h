// A real HTTPS server on the loopback interface for the network tests: a
// test CA and a server certificate for the build's host names are made with
// openssl when the server starts, and the host's client is pointed at it
// through the test-build environment (trust store and host mapping).
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pv::test {

class LoopbackHttpsServer {
  public:
    LoopbackHttpsServer();  // aborts the test run when the server cannot start
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    // Routes the server answers from, by request path (see the script).
    void set_routes(const nlohmann::json& routes);
    // Requests received so far, oldest first.
    std::vector<nlohmann::json> requests() const;
    void clear_requests();

    // Sets PV_TEST_HTTPS_CA_FILE and PV_TEST_HTTPS_CONNECT_TO for this
    // process (and its children).
    void point_clients_here() const;

    int port() const { return port_; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Runs a shell command; its exit status (-1 when it could not run).
int run_shell(const std::string& command);

// A fresh folder under the system temporary directory.
std::string make_temp_dir(const std::string& prefix);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace pv::test
