/*
 * Binds command names to handlers that read their arguments, call the module doing the work and
 * encode the result as JSON text. A ResultHandler returns that text itself, while a StartHandler
 * is given the reply and passes it on, so the answer may come after the handler has returned. The
 * table at the end pairs each name with its handler and the site it runs on, and `find_command`
 * searches it. Commands with nothing to report return the JSON text null.
 */
#include "commands/command_list.h"

#include <algorithm>
#include <array>
#include <climits>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "commands/command_error.h"
#include "commands/file_commands.h"
#include "commands/git_diff.h"
#include "commands/git_status.h"
#include "commands/json_text.h"
#include "commands/settings_file.h"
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

// A cancelled choice is the bare JSON null, not a string. File names on Linux can hold bytes that
// are not UTF-8, so the path is made valid before it is encoded.
std::string pick_folder_command(CommandContext& context, const ArgReader&) {
  const std::optional<std::string> folder = context.host.pick_folder();
  return folder ? json_string(to_valid_utf8(*folder)) : "null";
}

std::string read_tree_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  const std::size_t cap = args.optional_count("maxEntries", kDefaultTreeCap);
  return tree_json(read_tree(root, cap));
}

std::string read_file_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  const std::string rel_path = args.required_string("relPath");
  return json_string(read_file(root, rel_path));
}

std::string write_file_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  const std::string rel_path = args.required_string("relPath");
  const std::string contents = args.required_string("contents");
  // Reached only when all three arguments were read, so a bad one throws before anything is
  // written.
  write_file(root, rel_path, contents);
  return "null";
}

std::string write_bundle_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  // `args` is a plain nlohmann::json, which by default sorts an object's members by key, so the
  // files arrive in key order and not as the page listed them.
  const auto files = args.required_string_map("files");
  const BundleWriteResult result = write_bundle(root, files);
  // A brace list of pairs that each start with a string becomes a JSON object, and ordered_json
  // keeps the members in the order written here.
  return encode({{"written", result.written}, {"mode", result.mode}, {"dir", result.dir}});
}

std::string append_live_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  const std::string line = args.required_string("line");
  append_live(root, line);
  return "null";
}

std::string git_status_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  // An absent and a null `base` both mean HEAD, here and in `git_diff_command`.
  return git_status_json(root, args.optional_string("base").value_or("HEAD"));
}

std::string git_diff_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  const std::string path = args.required_string("path");
  return git_diff_json(root, path, args.optional_string("base").value_or("HEAD"));
}

std::string set_aside_review_command(CommandContext&, const ArgReader& args) {
  const std::string root = args.required_string("root");
  const std::string stamp = args.required_string("stamp");
  return json_string(set_aside_review(root, stamp));
}

// {"path": the settings file, "settings": its object or null when there is none}.
std::string read_settings_command(CommandContext&, const ArgReader&) {
  const std::string folder = settings_folder();
  const std::optional<nlohmann::json> settings = read_settings_file(folder);
  Json result = {{"path", folder + "/settings.json"}, {"settings", nullptr}};
  // Without settings the member stays null, and the path is given all the same.
  if (settings) result["settings"] = *settings;
  return encode(result);
}

// {"path": the settings file, "keptAs": where an unreadable file was kept, or null}.
std::string write_settings_command(CommandContext&, const ArgReader& args) {
  // A reference into the arguments, not a copy; it is used only before this handler returns.
  const nlohmann::json& settings = args.required_object("settings");
  const SettingsWritten written = write_settings_file(settings_folder(), settings);
  Json result = {{"path", written.path}, {"keptAs", nullptr}};
  if (written.kept_as) result["keptAs"] = *written.kept_as;
  return encode(result);
}

// Both ends are allowed. The error text below spells the same limits out by hand, so change them
// together.
constexpr double kMinZoom = 0.3, kMaxZoom = 3.0;

std::string set_zoom_command(CommandContext& context, const ArgReader& args) {
  const double level = args.required_number("level");
  // Written as a negated range so that NaN, which fails both comparisons, would be refused too.
  // 0.3 and 3 pass, 3.01 does not.
  if (!(level >= kMinZoom && level <= kMaxZoom)) {
    throw CommandError("invalid args `level` for command `set_zoom`: invalid value: " +
                       nlohmann::json(level).dump() + ", expected a zoom level from 0.3 to 3");
  }
  // Tested after the range, so a bad level is reported as such even in a window that cannot zoom.
  if (!context.host.set_zoom) throw CommandError("this window cannot zoom");
  context.host.set_zoom(level);
  return "null";
}

// "status", "body" and "headers", the last an object whose members keep the arrival order.
std::string http_reply_json(const HttpReply& reply) {
  // Made an object explicitly, since a default Json value would be written as null when there are
  // no headers. A name that comes twice keeps its first place and takes the last value.
  Json headers = Json::object();
  for (const auto& [name, value] : reply.headers) headers[name] = value;
  return encode({{"status", reply.status}, {"body", reply.body}, {"headers", std::move(headers)}});
}

