#include "commands/repository_watch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "commands/command_error.h"
#include "commands/git_project.h"
#include "commands/inotify_events.h"

namespace quarn {

namespace {

// Git replaces a file by renaming a finished lock file over it; a tool that writes in place
// closes it when done. Either way one event comes once the new content is whole.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string without_final_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool is_lock_file(const std::string& name) {
  static const std::string kSuffix = ".lock";
  return name.size() >= kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace

std::unique_ptr<RepositoryWatch> RepositoryWatch::open(const std::string& root) {
  std::optional<ProjectRepository> project;
  try {
    project = open_project_repository(root);
  } catch (const CommandError&) {
    return nullptr;
  }
  if (!project) return nullptr;
  git_repository* repo = project->repo.get();
  std::unique_ptr<RepositoryWatch> watch(
      new RepositoryWatch(without_final_slash(git_repository_path(repo)),
                          without_final_slash(git_repository_commondir(repo))));
  if (!watch->inotify_.valid() || watch->tops_.empty()) return nullptr;
  return watch;
}

RepositoryWatch::RepositoryWatch(std::string git_dir, std::string common_dir)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      git_dir_(std::move(git_dir)),
      common_dir_(std::move(common_dir)) {
  if (!inotify_.valid()) return;
  if (!watch_top(git_dir_)) return;
  if (common_dir_ != git_dir_ && !watch_top(common_dir_)) {
    tops_.clear();
    return;
  }
  watch_refs(common_dir_ + "/refs");
}

bool RepositoryWatch::watch_top(const std::string& dir) {
  const int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kWatchMask);
  if (wd < 0) return false;
  tops_[wd] = dir;
  return true;
}

// Watches `dir` and every folder beneath it; links are never followed.
void RepositoryWatch::watch_refs(const std::string& dir) {
  namespace fs = std::filesystem;
  const auto add = [&](const std::string& path) {
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kWatchMask);
    if (wd >= 0) refs_[wd] = path;
  };
  add(dir);
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) add(it->path().string());
  }
}

bool RepositoryWatch::read_changed() {
  bool changed = false;
  drain_inotify_events(inotify_.get(), [&](const inotify_event& event) {
    if (take_event(event)) changed = true;
  });
  return changed;
}

bool RepositoryWatch::take_event(const inotify_event& event) {
  // Events were dropped: whatever they said, assume the state changed.
  if (event.mask & IN_Q_OVERFLOW) return true;
  if (event.mask & IN_IGNORED) {
    tops_.erase(event.wd);
    refs_.erase(event.wd);
    return false;
  }
  // The git folder itself went away or moved: the repository as the viewer knew it is gone.
  if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return tops_.count(event.wd) != 0;
  if (event.len == 0) return false;
  const std::string name(event.name);
  const bool is_folder = (event.mask & IN_ISDIR) != 0;
  if (const auto top = tops_.find(event.wd); top != tops_.end()) {
    const std::string& dir = top->second;
    if (is_folder) {
      if (name != "refs" || dir != common_dir_) return false;
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) watch_refs(dir + "/refs");
      return true;
    }
    // In a linked working tree, the common folder's HEAD and index are another tree's.
    if (dir == git_dir_ && (name == "HEAD" || name == "index")) return true;
    return dir == common_dir_ && name == "packed-refs";
  }
  const auto folder = refs_.find(event.wd);
  if (folder == refs_.end()) return false;
  if (!is_folder) return !is_lock_file(name);
  // A new folder of refs (`git branch feature/x`): watched at once, and itself a change, in
  // case the ref in it was written before the watch was in place. Copied: watching rehashes.
  const std::string path = folder->second + "/" + name;
  if (event.mask & (IN_CREATE | IN_MOVED_TO)) watch_refs(path);
  return true;
}

}  // namespace quarn
