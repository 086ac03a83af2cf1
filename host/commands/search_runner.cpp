/*
 * Runs ripgrep as a child process and answers calls with the matches it prints. `start` ends the
 * previous search, checks the input and launches the child; a reader thread then parses the output
 * in `read_output` and closes the search in `finish`. Calls wait as `Waiter` entries until
 * `collect_ready` turns them into replies under the search's lock, and `send` delivers these after
 * that lock is released. Where both locks are needed, the runner's `mutex_` is taken before the
 * search's own. Answers can run while `mutex_` is held or being waited on, so they must not call
 * back into the runner.
 */
#include "commands/search_runner.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/child_process.h"
#include "commands/command_error.h"
#include "commands/rg_json.h"

namespace quarn {

namespace {

// What rg says on its error stream is kept up to this size; a parse error is a few lines.
constexpr std::size_t kErrorTextCap = 16 * 1024;

bool is_directory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string trimmed(std::string text) {
  const auto last = text.find_last_not_of(" \t\r\n");
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// A call still to be answered: `from` is the index of the first match it wants, and `stream` lets
// it be answered before the search ends.
struct Waiter {
  std::size_t from = 0;
  bool stream = false;
  SearchAnswer answer;
};

// An answer ready to be sent once the search's lock is released.
struct Reply {
  SearchAnswer answer;
  bool ok = true;
  std::string text;
};

void send(std::vector<Reply>& replies) {
  for (Reply& reply : replies) reply.answer(reply.ok, std::move(reply.text));
  replies.clear();
}

}  // namespace

std::string find_ripgrep() {
  if (is_executable("/usr/bin/rg")) return "/usr/bin/rg";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    // An empty or relative entry would make the result depend on the current folder.
    if (dir.empty() || dir.front() != '/') continue;  // only absolute folders
    std::string candidate = std::string(dir) + "/rg";
    if (is_executable(candidate)) return candidate;
  }
  return {};
}

// Shared by the runner and the reader thread. `id`, `max_results` and `child` are set before that
// thread starts and stay unchanged, so they are read without the lock.
struct SearchRunner::Search {
  std::uint64_t id = 0;
  std::size_t max_results = kDefaultSearchCap;
  std::unique_ptr<ChildProcess> child;

  std::mutex mutex;                  // guards everything below
  std::vector<std::string> matches;  // each a JSON object
  std::size_t files = 0;
  std::size_t total = 0;
  bool truncated = false;
  bool reaped = false;
  bool done = false;
  bool cancelled = false;
  std::optional<std::string> error;
  std::vector<Waiter> waiters;

  // Only the matches are sliced by `from`; the counts cover the whole search. With 5 matches kept,
  // `from` = 3 returns the last two, and a `from` of 5 or more returns an empty array.
  std::string result_json(std::size_t from) const {
    std::string out = R"({"matches":[)";
    for (std::size_t i = from; i < matches.size(); ++i) {
      if (i > from) out += ',';
      out += matches[i];
    }
    out += R"(],"truncated":)";
    out += truncated ? "true" : "false";
    out += R"(,"files":)" + std::to_string(files);
    out += R"(,"total":)" + std::to_string(total);
    out += R"(,"search":)" + std::to_string(id);
    out += R"(,"done":)";
    out += done ? "true" : "false";
    out += R"(,"cancelled":)";
    out += cancelled ? "true" : "false";
    out += '}';
    return out;
  }

  Reply reply_for(const Waiter& waiter) const {
    if (error) return {waiter.answer, false, *error};
    return {waiter.answer, true, result_json(waiter.from)};
  }

  // Moves the waiters that can be answered now into `replies`; call with the lock held.
  void collect_ready(std::vector<Reply>& replies) {
    // Once `done` is set every waiter is ready, so no call is left hanging. Before that, only a
    // streaming one with a match at or after its `from` is.
    std::erase_if(waiters, [&](const Waiter& waiter) {
      const bool ready = done || (waiter.stream && waiter.from < matches.size());
      if (ready) replies.push_back(reply_for(waiter));
      return ready;
    });
  }

  void kill_child() {
    std::lock_guard lock(mutex);
    cancelled = true;
    // After the child is reaped its process id may belong to another process, so `reaped` is
    // tested under the same lock that sets it.
    if (child && !reaped) child->kill();
  }

