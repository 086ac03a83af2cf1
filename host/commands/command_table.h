#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_list.h"
#include "commands/http_relay.h"
#include "commands/worker_pool.h"

namespace quarn {

// Answers the page's commands: looks each one up in the command list and runs its handler where
// its row says. Main-thread commands run in arrival order; pool commands run concurrently.
// Large argument text of a main-thread command is parsed on the pool, so the main loop keeps
// answering meanwhile; the command then waits in a queue that keeps the arrival order.
class CommandTable {
 public:
  // The largest argument text accepted; parsing it takes time linear in its size.
  static constexpr std::size_t kMaxArgsBytes = 64u * 1024 * 1024;
  // Argument text of a main-thread command beyond this is parsed off the main loop.
  static constexpr std::size_t kParseOffMainBytes = 256u * 1024;

  explicit CommandTable(CommandHost host, std::size_t pool_threads = WorkerPool::default_size());
  ~CommandTable();
  CommandTable(const CommandTable&) = delete;
  CommandTable& operator=(const CommandTable&) = delete;

  // Called on the main thread. `answer` is called exactly once, always on the main thread
  // (before dispatch returns for a main-thread command that answers at once, or an unknown name).
  void dispatch(const std::string& command, std::string args_json, AnswerFn answer);

 private:
  // Argument text after parsing: the document, or the failure's message.
  struct Parsed {
    nlohmann::json args;
    std::optional<std::string> error;
  };
  // A main-thread call waiting for its turn; `parsed` is empty while the pool parses it.
  struct QueuedCall {
    const Command* command;
    AnswerFn answer;
    std::optional<Parsed> parsed;
  };

  static Parsed parse(const Command& command, const std::string& args_json);
  // Runs the command's handler on this thread: gives its answer, or nothing when the handler
  // started work that answers `answer` later through the main thread.
  std::optional<CommandAnswer> run(const Command& command, const Parsed& parsed,
                                   const AnswerFn& answer);
  void dispatch_main(const Command& command, std::string args_json, AnswerFn answer);
  // Runs, in arrival order, the queued main-thread calls whose arguments are ready.
  void run_ready_calls();
  CommandReply to_main(AnswerFn answer) const;

  // Declared first so the pool's last tasks and the relay's last callbacks can still use them.
  CommandHost host_;
  HttpRelay relay_;
  // Its reader threads answer through host_; pool tasks start searches, so it outlives the pool.
  SearchRunner search_;
  // Its watcher thread answers waiting calls through host_; pool tasks start watches.
  ChangeWatch watch_;
  CommandContext context_{host_, relay_, search_, watch_};
  // Touched on the main thread only.
  std::deque<std::shared_ptr<QueuedCall>> main_queue_;
  // Cleared when the table goes, so work posted to the main loop by then does nothing.
  std::shared_ptr<CommandTable*> self_ = std::make_shared<CommandTable*>(this);
  WorkerPool pool_;
};

}  // namespace quarn
