#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quarn {

// One file or folder of a project, as the page's file tree receives it.
struct TreeEntry {
  std::string path;  // relative to the root, "/"-separated
  std::string name;  // last segment
  std::string dir;   // parent's relative path, "" at the root
  bool is_file = false;
};

inline constexpr std::size_t kDefaultTreeCap = 8000;

// Folder names that are neither listed nor entered (exact, case-sensitive).
// clang-format off
inline constexpr const char* kIgnoredDirs[] = {
    "node_modules", ".git", ".idea", ".vscode", "vendor", "dist", "build", "__pycache__",
    ".pytest_cache", ".mypy_cache", "target", "coverage", ".quarn-review", "twig-cache",
    ".venv", "venv", "env"};
// clang-format on

// Lists the project beneath `root`, depth first from the most recently found folder, each
// folder's children in raw byte order, stopping at `cap` entries. Symbolic links inside the
// project are never listed or followed. Throws CommandError "{root} is not a directory".
std::vector<TreeEntry> read_tree(const std::string& root, std::size_t cap = kDefaultTreeCap);

}  // namespace quarn
