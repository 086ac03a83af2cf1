// Tree-scan cost against `find` printing the same number of entries, back to back.
//
//   bench_read_tree [--rounds N] [--json]
//
// Two generated projects in a temporary folder: 100 000 entries (the scan stops at its cap of
// 8000) and exactly 8000 entries. For each, rounds alternate between
//   walk     quarn::read_tree(root, 8000) called directly
//   command  the read_tree command through the command table: worker pool, walk, JSON encoding,
//            answer handed back to the calling thread
//   find     `find ROOT -mindepth 1` spawned, its output read until 8000 lines have arrived
// and every figure is wall time in milliseconds (median, min, max over the rounds). With --json
// each measure is printed as one JSON line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/tree_scan.h"

namespace {

namespace fs = std::filesystem;
using quarn::bench::Clock;
using quarn::bench::generate_tree;
using quarn::bench::ms_since;
using quarn::bench::Options;
using quarn::bench::stats;
using quarn::bench::Stats;
using quarn::bench::stats_json;
constexpr std::size_t kCap = 8000;

std::size_t walk(const std::string& root) { return quarn::read_tree(root, kCap).size(); }

// Runs find and counts the lines it prints, up to the cap; then lets it go and reaps it.
std::size_t find_entries(const std::string& root) {
  return quarn::bench::count_output_lines({"find", root.c_str(), "-mindepth", "1"}, kCap);
}

void measure(const std::string& label, const fs::path& root, const Options& options,
             quarn::bench::CommandRunner& runner) {
  const std::string path = root.string();
  const std::size_t expected = walk(path);
  if (expected != kCap || find_entries(path) != kCap) {
    throw std::runtime_error(label + ": expected " + std::to_string(kCap) + " entries");
  }
  const std::string args = nlohmann::json{{"root", path}, {"maxEntries", kCap}}.dump();
  runner.call("read_tree", args);  // warm-up: pool threads started, directory cache filled

  std::vector<double> walks, commands, finds;
  for (int round = 0; round < options.rounds; ++round) {
    auto start = Clock::now();
    walk(path);
    walks.push_back(ms_since(start));
    start = Clock::now();
    runner.call("read_tree", args);
    commands.push_back(ms_since(start));
    start = Clock::now();
    find_entries(path);
    finds.push_back(ms_since(start));
  }
  const Stats peer = stats(finds);
  const std::size_t n = finds.size();
  const std::pair<const char*, const std::vector<double>*> ours[] = {{"walk", &walks},
                                                                     {"command", &commands}};
  for (const auto& [kind, samples] : ours) {
    const Stats figure = stats(*samples);
    const std::string measure = std::string("read_tree ") + kind + ", " + label;
    if (options.json) {
      nlohmann::ordered_json line = {{"group", "Host tree scan"},
                                     {"measure", measure},
                                     {"unit", "ms"},
                                     {"ours", stats_json(figure, n)},
                                     {"peer",
                                      {{"name", "find"},
                                       {"median", peer.median},
                                       {"min", peer.min},
                                       {"max", peer.max},
                                       {"n", n}}},
                                     {"target", {{"ratioAtMost", 1.5}}}};
      std::printf("%s\n", line.dump().c_str());
    } else {
      std::printf("%-46s %8.2f ms (%.2f–%.2f)   find %8.2f ms   ratio %.2f×\n", measure.c_str(),
                  figure.median, figure.min, figure.max, peer.median, figure.median / peer.median);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path temp;
  try {
    const Options options = quarn::bench::parse(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "quarn-bench-tree-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    temp = pattern;
    generate_tree(temp / "large", 100000);
    generate_tree(temp / "exact", kCap);

    quarn::bench::CommandRunner runner;
    measure("100 000 entries (cap 8000)", temp / "large", options, runner);
    measure("8000 entries", temp / "exact", options, runner);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_read_tree: %s\n", error.what());
    if (!temp.empty()) fs::remove_all(temp);
    return EXIT_FAILURE;
  }
  fs::remove_all(temp);
  return EXIT_SUCCESS;
}