  void read_output();
  void finish(int status, bool saw_summary, std::string error_text);
};

// Lines kept since the last hand-over; moved into the search under its lock in one step.
struct Batch {
  std::vector<std::string> matches;
  std::size_t files = 0;
  std::size_t total = 0;
  bool truncated = false;
};

void SearchRunner::Search::read_output() {
  std::string pending;  // an incomplete last line of standard output
  std::string error_text;
  bool saw_summary = false;
  std::size_t kept = 0;
  std::vector<char> chunk(64 * 1024);
  // Both pipes are polled together, because rg would block on a full error pipe if only its output
  // were read.
  pollfd fds[2] = {{child->stdout_fd(), POLLIN, 0}, {child->stderr_fd(), POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    Batch batch;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data must reach the
      // end-of-file case below, or the loop would spin.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        // `poll` ignores negative descriptors, and the loop ends when both are negative.
        fds[i].fd = -1;  // ended (or failed): nothing more comes from it
        continue;
      }
      if (i == 1) {
        // The size is tested before a whole chunk is added, so the text can pass the cap by up to
        // one chunk. Later chunks are still read but dropped, which keeps the pipe from filling
        // up.
        if (error_text.size() < kErrorTextCap) error_text.append(chunk.data(), got);
        continue;
      }
      pending.append(chunk.data(), got);
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
           start = end + 1) {
        const std::string_view line(pending.data() + start, end - start);
        switch (rg_message_kind(line)) {
          case RgMessage::kBegin:
            ++batch.files;
            break;
          case RgMessage::kMatch:
            // Counted before the cap and the parse. With a cap of 2000 and 2500 matching lines,
            // 2000 are kept, `total` is 2500 and the last 500 are never parsed.
            ++batch.total;
            if (kept >= max_results) {
              batch.truncated = true;
            } else if (auto match = parse_rg_match(line)) {
              std::string json;
              append_match_json(json, *match);
              batch.matches.push_back(std::move(json));
              ++kept;
            }
            break;
          case RgMessage::kSummary:
            saw_summary = true;
            break;
          case RgMessage::kOther:
            break;
        }
      }
      // Keeps an unfinished line for the next chunk: after "A\nB\nC" only "C" stays. The `line`
      // views above point into `pending`, so this must come after the loop.
      pending.erase(0, start);
    }
    if (batch.matches.empty() && batch.files == 0 && batch.total == 0) continue;
    std::vector<Reply> replies;
    {
      std::lock_guard lock(mutex);
      for (std::string& match : batch.matches) matches.push_back(std::move(match));
      files += batch.files;
      total += batch.total;
      truncated = truncated || batch.truncated;
      collect_ready(replies);
    }
    send(replies);
  }
  child->close_output();
  // Waits without the lock, so that `kill_child` can still get in and end the child. Reaping and
  // setting `reaped` then form one locked step.
  child->wait_exit();
  int status = 0;
  {
    std::lock_guard lock(mutex);
    status = child->reap();
    reaped = true;
  }
  finish(status, saw_summary, std::move(error_text));
}

void SearchRunner::Search::finish(int status, bool saw_summary, std::string error_text) {
  std::vector<Reply> replies;
  {
    std::lock_guard lock(mutex);
    done = true;
    // A cancelled search usually ends by a signal, which must not be reported as a failure; its
    // waiters get the matches kept so far.
    if (!cancelled) {
      // rg ends with 1 when nothing matched and with 2 after any error; an error that still let
      // the search run to its summary (an unreadable file) leaves a good result.
      const bool exited = WIFEXITED(status);
      const int code = exited ? WEXITSTATUS(status) : 0;
      if (!exited) {
        error = "rg ended by signal " + std::to_string(WTERMSIG(status));
      } else if (code > 1 && !saw_summary) {
        error = trimmed(std::move(error_text));
        if (error->empty()) error = "rg failed with exit code " + std::to_string(code);
      }
    }
    collect_ready(replies);
  }
  send(replies);
}

SearchRunner::SearchRunner(std::string rg_path) : rg_path_(std::move(rg_path)) {}

SearchRunner::~SearchRunner() {
  std::lock_guard lock(mutex_);
  stop_current();
}

// Call with `mutex_` held. The kill comes first, or the join would wait for the whole search. The
// join must happen before `reader_` is assigned again, since assigning to a joinable `std::thread`
// ends the program.
void SearchRunner::stop_current() {
  if (current_) current_->kill_child();
  if (reader_.joinable()) reader_.join();
}

void SearchRunner::start(SearchOptions options, bool stream, SearchAnswer answer) {
  auto search = std::make_shared<Search>();
  search->max_results = options.max_results;
  std::lock_guard lock(mutex_);
  // Comes before the checks, so even a request that is then refused ends the running search and
  // uses up a number.
  stop_current();
  search->id = ++last_id_;
  try {
    if (options.root.empty()) throw CommandError("no project root open");
    if (!is_directory(options.root)) throw CommandError(options.root + " is not a directory");
    if (!options.query.empty()) {
      const std::string rg = rg_path_.empty() ? find_ripgrep() : rg_path_;
      if (rg.empty()) throw CommandError("ripgrep (rg) is not installed");
      search->child =
          std::make_unique<ChildProcess>(rg_arguments(rg, options), options.root, ignore_rules());
    }
  } catch (const std::exception& error) {
    current_.reset();
    answer(false, error.what());
    return;
  }
  current_ = search;
  // Added before the reader thread exists, so no lock is needed and no result can be missed.
  search->waiters.push_back({0, stream, std::move(answer)});
  if (!search->child) {
    // An empty query matches nothing: answered at once, with nothing run.
    std::vector<Reply> replies;
    {
      std::lock_guard search_lock(search->mutex);
      search->done = true;
      search->collect_ready(replies);
    }
    send(replies);
    return;
  }
  // The captured pointer keeps the search alive for as long as the thread uses it.
  reader_ = std::thread([search] { search->read_output(); });
}

void SearchRunner::next(std::uint64_t id, std::size_t from, SearchAnswer answer) {
  std::shared_ptr<Search> search;
  {
    std::lock_guard lock(mutex_);
    if (current_ && current_->id == id) search = current_;
  }
  if (!search) {
    // Replaced or never started: it has ended, and nothing more comes from it.
    Search ended;
    ended.id = id;
    ended.done = true;
    ended.cancelled = true;
    answer(true, ended.result_json(0));
    return;
  }
  std::vector<Reply> replies;
  {
    std::lock_guard lock(search->mutex);
    // If the search ended after the lookup above, `done` is already set and this waiter is
    // answered at once.
    search->waiters.push_back({from, true, std::move(answer)});
    search->collect_ready(replies);
  }
  send(replies);
}

// `current_` stays set, so `next` can still fetch the kept matches, marked both done and
// cancelled.
void SearchRunner::cancel() {
  std::lock_guard lock(mutex_);
  stop_current();
}

pid_t SearchRunner::running_pid() const {
  std::lock_guard lock(mutex_);
  if (!current_ || !current_->child) return -1;
  std::lock_guard search_lock(current_->mutex);
  return current_->reaped ? -1 : current_->child->pid();
}

}  // namespace quarn
