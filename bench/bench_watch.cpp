// What it costs to start watching a large project, against `find` walking its folders.
//
//   bench_watch [--rounds N] [--json]
//
// A generated project of 100 000 entries (about 2100 folders) in a temporary folder. Rounds
// alternate between
//   start  the watch_changes command with a null cursor through the command table: worker pool,
//          every folder opened, listed and given its kernel watch, answer handed back (each round
//          ends with stop_watch, untimed)
//   find   `find ROOT -type d` spawned and read to its end: the same folders walked, no watches
// and every figure is wall time in milliseconds (median, min, max over the rounds). With --json
// each measure is printed as one JSON line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using quarn::bench::Clock;
using quarn::bench::ms_since;
using quarn::bench::Stats;

// Runs find over the folders and reads its output to the end; gives the folders it named.
std::size_t find_folders(const std::string& root) {
  return quarn::bench::count_output_lines({"find", root.c_str(), "-type", "d"});
}

}  // namespace

int main(int argc, char** argv) {
  fs::path temp;
  try {
    const quarn::bench::Options options = quarn::bench::parse(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "quarn-bench-watch-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    temp = pattern;
    const fs::path root = temp / "large";
    quarn::bench::generate_tree(root, 100000);
    const std::string start_args =
        nlohmann::json{{"root", root.string()}, {"cursor", nullptr}}.dump();
    const std::string stop_args = nlohmann::json{{"root", root.string()}}.dump();

    quarn::bench::CommandRunner runner;
    const std::size_t folders = find_folders(root.string());
    // Warm-up: pool threads started, directory cache filled, the watcher thread running.
    runner.call("watch_changes", start_args);
    runner.call("stop_watch", stop_args);

    std::vector<double> starts, finds;
    for (int round = 0; round < options.rounds; ++round) {
      auto begin = Clock::now();
      const nlohmann::json answer = nlohmann::json::parse(runner.call("watch_changes", start_args));
      starts.push_back(ms_since(begin));
      if (!answer["paths"].empty()) throw std::runtime_error("a fresh watch listed paths");
      runner.call("stop_watch", stop_args);
      begin = Clock::now();
      find_folders(root.string());
      finds.push_back(ms_since(begin));
    }
    const Stats ours = quarn::bench::stats(starts);
    const Stats peer = quarn::bench::stats(finds);
    const std::size_t n = starts.size();
    const std::string measure =
        "watch_changes start, 100 000 entries (" + std::to_string(folders) + " folders)";
    if (options.json) {
      nlohmann::ordered_json line = {{"group", "Host change watch"},
                                     {"measure", measure},
                                     {"unit", "ms"},
                                     {"ours", quarn::bench::stats_json(ours, n)},
                                     {"peer",
                                      {{"name", "find -type d, read to its end"},
                                       {"median", peer.median},
                                       {"min", peer.min},
                                       {"max", peer.max},
                                       {"n", n}}},
                                     {"target", {{"ratioAtMost", 2}}}};
      std::printf("%s\n", line.dump().c_str());
    } else {
      std::printf("%s: %.2f ms (%.2f–%.2f)   find -type d %.2f ms   ratio %.2f×\n", measure.c_str(),
                  ours.median, ours.min, ours.max, peer.median, ours.median / peer.median);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_watch: %s\n", error.what());
    if (!temp.empty()) fs::remove_all(temp);
    return EXIT_FAILURE;
  }
  fs::remove_all(temp);
  return EXIT_SUCCESS;
}
