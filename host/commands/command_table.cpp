#include "commands/command_table.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "commands/args.h"
#include "commands/command_error.h"
#include "commands/file_commands.h"
#include "commands/json_text.h"
#include "commands/tree_scan.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

using Json = nlohmann::ordered_json;

// Every string reaching this point should already be valid UTF-8; replacing keeps a stray
// byte from turning a good result into an encoding failure.
std::string encode(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_args(const std::string& command, const std::string& args_json) {
  try {
    return args_json.empty() ? Json::object() : Json::parse(args_json);
  } catch (const Json::parse_error& error) {
    throw CommandError("invalid args for command `" + command + "`: " + error.what());
  }
}

// Runs `work` and turns whatever it throws into the call's one failure text.
template <typename Work>
CommandAnswer answer_from(Work&& work) {
  try {
    return {true, work()};
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

std::string run_main_command(const std::string& command, const Json& args) {
  const ArgReader reader(command, args);
  if (command == "write_file") {
    const std::string root = reader.required_string("root");
    const std::string rel_path = reader.required_string("relPath");
    const std::string contents = reader.required_string("contents");
    write_file(root, rel_path, contents);
    return "null";
  }
  if (command == "write_bundle") {
    const std::string root = reader.required_string("root");
    const auto files = reader.required_string_map("files");
    const BundleWriteResult result = write_bundle(root, files);
    return encode({{"written", result.written}, {"mode", result.mode}, {"dir", result.dir}});
  }
  // append_live
  const std::string root = reader.required_string("root");
  const std::string line = reader.required_string("line");
  append_live(root, line);
  return "null";
}

HttpRequest read_http_request(const Json& args) {
  const ArgReader reader("http_request", args);
  HttpRequest request;
  request.method = reader.required_string("method");
  request.url = reader.required_string("url");
  request.body = reader.optional_string("body");
  request.headers = reader.required_string_map("headers");
  return request;
}

}  // namespace

std::optional<CommandSite> command_site(std::string_view command) {
  if (command == "write_file" || command == "write_bundle" || command == "append_live") {
    return CommandSite::MainThread;
  }
  if (command == "pick_folder" || command == "read_tree" || command == "read_file") {
    return CommandSite::WorkerPool;
  }
  if (command == "http_request") return CommandSite::Network;
  return std::nullopt;
}

CommandTable::CommandTable(CommandHost host, std::size_t pool_threads)
    : host_(std::move(host)), pool_(pool_threads) {}

void CommandTable::dispatch(const std::string& command, std::string args_json, AnswerFn answer) {
  const std::optional<CommandSite> site = command_site(command);
  if (!site) {
    answer({false, "Command " + command + " not found"});
    return;
  }
  switch (*site) {
    case CommandSite::MainThread:
      answer(
          answer_from([&] { return run_main_command(command, parse_args(command, args_json)); }));
      return;
    case CommandSite::WorkerPool:
      run_on_pool(command, std::move(args_json), std::move(answer));
      return;
    case CommandSite::Network:
      run_http(std::move(args_json), std::move(answer));
      return;
  }
}

void CommandTable::run_on_pool(const std::string& command, std::string args_json, AnswerFn answer) {
  pool_.submit(
      [this, command, args_json = std::move(args_json), answer = std::move(answer)]() mutable {
        CommandAnswer result = answer_from([&] { return run_pool_command(command, args_json); });
        host_.post_to_main([answer = std::move(answer), result = std::move(result)]() mutable {
          answer(std::move(result));
        });
      });
}

std::string CommandTable::run_pool_command(const std::string& command,
                                           const std::string& args_json) {
  const Json args = parse_args(command, args_json);
  const ArgReader reader(command, args);
  if (command == "read_tree") {
    const std::string root = reader.required_string("root");
    const std::size_t cap = reader.optional_count("maxEntries", kDefaultTreeCap);
    return tree_json(read_tree(root, cap));
  }
  if (command == "read_file") {
    const std::string root = reader.required_string("root");
    const std::string rel_path = reader.required_string("relPath");
    return json_string(read_file(root, rel_path));
  }
  // pick_folder
  const std::optional<std::string> folder = host_.pick_folder();
  return folder ? json_string(to_valid_utf8(*folder)) : "null";
}

void CommandTable::run_http(std::string args_json, AnswerFn answer) {
  HttpRequest request;
  try {
    request = read_http_request(parse_args("http_request", args_json));
  } catch (const std::exception& error) {
    answer({false, error.what()});
    return;
  }
  relay_.submit(std::move(request), [post = host_.post_to_main,
                                     answer = std::move(answer)](HttpOutcome outcome) mutable {
    CommandAnswer result{false, std::move(outcome.error)};
    if (outcome.reply) {
      result = {true, encode({{"status", outcome.reply->status}, {"body", outcome.reply->body}})};
    }
    post([answer = std::move(answer), result = std::move(result)]() mutable {
      answer(std::move(result));
    });
  });
}

}  // namespace quarn