void http_request_command(CommandContext& context, const ArgReader& args, CommandReply reply) {
  HttpRequest request;
  request.method = args.required_string("method");
  request.url = args.required_string("url");
  request.body = args.optional_string("body");
  request.headers = args.required_string_map("headers");
  // Stands for "not given", which keeps 0 apart as a timeout the caller really asked for. When it
  // comes back, `timeout_ms` keeps the value HttpRequest gave it.
  constexpr std::size_t kUnset = std::numeric_limits<std::size_t>::max();
  if (const std::size_t timeout = args.optional_count("timeoutMs", kUnset); timeout != kUnset) {
    // A size_t can exceed what a long holds; the clamp keeps a huge timeout from turning negative
    // in the cast.
    request.timeout_ms = static_cast<long>(std::min<std::size_t>(timeout, LONG_MAX));
  }
  // All arguments have been read by now, so a bad one throws before the request is submitted. The
  // callback owns the reply and holds no reference to `context` or `args`.
  context.relay.submit(std::move(request), [reply = std::move(reply)](HttpOutcome outcome) {
    // Only an outcome without a reply is a failure. The status is not looked at, so a 404 still
    // counts as a success and reaches the page with its body.
    if (!outcome.reply) {
      reply({false, std::move(outcome.error)});
      return;
    }
    reply({true, http_reply_json(*outcome.reply)});
  });
}

// Joins the two-argument answer used by the search and the watch to the single-value CommandReply.
// The lambda takes over the reply, which keeps it alive until the answer comes.
SearchAnswer to_reply(CommandReply reply) {
  return [reply = std::move(reply)](bool ok, std::string text) { reply({ok, std::move(text)}); };
}

// A new search (ending the running one), or with `search` and `from` the next lines of a
// streamed one.
void search_text_command(CommandContext& context, const ArgReader& args, CommandReply reply) {
  if (args.has("search")) {
    const std::size_t search = args.optional_count("search", 0);
    const std::size_t from = args.optional_count("from", 0);
    context.search.next(search, from, to_reply(std::move(reply)));
    return;
  }
  SearchOptions options;
  options.root = args.required_string("root");
  options.query = args.required_string("query");
  options.regex = args.optional_bool("regex").value_or(false);
  // Left without a default, unlike its neighbours, so the search can tell "not given" from false.
  options.case_sensitive = args.optional_bool("caseSensitive");
  options.whole_word = args.optional_bool("wholeWord").value_or(false);
  options.include = args.optional_string_list("include");
  options.exclude = args.optional_string_list("exclude");
  options.max_results = args.optional_count("maxResults", kDefaultSearchCap);
  const bool stream = args.optional_bool("stream").value_or(false);
  context.search.start(std::move(options), stream, to_reply(std::move(reply)));
}

// Answers when something under the root changed since the cursor; with a null cursor, at once
// with the current one.
void watch_changes_command(CommandContext& context, const ArgReader& args, CommandReply reply) {
  // The first watch of a root lists all its folders, which must stay off the main loop; hence the
  // WorkerPool entry in the table.
  const std::string root = args.required_string("root");
  const std::optional<std::string> cursor = args.optional_string("cursor");
  context.watch.watch(root, cursor, to_reply(std::move(reply)));
}

std::string stop_watch_command(CommandContext& context, const ArgReader& args) {
  // A call still waiting on this root is answered with its own cursor and nothing changed. A root
  // that is not watched is left alone, and the result is null either way.
  context.watch.stop(args.required_string("root"));
  return "null";
}

std::string cancel_search_command(CommandContext& context, const ArgReader&) {
  context.search.cancel();
  return "null";
}

// clang-format off
constexpr std::array kCommands{
    Command{"pick_folder",  CommandSite::WorkerPool, ResultHandler{pick_folder_command}},
    Command{"read_tree",    CommandSite::WorkerPool, ResultHandler{read_tree_command}},
    Command{"read_file",    CommandSite::WorkerPool, ResultHandler{read_file_command}},
    Command{"write_file",   CommandSite::MainThread, ResultHandler{write_file_command}},
    Command{"write_bundle", CommandSite::MainThread, ResultHandler{write_bundle_command}},
    Command{"append_live",  CommandSite::MainThread, ResultHandler{append_live_command}},
    Command{"http_request", CommandSite::MainThread, StartHandler{http_request_command}},
    Command{"search_text",   CommandSite::WorkerPool, StartHandler{search_text_command}},
    Command{"cancel_search", CommandSite::WorkerPool, ResultHandler{cancel_search_command}},
    Command{"git_status",    CommandSite::WorkerPool, ResultHandler{git_status_command}},
    Command{"git_diff",      CommandSite::WorkerPool, ResultHandler{git_diff_command}},
    Command{"set_aside_review", CommandSite::MainThread, ResultHandler{set_aside_review_command}},
    Command{"watch_changes", CommandSite::WorkerPool, StartHandler{watch_changes_command}},
    Command{"stop_watch",    CommandSite::WorkerPool, ResultHandler{stop_watch_command}},
    Command{"read_settings",  CommandSite::WorkerPool, ResultHandler{read_settings_command}},
    Command{"write_settings", CommandSite::WorkerPool, ResultHandler{write_settings_command}},
    Command{"set_zoom",       CommandSite::MainThread, ResultHandler{set_zoom_command}},
};
// clang-format on

}  // namespace

// The table has static storage, so the span and the pointers from `find_command` stay valid for
// the whole run.
std::span<const Command> command_list() { return kCommands; }

// Names must match exactly, case included; an unknown one gives null, which the caller has to
// check.
const Command* find_command(std::string_view name) {
  // Iterates by reference because the address is returned: a copy would be gone after the loop.
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace quarn
