// The command driver as a running process the test talks to line by line,
// so the stage on disk can be inspected between two calls.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace pv::test {

class DriverProcess {
  public:
    DriverProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& environment);
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    void send(const std::string& line);
    // The next line the driver printed (empty after 60 s or at its end).
    std::string read_line();
    // `line`, then its answer.
    std::string call(const std::string& line);
    // Ends the input (the driver then runs its exit pass); the driver's
    // standard error once it has exited.
    std::string finish(int* exit_status = nullptr);
    // kill -9 of the driver alone (not its engine children), and its reaping.
    void kill_now();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_;
};

}  // namespace pv::test
