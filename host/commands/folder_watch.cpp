#include "commands/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "commands/command_error.h"
#include "commands/inotify_events.h"
#include "commands/os_error.h"
#include "commands/path_safety.h"
#include "commands/tree_scan.h"

namespace quarn {

namespace {

// Content changes, and names coming and going. Attribute changes are left out: a `touch` or a
// `chmod` does not change what the viewer shows. IN_CLOSE_WRITE gives a last event after a
// slow writer finishes, so the final text is read even when the first events came mid-write.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR | IN_EXCL_UNLINK;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string join_rel(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

bool is_beneath(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path[folder.size()] == '/' &&
                            path.compare(0, folder.size(), folder) == 0);
}

enum class Kind { Folder, File, Other };

Kind kind_of(int folder, const dirent& record) {
  unsigned char type = record.d_type;
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (::fstatat(folder, record.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
    type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
  }
  return type == DT_DIR ? Kind::Folder : type == DT_REG ? Kind::File : Kind::Other;
}

std::string watch_limit_text() {
  return "the system's limit on watched folders is reached (raise fs.inotify.max_user_watches)";
}

}  // namespace

FolderWatch::FolderWatch(const std::string& root) : root_(root) {
  check_root_text(root);
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw CommandError(root + " is not a directory");
  }
  const auto cannot_watch = [&](int error) {
    const bool limit = error == ENOSPC;
    return CommandError("cannot watch " + root + ": " +
                        (limit ? watch_limit_text() : os_error_text(error)));
  };
  // A project larger than the kernel lets one user watch would miss changes without a word.
  if (const int error = watch_all()) throw cannot_watch(error);
}

int FolderWatch::watch_all() {
  folders_.clear();
  root_wd_ = -1;
  inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_.valid()) return errno;
  UniqueFd listing(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return errno;
  if (const int error = add_watch(listing.get(), "")) return error;
  root_wd_ = folders_.begin()->first;
  FolderEvents events;
  watch_tree(std::move(listing), "", nullptr, events);
  return events.overflow ? ENOSPC : 0;
}

int FolderWatch::add_watch(int folder_fd, const std::string& rel) {
  // Through the descriptor, so the kernel watches exactly the folder that was opened, even if
  // its name has meanwhile been replaced by a link.
  const std::string fd_path = "/proc/self/fd/" + std::to_string(folder_fd);
  const int wd = ::inotify_add_watch(inotify_.get(), fd_path.c_str(), kWatchMask);
  if (wd < 0) return errno;
  // The same folder reached again (a bind mount of a folder above it) is watched already.
  if (folders_.count(wd) != 0) return EEXIST;
  folders_[wd] = rel;
  return 0;
}

UniqueFd FolderWatch::watch_folder(int parent, const std::string& name, const std::string& rel,
                                   FolderEvents& events) {
  UniqueFd child(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Gone again, replaced by a link, or unreadable: there is nothing to watch.
  if (!child.valid()) return child;
  const int error = add_watch(child.get(), rel);
  if (error == ENOSPC || error == ENOMEM) events.overflow = true;
  if (error != 0) child.reset();
  return child;
}

void FolderWatch::watch_tree(UniqueFd folder, const std::string& rel,
                             std::vector<std::string>* found, FolderEvents& events) {
  struct Pending {
    UniqueFd fd;
    std::string rel;
  };
  std::vector<Pending> pending;
  pending.push_back({std::move(folder), rel});
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    const int listing_fd = ::fcntl(next.fd.get(), F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<DIR, DirCloser> dir(listing_fd < 0 ? nullptr : ::fdopendir(listing_fd));
    if (!dir) {
      if (listing_fd >= 0) ::close(listing_fd);
      continue;
    }
    while (const dirent* record = ::readdir(dir.get())) {
      const std::string name = record->d_name;
      if (name == "." || name == "..") continue;
      const Kind kind = kind_of(next.fd.get(), *record);
      if (kind == Kind::Other || (kind == Kind::Folder && is_skipped_folder(name))) continue;
      const std::string child_rel = join_rel(next.rel, name);
      if (found) found->push_back(child_rel);
      if (kind != Kind::Folder) continue;
      // Watched before it is listed: whatever appears in it after the listing is an event.
      UniqueFd child = watch_folder(next.fd.get(), name, child_rel, events);
      if (child.valid()) pending.push_back({std::move(child), child_rel});
    }
  }
}

UniqueFd FolderWatch::open_folder(const std::string& rel) const {
  // Opened again each time: a descriptor kept open would keep the kernel from reporting the
  // root's own deletion.
  UniqueFd at(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (std::size_t start = 0; at.valid() && start < rel.size();) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    const std::string segment = rel.substr(start, slash - start);
    at = UniqueFd(
        ::openat(at.get(), segment.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    start = slash + 1;
  }
  return at;
}

void FolderWatch::forget_tree(const std::string& rel, std::vector<std::string>& found) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (!is_beneath(it->second, rel)) {
      ++it;
      continue;
    }
    if (it->second != rel) found.push_back(it->second);
    ::inotify_rm_watch(inotify_.get(), it->first);
    it = folders_.erase(it);
  }
}

FolderEvents FolderWatch::read_events() {
  FolderEvents events;
  drain_inotify_events(inotify_.get(),
                       [&](const inotify_event& event) { take_event(event, events); });
  if (lost_events_) {
    // Folders made while events were being dropped are not watched: watch everything afresh.
    // The overflow tells the caller to reread everything, so what the new watches find is not
    // listed.
    lost_events_ = false;
    const int error = watch_all();
    if (root_wd_ < 0) events.root_gone = true;
    if (error == ENOSPC) events.overflow = true;
  }
  return events;
}

void FolderWatch::take_event(const inotify_event& event, FolderEvents& events) {
  if (event.mask & IN_Q_OVERFLOW) {
    events.overflow = true;
    lost_events_ = true;
    return;
  }
  const auto folder = folders_.find(event.wd);
  if (event.mask & IN_IGNORED) {
    if (event.wd == root_wd_) events.root_gone = true;
    if (folder != folders_.end()) folders_.erase(folder);
    return;
  }
  // A folder no longer watched: its removal or move was handled when its parent named it.
  if (folder == folders_.end()) return;
  if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
    if (event.wd == root_wd_) events.root_gone = true;
    return;
  }
  if (event.len == 0) return;
  const std::string name(event.name);
  const bool is_folder = (event.mask & IN_ISDIR) != 0;
  if (is_folder && is_skipped_folder(name)) return;
  // Copied: watching or forgetting folders below may rehash the map.
  const std::string rel = join_rel(folder->second, name);
  events.paths.push_back(rel);
  if (!is_folder) return;
  // A deleted folder was empty, and the kernel drops its watch itself; a moved one keeps its
  // watches, whose paths are now wrong, inside the root or out of it.
  if (event.mask & IN_MOVED_FROM) forget_tree(rel, events.paths);
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
    // A new folder: watch it and report what it already holds.
    const UniqueFd parent = open_folder(folder->second);
    if (!parent.valid()) return;  // gone again: its removal follows in the queue
    UniqueFd child = watch_folder(parent.get(), name, rel, events);
    if (child.valid()) watch_tree(std::move(child), rel, &events.paths, events);
  }
}

}  // namespace quarn
