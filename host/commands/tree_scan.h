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
  // False when this name, or a folder's name above it, is not valid UTF-8: "name" then shows
  // each invalid sequence as U+FFFD and the entry cannot be opened by its path.
  bool utf8 = true;
  // For a folder that could not be listed: "cannot list {path}: {reason}".
  std::string note;
  // The folder's path is too long to open, so the tree stops here.
  bool cut = false;
};

inline constexpr std::size_t kDefaultTreeCap = 8000;

// Folder names that are neither listed nor entered (exact, case-sensitive).
// clang-format off
inline constexpr const char* kIgnoredDirs[] = {
    "node_modules", ".git", ".idea", ".vscode", "vendor", "dist", "build", "__pycache__",
    ".pytest_cache", ".mypy_cache", "target", "coverage", ".quarn-review", "twig-cache",
    ".venv", "venv", "env"};
// clang-format on

// Whether a folder of this name is left out of the tree and never entered: the names above and
// every other name starting with "." except ".quarn", where the viewer keeps its own files.
bool is_skipped_folder(const std::string& name);

// Lists the project beneath `root`, depth first from the most recently found folder, each
// folder's children in raw byte order, stopping at `cap` entries. Symbolic links inside the
// project are never listed or followed. A subfolder that cannot be listed keeps its entry with
// a note. Names that are not valid UTF-8 get distinct paths among their siblings (a " (2)" suffix
// when two convert to the same text). Throws CommandError "{root} is not a directory" or
// "cannot list {root}: {reason}".
std::vector<TreeEntry> read_tree(const std::string& root, std::size_t cap = kDefaultTreeCap);

}  // namespace quarn
