#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/http_relay.h"
#include "commands/worker_pool.h"

namespace quarn {

// One call's single answer: the result as JSON text, or the failure's bare message.
struct CommandAnswer {
  bool ok = false;
  std::string text;
};
using AnswerFn = std::function<void(CommandAnswer)>;

// What the command table needs from the desktop shell; keeps the table free of GTK.
struct CommandHost {
  // Queues `work` to run on the main thread; callable from any thread.
  std::function<void(std::function<void()>)> post_to_main;
  // Shows the folder chooser on the main thread and waits until it closes; called on a pool
  // thread. Gives the chosen folder's absolute path, or nothing when cancelled.
  std::function<std::optional<std::string>()> pick_folder;
};

// Where a command's work is done.
enum class CommandSite { MainThread, WorkerPool, Network };
std::optional<CommandSite> command_site(std::string_view command);

// The seven commands. Writing commands run on the main thread in arrival order; reading
// commands and the folder chooser run on the worker pool; HTTP exchanges run on the relay's
// network thread. Results are encoded to JSON where the work is done.
class CommandTable {
 public:
  explicit CommandTable(CommandHost host, std::size_t pool_threads = WorkerPool::default_size());

  // Called on the main thread. `answer` is called exactly once, always on the main thread
  // (before dispatch returns for a main-thread command or an unknown name).
  void dispatch(const std::string& command, std::string args_json, AnswerFn answer);

 private:
  void run_on_pool(const std::string& command, std::string args_json, AnswerFn answer);
  void run_http(std::string args_json, AnswerFn answer);
  std::string run_pool_command(const std::string& command, const std::string& args_json);

  // Declared first so the pool's last tasks and the relay's last callbacks can still use it.
  CommandHost host_;
  HttpRelay relay_;
  WorkerPool pool_;
};

}  // namespace quarn
