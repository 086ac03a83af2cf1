#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "commands/unique_fd.h"

struct inotify_event;

namespace quarn {

// The kernel's change notifications (inotify) for the git repository that holds a project: the
// files that say what is checked out and staged (`HEAD`, `index`, `packed-refs`) and every folder
// of `refs/`. Objects, logs and everything else in the git folder are left out: an object
// written alone changes nothing the viewer shows. Lock files (`index.lock`,
// `refs/heads/main.lock`) are not changes: git renames them over the file they stand for when it
// is done, and that rename is.
//
// Only reads: nothing is ever written into the repository.
//
// Built on any thread; afterwards used by one thread at a time.
class RepositoryWatch {
 public:
  // The watch over the repository holding `root` (the folder itself or one above it, through a
  // `.git` folder or a `.git` file naming one elsewhere), or null when there is none, or its
  // folders cannot be watched (the project's own watch still works).
  static std::unique_ptr<RepositoryWatch> open(const std::string& root);
  RepositoryWatch(const RepositoryWatch&) = delete;
  RepositoryWatch& operator=(const RepositoryWatch&) = delete;

  // Readable when the kernel has queued events.
  int fd() const { return inotify_.get(); }
  // Whether the repository's state changed since the last call; never blocks.
  bool read_changed();

 private:
  // The repository's own folder (HEAD, index) and the one its refs live in; the same folder
  // unless the working tree is a linked one.
  RepositoryWatch(std::string git_dir, std::string common_dir);

  bool watch_top(const std::string& dir);
  void watch_refs(const std::string& dir);
  bool take_event(const inotify_event& event);

  UniqueFd inotify_;
  std::string git_dir_;
  std::string common_dir_;
  // Watch descriptors of the top folders, and of each folder of `refs/` by its path.
  std::unordered_map<int, std::string> tops_;
  std::unordered_map<int, std::string> refs_;
};

}  // namespace quarn
