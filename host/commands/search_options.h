#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

inline constexpr std::size_t kDefaultSearchCap = 2000;

// One project-wide text search as the page asks for it.
struct SearchOptions {
  std::string root;
  std::string query;
  bool regex = false;                  // otherwise the query is literal text
  std::optional<bool> case_sensitive;  // nothing: case matters only when the query has a capital
  bool whole_word = false;
  std::vector<std::string> include;             // globs; when any is given, only matching files
  std::vector<std::string> exclude;             // globs of files and folders left out
  std::size_t max_results = kDefaultSearchCap;  // matching lines kept; the rest are only counted
};

// The ripgrep command line for `options`, run in the root with `ignore_rules()` on its standard
// input: JSON output, no configuration file, links never followed, hidden files searched but the
// folders the tree leaves out skipped, .gitignore honoured inside the root only (never the
// parent folders' or the user's global one), files over 4 MiB and binary files skipped. Every
// value the page sent sits behind an option that takes it as its argument, and the query comes
// through -e, so none can be read as an option of its own.
std::vector<std::string> rg_arguments(const std::string& rg_path, const SearchOptions& options);

// The folders the tree leaves out, as gitignore rules: the fixed names and every hidden folder
// except ".quarn", at any depth.
std::string ignore_rules();

}  // namespace quarn
