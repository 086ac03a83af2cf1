#pragma once

// What the host benchmarks share: running a command the way the desktop shell does, timing,
// summary figures and the command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.h"

extern char** environ;

namespace quarn::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs commands the way the desktop shell does: dispatched from this thread, done where the
// command's row says (the pool for the reading ones), answered back on this thread.
class CommandRunner {
 public:
  CommandRunner()
      : table_(quarn::CommandHost{[this](std::function<void()> work) { post(std::move(work)); },
                                  [] { return std::optional<std::string>(); }, nullptr}) {}

  // The command's result text; throws when it fails.
  std::string call(const std::string& command, const std::string& args) {
    bool done = false;
    quarn::CommandAnswer answer;
    table_.dispatch(command, args, [&](quarn::CommandAnswer a) {
      answer = std::move(a);
      done = true;
    });
    while (!done) run_one();
    if (!answer.ok) throw std::runtime_error(command + " failed: " + answer.text);
    return answer.text;
  }

 private:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    wake_.notify_one();
  }
  void run_one() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty(); });
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  quarn::CommandTable table_;  // last: its threads post into the queue above
};

inline void touch(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + file.string());
  ::close(fd);
}

// A project-like tree of exactly `entries` files and folders: top-level packages, each holding
// modules, each holding source files with realistic names.
inline void generate_tree(const std::filesystem::path& root, std::size_t entries) {
  static const char* kExtensions[] = {".py", ".ts", ".php", ".json", ".md", ".rb"};
  std::filesystem::create_directories(root);
  std::size_t made = 0;
  for (std::size_t pkg = 0; made < entries; ++pkg) {
    const std::filesystem::path package = root / ("package_" + std::to_string(pkg));
    std::filesystem::create_directory(package);
    ++made;
    for (std::size_t mod = 0; mod < 20 && made < entries; ++mod) {
      const std::filesystem::path module = package / ("module_" + std::to_string(mod));
      std::filesystem::create_directory(module);
      ++made;
      for (std::size_t file = 0; file < 48 && made < entries; ++file, ++made) {
        touch(module / ("source_file_" + std::to_string(file) + kExtensions[file % 6]));
      }
    }
  }
}

// Runs `argv` (its program found on PATH) with its output on a pipe and counts the lines it
// prints, up to `cap`: the floor a benchmark measures a host command against. Cut at the cap,
// the program stops on its next write; it is always reaped.
inline std::size_t count_output_lines(std::vector<const char*> argv, std::size_t cap = SIZE_MAX) {
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error(std::string("cannot start ") + argv[0]);
  }
  std::size_t lines = 0;
  char buffer[65536];
  while (lines < cap) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    lines += std::count(buffer, buffer + got, '\n');
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::min(lines, cap);
}

struct Stats {
  double median, min, max;
};

inline Stats stats(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

inline nlohmann::ordered_json stats_json(const Stats& s, std::size_t n) {
  return {{"median", s.median}, {"min", s.min}, {"max", s.max}, {"n", n}};
}

struct Options {
  int rounds = 15;
  bool json = false;
};

inline Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      options.json = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      throw std::runtime_error(std::string("unknown argument ") + argv[i]);
    }
  }
  return options;
}

}  // namespace quarn::bench
