#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn {

// A fixed set of threads running independent tasks in submission order of pick-up; tasks finish
// in whatever order they finish. The destructor runs the tasks already queued, then joins.
class WorkerPool {
 public:
  // One thread per processor core, but never fewer than two: a folder chooser holds one thread
  // for as long as it is open, and the other commands must keep being answered meanwhile.
  static std::size_t default_size();

  explicit WorkerPool(std::size_t threads = default_size());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Tasks must not throw; an escaping exception is swallowed so the thread survives.
  void submit(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quarn
