#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarn {

// The project file commands. Each throws CommandError with the exact user-facing text.
// They are GTK-free and may run on any thread; the dispatcher decides where.

// Whole file as UTF-8 text (at most 4194304 bytes).
std::string read_file(const std::string& root, const std::string& rel_path);

// Writes a plan (".md") file beneath the root, creating folders as needed.
void write_file(const std::string& root, const std::string& rel_path, const std::string& contents);

struct BundleWriteResult {
  int written = 0;
  std::string mode = "file";
  std::string dir;  // root + "/.quarn-review"
};

// Writes each (relative path, text) pair in order; stops at the first failing member.
BundleWriteResult write_bundle(const std::string& root,
                               const std::vector<std::pair<std::string, std::string>>& files);

// Renames .quarn/review/review.json beneath the root to
// .quarn/review/review.unreadable-{stamp}.json, never replacing a file already there, and
// answers the new relative path. `stamp` is made of ASCII letters, digits, "-" and "." only.
// The viewer calls this before an export would replace a review.json it could not read.
std::string set_aside_review(const std::string& root, const std::string& stamp);

// Appends `line` plus "\n" to .quarn/review/live.jsonl beneath the root.
void append_live(const std::string& root, const std::string& line);

}  // namespace quarn
