/*
 * Keeps a numbered history of changed paths and answers what came after a given cursor. Each batch
 * raises the generation, and a lookup walks back from the newest entry to the generation the
 * cursor names. Old entries are dropped when the history grows too long; `floor_` marks how far
 * back answers are still complete. Nothing here locks, so callers must serialise calls, as
 * ChangeWatch does with its mutex.
 */
#include "commands/change_journal.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

namespace quarn {

namespace {

std::string base36(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // Runs at least once, so 0 gives "0" and not an empty string; 1295 gives "zz".
  do {
    out.insert(out.begin(), kDigits[value % 36]);
    value /= 36;
  } while (value != 0);
  return out;
}

// The start time tells journals of different runs apart, the counter those of one run.
std::string fresh_name() {
  // Atomic because ChangeWatch builds a Root, and its journal with it, before taking its lock.
  static std::atomic<std::uint64_t> journals{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return base36(static_cast<std::uint64_t>(millis)) + base36(journals++);
}

}  // namespace

std::string change_batch_json(const ChangeBatch& batch) {
  using Json = nlohmann::ordered_json;
  Json value = {{"cursor", batch.cursor}, {"paths", batch.paths}, {"overflow", batch.overflow}};
  // Only when true, so an answer about files alone reads as it always has.
  if (batch.repository) value["repository"] = true;
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ChangeJournal::ChangeJournal(std::size_t history_cap)
    : name_(fresh_name()), history_cap_(history_cap) {}

std::string ChangeJournal::cursor() const { return name_ + "." + std::to_string(generation_); }

void ChangeJournal::record(std::vector<std::string> paths, bool repository) {
  // A file written in many pieces is reported once per piece.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // A batch with nothing in it must not raise the generation, or waiting cursors would be answered
  // with an empty list.
  if (paths.empty() && !repository) return;
  if (paths.size() > kListedPathsCap) {
    overflow();
    return;
  }
  ++generation_;
  if (repository) repository_generation_ = generation_;
  for (std::string& path : paths) entries_.push_back({generation_, std::move(path)});
  trim();
}

void ChangeJournal::overflow() {
  ++generation_;
  // Older cursors now lie below the floor and are refused, while the new current one equals it and
  // stays valid.
  floor_ = generation_;
  entries_.clear();
}

std::optional<ChangeBatch> ChangeJournal::since(std::string_view cursor) const {
  const std::optional<std::uint64_t> generation = generation_of(cursor);
  // An empty optional never equals a number, so an unknown cursor goes on to the overflow answer.
  if (generation == generation_) return std::nullopt;
  if (!generation) return ChangeBatch{this->cursor(), {}, true};
  std::set<std::string> paths;
  for (auto entry = entries_.rbegin(); entry != entries_.rend() && entry->generation > *generation;
       ++entry) {
    paths.insert(entry->path);
    if (paths.size() > kListedPathsCap) return ChangeBatch{this->cursor(), {}, true};
  }
  return ChangeBatch{
      this->cursor(), {paths.begin(), paths.end()}, false, repository_generation_ > *generation};
}

std::optional<std::uint64_t> ChangeJournal::generation_of(std::string_view cursor) const {
  const std::size_t dot = cursor.rfind('.');
  if (dot == std::string_view::npos || cursor.substr(0, dot) != name_) return std::nullopt;
  const std::string_view digits = cursor.substr(dot + 1);
  std::uint64_t generation = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), generation);
  // from_chars stops at the first non-digit, so "12x" is caught by the end check.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  if (generation < floor_ || generation > generation_) return std::nullopt;
  return generation;
}

// Drops whole generations from the front until the history fits again.
void ChangeJournal::trim() {
  if (entries_.size() <= history_cap_) return;
  std::size_t cut = entries_.size() - history_cap_;
  // Part of a generation would make an incomplete answer, so the cut moves on to its end. With a
  // cap of 4 and generations 1,2,2,2,3,3 the cut goes from 2 to 4 and the floor becomes 2: cursor
  // 2 still works, cursor 1 overflows.
  const std::uint64_t last = entries_[cut - 1].generation;
  while (cut < entries_.size() && entries_[cut].generation == last) ++cut;
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(cut));
  floor_ = last;
}

}  // namespace quarn
