#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_list.h"
#include "commands/http_relay.h"
#include "commands/worker_pool.h"

namespace quarn {

// Answers the page's commands: looks each one up in the command list and runs its handler where
// its row says. Main-thread commands run in arrival order; pool commands run concurrently.
class CommandTable {
 public:
  // The largest argument text accepted; parsing it takes time linear in its size.
  static constexpr std::size_t kMaxArgsBytes = 64u * 1024 * 1024;

  explicit CommandTable(CommandHost host, std::size_t pool_threads = WorkerPool::default_size());

  // Called on the main thread. `answer` is called exactly once, always on the main thread
  // (before dispatch returns for a main-thread command that answers at once, or an unknown name).
  void dispatch(const std::string& command, std::string args_json, AnswerFn answer);

 private:
  // Runs the command's handler on this thread: gives its answer, or nothing when the handler
  // started work that answers `answer` later through the main thread.
  std::optional<CommandAnswer> run(const Command& command, const std::string& args_json,
                                   const AnswerFn& answer);
  CommandReply to_main(AnswerFn answer) const;

  // Declared first so the pool's last tasks and the relay's last callbacks can still use them.
  CommandHost host_;
  HttpRelay relay_;
  // Its reader threads answer through host_; pool tasks start searches, so it outlives the pool.
  SearchRunner search_;
  CommandContext context_{host_, relay_, search_};
  WorkerPool pool_;
};

}  // namespace quarn
