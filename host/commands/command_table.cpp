/*
 * Takes a call from the page, finds its row, parses its arguments, runs the handler and delivers
 * the answer. A pool command is parsed and run on a worker, and its answer is posted back to the
 * main thread. A main-thread command runs at once if its text is small and nothing is queued;
 * otherwise it waits its turn in the queue. Failures in parsing or in a handler become failed
 * answers instead of leaving as exceptions.
 */
#include "commands/command_table.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "commands/args.h"
#include "commands/command_error.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

// Empty text counts as a call without arguments and gives {}.
Json parse_args(std::string_view command, const std::string& args_json) {
  try {
    return args_json.empty() ? Json::object() : Json::parse(args_json);
  } catch (const Json::parse_error& error) {
    throw CommandError("invalid args for command `" + std::string(command) + "`: " + error.what());
  }
}

// Overload set for std::visit over the two kinds of handler.
template <typename... Fns>
struct Overloaded : Fns... {
  using Fns::operator()...;
};
template <typename... Fns>
Overloaded(Fns...) -> Overloaded<Fns...>;

}  // namespace

CommandTable::CommandTable(CommandHost host, std::size_t pool_threads)
    : host_(std::move(host)), pool_(pool_threads) {}

// Clears the pointer that the copies of `self_` share, not `self_` itself, so a closure already
// posted reads null and leaves the table alone.
CommandTable::~CommandTable() { *self_ = nullptr; }

void CommandTable::dispatch(const std::string& name, std::string args_json, AnswerFn answer) {
  const Command* command = find_command(name);
  if (command == nullptr) {
    answer({false, "Command " + name + " not found"});
    return;
  }
  // Checked before any parsing; text of exactly the limit is still accepted.
  if (args_json.size() > kMaxArgsBytes) {
    answer({false, "arguments of command `" + name + "` larger than " +
                       std::to_string(kMaxArgsBytes) + " bytes"});
    return;
  }
  if (command->site == CommandSite::MainThread) {
    dispatch_main(*command, std::move(args_json), std::move(answer));
    return;
  }
  pool_.submit(
      [this, command, args_json = std::move(args_json), answer = std::move(answer)]() mutable {
        // A value here means the handler finished or threw. Nothing means it took its own reply,
        // and answering here too would answer twice.
        if (std::optional<CommandAnswer> now = run(*command, parse(*command, args_json), answer)) {
          to_main(std::move(answer))(std::move(*now));
        }
      });
}

void CommandTable::dispatch_main(const Command& command, std::string args_json, AnswerFn answer) {
  // Size alone does not decide: after a 300 KiB call, a 1 KiB call must also queue, or it would
  // overtake the first.
  const bool large = args_json.size() > kParseOffMainBytes;
  if (!large && main_queue_.empty()) {
    // Nothing ahead of it: run at once.
    if (std::optional<CommandAnswer> now = run(command, parse(command, args_json), answer))
      answer(std::move(*now));
    return;
  }
  auto call = std::make_shared<QueuedCall>(QueuedCall{&command, std::move(answer), std::nullopt});
  // Queued before the parse is submitted, so the call's place is fixed by arrival and not by
  // parsing time.
  main_queue_.push_back(call);
  if (!large) {
    call->parsed = parse(command, args_json);
    return;  // it waits for the large call ahead of it, which runs the queue when parsed
  }
  pool_.submit([self = self_, post = host_.post_to_main, call, args_json = std::move(args_json)] {
    // The worker parses into a local, and `call->parsed` is set in the posted closure, so the main
    // thread can test that field without a lock.
    Parsed parsed = parse(*call->command, args_json);
    post([self, call, parsed = std::move(parsed)]() mutable {
      call->parsed = std::move(parsed);
      if (CommandTable* table = *self) table->run_ready_calls();
    });
  });
}

// Stops at the first call still being parsed, even if later ones are ready; that call's own parse
// starts the queue again.
void CommandTable::run_ready_calls() {
  while (!main_queue_.empty() && main_queue_.front()->parsed) {
    // Taken off the queue before it runs, since its answer may dispatch another call and change
    // the queue.
    const std::shared_ptr<QueuedCall> call = std::move(main_queue_.front());
    main_queue_.pop_front();
    if (std::optional<CommandAnswer> now = run(*call->command, *call->parsed, call->answer))
      call->answer(std::move(*now));
  }
}

// Captures a copy of the post function rather than `this`. The first use moves the answer out, so
// a reply serves one call.
CommandReply CommandTable::to_main(AnswerFn answer) const {
  return [post = host_.post_to_main, answer = std::move(answer)](CommandAnswer result) mutable {
    post([answer = std::move(answer), result = std::move(result)]() mutable {
      answer(std::move(result));
    });
  };
}

CommandTable::Parsed CommandTable::parse(const Command& command, const std::string& args_json) {
  try {
    return {parse_args(command.name, args_json), std::nullopt};
  } catch (const std::exception& error) {
    return {Json(), error.what()};
  }
}

std::optional<CommandAnswer> CommandTable::run(const Command& command, const Parsed& parsed,
                                               const AnswerFn& answer) {
  if (parsed.error) return CommandAnswer{false, *parsed.error};
  try {
    // The reader refers to `parsed.args` and ends with this call, so a handler that starts work
    // must copy out what it needs before returning.
    const ArgReader reader(std::string(command.name), parsed.args);
    return std::visit(Overloaded{[&](ResultHandler handler) -> std::optional<CommandAnswer> {
                                   return CommandAnswer{true, handler(context_, reader)};
                                 },
                                 [&](StartHandler handler) -> std::optional<CommandAnswer> {
                                   handler(context_, reader, to_main(answer));
                                   return std::nullopt;
                                 }},
                      command.handler);
  } catch (const std::exception& error) {
    return CommandAnswer{false, error.what()};
  }
}

}  // namespace quarn
