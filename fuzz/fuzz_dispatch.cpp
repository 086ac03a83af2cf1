// The command dispatcher with its argument parsing: the first line is the command's name, the
// rest its argument text. Every call is answered exactly once. Arguments that are objects get
// their "root" pointed at a scratch project, so that writes stay in it; the relay and the folder
// chooser are not reached from here. A change watch that waits is ended, which answers it.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_table.h"

namespace {

std::string scratch_root() {
  std::string base = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) std::abort();
  // The settings commands write into the configuration folder: keep it in the scratch folder,
  // never the user's own.
  ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = scratch_root();
  static quarn::CommandTable table(
      {[](std::function<void()> work) { work(); }, [] { return std::nullopt; }}, 2);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string command = input.substr(0, newline);
  std::string args = newline == std::string::npos ? "" : input.substr(newline + 1);
  if (command == "http_request" || command == "pick_folder") return 0;
  nlohmann::json parsed = nlohmann::json::parse(args, nullptr, false);
  if (parsed.is_object()) {
    parsed["root"] = root;
    args = parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // The answer may come on a pool thread; its state outlives this call's frame.
  struct Calls {
    std::atomic<int> answers{0};
    std::promise<void> answered;
  };
  auto calls = std::make_shared<Calls>();
  table.dispatch(command, args, [calls](quarn::CommandAnswer) {
    if (++calls->answers > 1) std::abort();
    calls->answered.set_value();
  });
  std::future<void> answered = calls->answered.get_future();
  // A watch_changes call that holds the watch's current cursor waits for a change that may never
  // come; ending the watch answers it. It may not be waiting yet when stop_watch runs (both run
  // on the pool), hence the repeat.
  const std::string stop = nlohmann::json{{"root", root}}.dump();
  while (command == "watch_changes" &&
         answered.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    std::promise<void> stopped;
    table.dispatch("stop_watch", stop, [&stopped](quarn::CommandAnswer) { stopped.set_value(); });
    stopped.get_future().wait();
  }
  answered.wait();
  return 0;
}
