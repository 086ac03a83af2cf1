#pragma once

#include <string>
#include <vector>

namespace quarn::test {

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `argv` (argv[0] is looked up on PATH when it has no "/") to its end, with standard input
// empty and without the variables named in `unset`, and collects what it printed.
ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::vector<std::string>& unset = {});

}  // namespace quarn::test
