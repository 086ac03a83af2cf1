#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "commands/search_options.h"

namespace quarn {

// How a search call is answered: the result as JSON text, or the failure's bare message.
// Called exactly once per call, on whichever thread has the answer.
using SearchAnswer = std::function<void(bool ok, std::string text)>;

// Runs at most one ripgrep child at a time. A search's lines are collected by a reader thread of
// its own, so no pool thread waits on a child; calls that wait for results are kept and answered
// from that thread when their results exist.
//
// Every result is an object with, in this order, "matches" (an array of matches), "truncated"
// (more lines matched than were kept), "files" (files with a match), "total" (matching lines,
// also those not kept), "search" (the search's number), "done" and "cancelled".
class SearchRunner {
 public:
  // `rg_path` is the program to run; an empty text means ripgrep as the system installs it.
  explicit SearchRunner(std::string rg_path = {});
  // Ends a running search, answering its waiting calls.
  ~SearchRunner();
  SearchRunner(const SearchRunner&) = delete;
  SearchRunner& operator=(const SearchRunner&) = delete;

  // Ends the running search and starts this one. With `stream`, `answer` gets the first lines as
  // soon as there are any (or the end); otherwise it gets everything once the search ends. Bad
  // input is answered at once, before anything runs. Call from any thread but the main loop:
  // it checks the root and starts the child.
  void start(SearchOptions options, bool stream, SearchAnswer answer);
  // The lines of search `search` from the `from`-th on, answered as soon as there is one or the
  // search ends. A search that another replaced answers as ended and cancelled.
  void next(std::uint64_t search, std::size_t from, SearchAnswer answer);
  // Ends the running search, if any: its child is killed and reaped.
  void cancel();

  // The running child's process id, or -1; for tests.
  pid_t running_pid() const;

 private:
  struct Search;
  void stop_current();

  std::string rg_path_;
  mutable std::mutex mutex_;  // guards current_ and reader_ hand-over
  std::uint64_t last_id_ = 0;
  std::shared_ptr<Search> current_;
  std::thread reader_;
};

// Where ripgrep lives: /usr/bin/rg, or the first "rg" on PATH; empty when there is none.
std::string find_ripgrep();

}  // namespace quarn
