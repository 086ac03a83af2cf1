#include "commands/change_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "commands/command_error.h"
#include "commands/folder_watch.h"
#include "commands/os_error.h"
#include "commands/repository_watch.h"

namespace quarn {

namespace {

std::string unchanged_json(const std::string& cursor) {
  return change_batch_json({cursor, {}, false});
}

}  // namespace

struct ChangeWatch::Root {
  explicit Root(const std::string& path)
      : path(path), folders(path), repository(RepositoryWatch::open(path)) {}

  struct Waiter {
    std::string cursor;
    WatchAnswer answer;
  };

  const std::string path;
  // Once the root is in `roots_`, read by the watcher thread alone.
  FolderWatch folders;
  // The state of the git repository holding the root; null outside one.
  std::unique_ptr<RepositoryWatch> repository;
  ChangeJournal journal;
  std::optional<Waiter> waiter;
  // When the first change not yet answered was seen; its window ends kCoalesceWindow later.
  std::optional<Clock::time_point> window_start;
  // Set when the watch ended (stopped, or its root went away); it records nothing more.
  bool ended = false;
};

ChangeWatch::ChangeWatch() = default;

ChangeWatch::~ChangeWatch() {
  std::vector<Reply> replies;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [path, root] : roots_) {
      root->ended = true;
      release(*root, replies);
    }
  }
  wake();
  if (watcher_.joinable()) watcher_.join();
  roots_.clear();
  send(replies);
}

void ChangeWatch::watch(const std::string& path, const std::optional<std::string>& cursor,
                        WatchAnswer answer) {
  if (path.empty()) throw CommandError("no project root open");
  const std::shared_ptr<Root> root = find_or_start(path);
  std::vector<Reply> replies;
  bool window_moved = false;
  {
    std::lock_guard lock(mutex_);
    release(*root, replies);
    std::optional<ChangeBatch> batch;
    if (root->ended) {
      // Stopped by a call that arrived meanwhile: nothing more comes from this watch.
      replies.push_back({std::move(answer), unchanged_json(cursor.value_or(""))});
    } else if (!cursor) {
      replies.push_back({std::move(answer), unchanged_json(root->journal.cursor())});
      root->window_start.reset();
    } else if (!(batch = root->journal.since(*cursor))) {
      root->waiter = Root::Waiter{*cursor, std::move(answer)};
    } else if (!batch->overflow && root->window_start &&
               Clock::now() < *root->window_start + kCoalesceWindow) {
      // The changes are still arriving: answer with the rest of them when the window ends.
      root->waiter = Root::Waiter{*cursor, std::move(answer)};
      window_moved = true;
    } else {
      replies.push_back({std::move(answer), change_batch_json(*batch)});
      root->window_start.reset();
    }
  }
  if (window_moved) wake();
  send(replies);
}

void ChangeWatch::stop(const std::string& path) {
  std::vector<Reply> replies;
  {
    std::lock_guard lock(mutex_);
    const auto found = roots_.find(path);
    if (found == roots_.end()) return;
    found->second->ended = true;
    release(*found->second, replies);
    roots_.erase(found);
  }
  // The watcher drops its hold on the root, which closes the kernel's watch.
  wake();
  send(replies);
}

bool ChangeWatch::waiting(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = roots_.find(path);
  return found != roots_.end() && found->second->waiter.has_value();
}

std::shared_ptr<ChangeWatch::Root> ChangeWatch::find_or_start(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (const auto found = roots_.find(path); found != roots_.end()) return found->second;
  }
  // Listing the project's folders takes a while: done without the lock.
  auto started = std::make_shared<Root>(path);
  {
    std::lock_guard lock(mutex_);
    const auto [entry, inserted] = roots_.emplace(path, started);
    // Another call started the same root meanwhile: that watch stands.
    if (!inserted) return entry->second;
    if (!watcher_.joinable()) {
      wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake_fd_.valid()) {
        const int error = errno;
        roots_.erase(entry);
        throw_os_error(error);
      }
      watcher_ = std::thread([this] { run(); });
    }
  }
  wake();
  return started;
}

