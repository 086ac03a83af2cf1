/*
 * Runs a program through posix_spawn with its standard streams joined to three pipes. The
 * constructor fills and closes the input pipe, spawns the child and keeps just the read ends of
 * its output. The owner then reads those, waits for the exit and reaps; the destructor ends the
 * child itself if that never happened.
 */
#include "commands/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/os_error.h"

extern char** environ;

namespace quarn {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_os_error(errno);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Owns the spawn attributes' file actions for the length of one spawn.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& cwd,
                           std::string_view input) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  // The rules fit in the pipe's buffer, so they are written before the child exists.
  if (!input.empty() &&
      ::write(in.write.get(), input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw_os_error(errno);
  }
  // With this end closed, the child meets end of input after the last byte instead of waiting for
  // more.
  in.write.reset();

  FileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
  // Descriptors that other threads opened without close-on-exec stay out of the child.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  ::posix_spawn_file_actions_addchdir_np(actions.get(), cwd.c_str());

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn does no PATH search, so the first item must be a path; it returns the error number
  // rather than setting errno.
  const int failed = ::posix_spawn(&pid_, args[0], actions.get(), nullptr, args.data(), environ);
  if (failed != 0) throw_os_error(failed);
  // The write ends stay in the locals and go with them; one left open here would keep a reader
  // from ever seeing end of output.
  stdout_ = std::move(out.read);
  stderr_ = std::move(err.read);
}

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  // The kill comes first, or reap would block for as long as the child runs.
  kill();
  close_output();
  reap();
}

void ChildProcess::wait_exit() const {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
}

int ChildProcess::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // From here the pid may pass to another process, so the destructor must not signal it.
  reaped_ = true;
  return status;
}

void ChildProcess::kill() const { ::kill(pid_, SIGKILL); }

}  // namespace quarn
