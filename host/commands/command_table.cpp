#include "commands/command_table.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "commands/args.h"
#include "commands/command_error.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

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

void CommandTable::dispatch(const std::string& name, std::string args_json, AnswerFn answer) {
  const Command* command = find_command(name);
  if (command == nullptr) {
    answer({false, "Command " + name + " not found"});
    return;
  }
  if (args_json.size() > kMaxArgsBytes) {
    answer({false, "arguments of command `" + name + "` larger than " +
                       std::to_string(kMaxArgsBytes) + " bytes"});
    return;
  }
  if (command->site == CommandSite::MainThread) {
    if (std::optional<CommandAnswer> now = run(*command, args_json, answer))
      answer(std::move(*now));
    return;
  }
  pool_.submit(
      [this, command, args_json = std::move(args_json), answer = std::move(answer)]() mutable {
        if (std::optional<CommandAnswer> now = run(*command, args_json, answer)) {
          to_main(std::move(answer))(std::move(*now));
        }
      });
}

CommandReply CommandTable::to_main(AnswerFn answer) const {
  return [post = host_.post_to_main, answer = std::move(answer)](CommandAnswer result) mutable {
    post([answer = std::move(answer), result = std::move(result)]() mutable {
      answer(std::move(result));
    });
  };
}

std::optional<CommandAnswer> CommandTable::run(const Command& command, const std::string& args_json,
                                               const AnswerFn& answer) {
  try {
    const Json args = parse_args(command.name, args_json);
    const ArgReader reader(std::string(command.name), args);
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