void ChangeWatch::run() {
  // Each root once per descriptor it has: its folders', then its repository's.
  std::vector<std::shared_ptr<Root>> watched;
  std::vector<pollfd> fds;
  while (true) {
    std::vector<Reply> replies;
    std::optional<Clock::time_point> next_due;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      next_due = collect_due(replies);
      for (const auto& [path, root] : roots_) {
        watched.push_back(root);
        if (root->repository) watched.push_back(root);
      }
    }
    send(replies);

    fds.assign(1, pollfd{wake_fd_.get(), POLLIN, 0});
    for (std::size_t i = 0; i < watched.size(); ++i) {
      const bool repeat = i > 0 && watched[i] == watched[i - 1];
      fds.push_back({repeat ? watched[i]->repository->fd() : watched[i]->folders.fd(), POLLIN, 0});
    }
    int timeout = -1;  // nothing due: sleep until the kernel or a call wakes us
    if (next_due) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next_due - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    if (::poll(fds.data(), fds.size(), timeout) > 0) {
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        // Only clears the wake-up; a failed read leaves it readable, which is harmless.
        [[maybe_unused]] const ssize_t got = ::read(wake_fd_.get(), &count, sizeof count);
      }
      for (std::size_t i = 0; i < watched.size(); ++i) {
        if (fds[i + 1].revents != 0) take_events(*watched[i]);
      }
    }
    // A root stopped meanwhile closes its watch here, as the last holder lets go.
    watched.clear();
  }
}

void ChangeWatch::take_events(Root& root) {
  FolderEvents events = root.folders.read_events();
  const bool repository = root.repository && root.repository->read_changed();
  if (events.paths.empty() && !events.overflow && !events.root_gone && !repository) return;
  std::vector<Reply> replies;
  {
    std::lock_guard lock(mutex_);
    if (root.ended) return;
    if (events.overflow || events.root_gone) {
      root.journal.overflow();
    } else {
      root.journal.record(std::move(events.paths), repository);
    }
    if (!root.window_start) root.window_start = Clock::now();
    if (events.root_gone) {
      // Nothing more comes from this watch: say so now. A later call starts a new one, or
      // fails when the folder is not there.
      root.ended = true;
      if (root.waiter) {
        replies.push_back({std::move(root.waiter->answer),
                           change_batch_json(*root.journal.since(root.waiter->cursor))});
        root.waiter.reset();
      }
      if (const auto found = roots_.find(root.path);
          found != roots_.end() && found->second.get() == &root) {
        roots_.erase(found);
      }
    }
  }
  send(replies);
}

std::optional<ChangeWatch::Clock::time_point> ChangeWatch::collect_due(
    std::vector<Reply>& replies) {
  std::optional<Clock::time_point> next_due;
  const Clock::time_point now = Clock::now();
  for (auto& [path, root] : roots_) {
    if (!root->waiter || !root->window_start) continue;
    const Clock::time_point due = *root->window_start + kCoalesceWindow;
    if (due > now) {
      next_due = next_due ? std::min(*next_due, due) : due;
      continue;
    }
    root->window_start.reset();
    std::optional<ChangeBatch> batch = root->journal.since(root->waiter->cursor);
    // The window's changes were all before the waiting call's cursor: it waits on.
    if (!batch) continue;
    replies.push_back({std::move(root->waiter->answer), change_batch_json(*batch)});
    root->waiter.reset();
  }
  return next_due;
}

void ChangeWatch::wake() {
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then the watcher is awake anyway.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_.get(), &one, sizeof one);
}

void ChangeWatch::release(Root& root, std::vector<Reply>& replies) {
  if (!root.waiter) return;
  replies.push_back({std::move(root.waiter->answer), unchanged_json(root.waiter->cursor)});
  root.waiter.reset();
}

void ChangeWatch::send(std::vector<Reply>& replies) {
  for (Reply& reply : replies) reply.answer(true, std::move(reply.text));
  replies.clear();
}

}  // namespace quarn
