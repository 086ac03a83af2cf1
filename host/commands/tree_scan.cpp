#include "commands/tree_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "commands/command_error.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

enum class Kind { Folder, File, Other };

struct Child {
  std::string raw_name;
  unsigned char d_type;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string join_fs(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The folder's children apart from "." and "..", or nothing when it cannot be listed.
std::vector<Child> list_children(const std::string& folder) {
  std::vector<Child> children;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return children;  // unreadable or vanished: skipped silently
  while (const dirent* record = readdir(dir.get())) {
    if (std::strcmp(record->d_name, ".") == 0 || std::strcmp(record->d_name, "..") == 0) continue;
    children.push_back({record->d_name, record->d_type});
  }
  return children;
}

// The child's kind without following symbolic links; nothing when it cannot be found.
std::optional<Kind> find_kind(const std::string& folder, const Child& child) {
  unsigned char type = child.d_type;
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (lstat(join_fs(folder, child.raw_name).c_str(), &info) != 0) return std::nullopt;
    type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
  }
  return type == DT_DIR ? Kind::Folder : type == DT_REG ? Kind::File : Kind::Other;
}

bool is_skipped_folder(const std::string& name) {
  for (const char* ignored : kIgnoredDirs) {
    if (name == ignored) return true;
  }
  return name.front() == '.' && name != ".quarn";
}

}  // namespace

std::vector<TreeEntry> read_tree(const std::string& root, std::size_t cap) {
  struct stat root_info {};
  if (stat(root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode)) {
    throw CommandError(root + " is not a directory");
  }

  std::vector<TreeEntry> result;
  std::vector<std::pair<std::string, std::string>> pending{{root, ""}};
  while (!pending.empty()) {
    auto [folder, folder_rel] = std::move(pending.back());
    pending.pop_back();

    std::vector<Child> children = list_children(folder);
    // std::string compares through char_traits<char>, which orders bytes as unsigned values.
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return a.raw_name < b.raw_name; });

    for (const Child& child : children) {
      if (result.size() >= cap) return result;
      const std::optional<Kind> kind = find_kind(folder, child);
      if (!kind || *kind == Kind::Other) continue;  // unreadable, or a link, socket, pipe, device

      std::string name = to_valid_utf8(child.raw_name);
      if (*kind == Kind::Folder && is_skipped_folder(name)) continue;
      std::string rel = folder_rel.empty() ? name : folder_rel + "/" + name;
      if (*kind == Kind::Folder) {
        pending.emplace_back(join_fs(folder, child.raw_name), rel);
      }
      result.push_back({std::move(rel), std::move(name), folder_rel, *kind == Kind::File});
    }
  }
  return result;
}

}  // namespace quarn
