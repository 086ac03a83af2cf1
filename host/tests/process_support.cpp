/*
 * Starts a program with its output redirected to files in a temporary folder, waits for it to end,
 * then reads those files back into the result. The child gets this process's environment minus the
 * named variables, and a program that cannot be started fails the running test.
 */
#include "process_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fs_support.h"

extern char** environ;

namespace quarn::test {

namespace {

// The list borrows its strings from environ, so it is meant for immediate use. Names are compared
// whole: unsetting PATH drops PATH=/bin but keeps PATHS=x.
std::vector<char*> environment_without(const std::vector<std::string>& unset) {
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view pair = *entry;
    const std::string_view name = pair.substr(0, pair.find('='));
    if (std::find(unset.begin(), unset.end(), name) == unset.end()) env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::vector<std::string>& unset) {
  // Output goes to files, not pipes: nothing can fill up while the test waits for the exit.
  TempDir tmp;
  const std::string out_path = tmp / "out", err_path = tmp / "err";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = environment_without(unset);

  ProgramRun run;
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return run;
  }
  int wait_status = 0;
  // A signal can interrupt the wait before the child has ended; only that case is retried.
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code, so status keeps its -1.
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  run.out = read_text(out_path);
  run.err = read_text(err_path);
  return run;
}

}  // namespace quarn::test
