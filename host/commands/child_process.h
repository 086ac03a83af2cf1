#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/unique_fd.h"

namespace quarn {

// A program run as a child without a shell: its arguments go to it as they are. Its standard
// input holds `input` (small enough for one pipe buffer) and then ends; its standard output and
// error are pipes read by the owner. The owner must call `wait_exit` then `reap`; the destructor
// of an unreaped child kills and reaps it, so no zombie stays behind.
class ChildProcess {
 public:
  // Throws CommandError with the operating system's error text when the program cannot start.
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd,
               std::string_view input);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int stdout_fd() const { return stdout_.get(); }
  int stderr_fd() const { return stderr_.get(); }
  void close_output() {
    stdout_.reset();
    stderr_.reset();
  }

  // Blocks until the child has ended, without reaping it: until `reap`, its pid stays its own,
  // so a kill from another thread can never reach an unrelated process.
  void wait_exit() const;
  // Collects the ended child; gives its wait status.
  int reap();
  // SIGKILL; the caller makes sure `reap` has not run yet.
  void kill() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace quarn
