#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "commands/args.h"
#include "commands/change_watch.h"
#include "commands/http_relay.h"
#include "commands/search_runner.h"

namespace quarn {

// One call's single answer: the result as JSON text, or the failure's bare message.
struct CommandAnswer {
  bool ok = false;
  std::string text;
};
using AnswerFn = std::function<void(CommandAnswer)>;

// What the commands need from the desktop shell; keeps the command layer free of GTK.
struct CommandHost {
  // Queues `work` to run on the main thread; callable from any thread.
  std::function<void(std::function<void()>)> post_to_main;
  // Shows the folder chooser on the main thread and waits until it closes; called on a pool
  // thread. Gives the chosen folder's absolute path, or nothing when cancelled.
  std::function<std::optional<std::string>()> pick_folder;
  // Sets the web view's zoom level (1 is 100 %); called on the main thread.
  std::function<void(double)> set_zoom;
};

// The services a handler may use; owned by the command table and alive as long as it is.
struct CommandContext {
  CommandHost& host;
  HttpRelay& relay;
  SearchRunner& search;
  ChangeWatch& watch;
};

// Answers a call exactly once, from any thread; the table hands the answer to the main thread.
using CommandReply = std::function<void(CommandAnswer)>;

// A handler that gives its result as JSON text (or throws CommandError) where it runs.
using ResultHandler = std::string (*)(CommandContext& context, const ArgReader& args);
// A handler that starts work elsewhere and answers through `reply` when it is done; a throw
// before it has handed `reply` on is the call's failure.
using StartHandler = void (*)(CommandContext& context, const ArgReader& args, CommandReply reply);

// Where a command's handler runs.
enum class CommandSite {
  MainThread,  // in arrival order: the commands that write, and quick hand-overs to the relay
  WorkerPool,  // concurrently: the commands that read or wait
};

// One row of the command list.
struct Command {
  std::string_view name;
  CommandSite site;
  std::variant<ResultHandler, StartHandler> handler;
};

// Every command the page may call.
std::span<const Command> command_list();

// The row named `name`, or nothing.
const Command* find_command(std::string_view name);

}  // namespace quarn
