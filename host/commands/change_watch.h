#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/change_journal.h"
#include "commands/unique_fd.h"

namespace quarn {

// How a watch call is answered: the result as JSON text, or the failure's bare message.
// Called exactly once per call, on whichever thread has the answer.
using WatchAnswer = std::function<void(bool ok, std::string text)>;

// Changes arriving within this time of the first one are answered together.
inline constexpr std::chrono::milliseconds kCoalesceWindow{100};

// The page's long poll on its project folders. Each watched root has the kernel's notifications
// over its folders and a change journal; at most one call per root waits for it. A waiting call
// holds no thread: one watcher thread sleeps in poll() until the kernel reports a change (or a
// coalescing window ends) and answers the call from there. Nothing runs while nothing changes.
class ChangeWatch {
 public:
  ChangeWatch();
  // Answers every waiting call with nothing changed and joins the watcher thread.
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // With no cursor, starts watching `root` (if it is not watched yet) and answers at once with
  // the current cursor. With one, answers as soon as something changed since it: at once when
  // something already has. An unknown cursor, or one for a root not watched, is answered at
  // once with an overflow. A call still waiting for the same root is answered with its own
  // cursor and nothing changed. Call from any thread but the main loop: starting a watch lists
  // every folder of the project. Bad input throws CommandError before anything is kept.
  void watch(const std::string& root, const std::optional<std::string>& cursor, WatchAnswer answer);
  // Ends the root's watch, answering its waiting call with nothing changed.
  void stop(const std::string& root);

  // Whether a call is waiting for `root`; for tests.
  bool waiting(const std::string& root) const;

 private:
  struct Root;
  struct Reply {
    WatchAnswer answer;
    std::string text;
  };
  using Clock = std::chrono::steady_clock;

  std::shared_ptr<Root> find_or_start(const std::string& root);
  void run();
  void take_events(Root& root);
  // Answers the waiting calls whose window has ended; gives the nearest end still to come.
  std::optional<Clock::time_point> collect_due(std::vector<Reply>& replies);
  void wake();
  static void release(Root& root, std::vector<Reply>& replies);
  static void send(std::vector<Reply>& replies);

  mutable std::mutex mutex_;  // guards everything below, and each Root's journal and waiter
  std::map<std::string, std::shared_ptr<Root>> roots_;
  bool stopping_ = false;
  // An eventfd, made with the watcher thread: the set of roots or a window's end changed.
  UniqueFd wake_fd_;
  std::thread watcher_;
};

}  // namespace quarn
