#pragma once

// What the host benchmarks share: running a command the way the desktop shell does, timing,
// summary figures and the command line.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.h"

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
                                  [] { return std::optional<std::string>(); }}) {}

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
