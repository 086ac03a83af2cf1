#include "commands/tree_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "commands/command_error.h"
#include "commands/os_error.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

enum class Kind { Folder, File, Other };

struct Child {
  std::string raw_name;
  unsigned char d_type;
};

struct Listing {
  std::vector<Child> children;
  int error = 0;  // errno when the folder could not be opened
};

// A folder still to be listed: where it is, its relative path, and its entry in the result
// (none for the root).
struct PendingFolder {
  std::string fs_path;
  std::string rel;
  bool utf8;
  std::optional<std::size_t> entry;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string join_fs(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The folder's children apart from "." and "..", in raw byte order.
Listing list_children(const std::string& folder) {
  Listing listing;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) {
    listing.error = errno;
    return listing;
  }
  while (const dirent* record = readdir(dir.get())) {
    if (std::strcmp(record->d_name, ".") == 0 || std::strcmp(record->d_name, "..") == 0) continue;
    listing.children.push_back({record->d_name, record->d_type});
  }
  // std::string compares through char_traits<char>, which orders bytes as unsigned values.
  std::sort(listing.children.begin(), listing.children.end(),
            [](const Child& a, const Child& b) { return a.raw_name < b.raw_name; });
  return listing;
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

// Each child's name as text, in the children's order. Valid names are kept as they are; a name
// that is not valid UTF-8 gets U+FFFD for each invalid sequence, and " (2)", " (3)"... when that
// text is already a sibling's, so that no two children share a path.
std::vector<std::string> sibling_names(const std::vector<Child>& children) {
  std::vector<std::string> names(children.size());
  std::set<std::string> taken;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!is_valid_utf8(children[i].raw_name)) continue;
    names[i] = children[i].raw_name;
    taken.insert(names[i]);
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!names[i].empty()) continue;
    const std::string shown = to_valid_utf8(children[i].raw_name);
    std::string name = shown;
    for (int n = 2; taken.count(name) != 0; ++n) name = shown + " (" + std::to_string(n) + ")";
    taken.insert(name);
    names[i] = std::move(name);
  }
  return names;
}

std::string cannot_list(const std::string& path, int error) {
  return "cannot list " + path + ": " + os_error_text(error);
}

}  // namespace

bool is_skipped_folder(const std::string& name) {
  for (const char* ignored : kIgnoredDirs) {
    if (name == ignored) return true;
  }
  return !name.empty() && name.front() == '.' && name != ".quarn";
}

std::vector<TreeEntry> read_tree(const std::string& root, std::size_t cap) {
  struct stat root_info {};
  if (stat(root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode)) {
    throw CommandError(root + " is not a directory");
  }

  std::vector<TreeEntry> result;
  std::vector<PendingFolder> pending{{root, "", true, std::nullopt}};
  while (!pending.empty()) {
    PendingFolder folder = std::move(pending.back());
    pending.pop_back();

    const Listing listing = list_children(folder.fs_path);
    if (listing.error != 0) {
      if (!folder.entry) throw CommandError(cannot_list(root, listing.error));
      TreeEntry& entry = result[*folder.entry];
      entry.note = cannot_list(folder.rel, listing.error);
      entry.cut = listing.error == ENAMETOOLONG;
      continue;
    }
    const std::vector<std::string> names = sibling_names(listing.children);

    for (std::size_t i = 0; i < listing.children.size(); ++i) {
      if (result.size() >= cap) return result;
      const Child& child = listing.children[i];
      const std::optional<Kind> kind = find_kind(folder.fs_path, child);
      if (!kind || *kind == Kind::Other) continue;  // unreadable, or a link, socket, pipe, device

      const std::string& name = names[i];
      if (*kind == Kind::Folder && is_skipped_folder(name)) continue;
      std::string rel = folder.rel.empty() ? name : folder.rel + "/" + name;
      const bool utf8 = folder.utf8 && is_valid_utf8(child.raw_name);
      if (*kind == Kind::Folder) {
        pending.push_back({join_fs(folder.fs_path, child.raw_name), rel, utf8, result.size()});
      }
      TreeEntry entry;
      entry.path = std::move(rel);
      entry.name = name;
      entry.dir = folder.rel;
      entry.is_file = *kind == Kind::File;
      entry.utf8 = utf8;
      result.push_back(std::move(entry));
    }
  }
  return result;
}

}  // namespace quarn
