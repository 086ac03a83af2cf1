#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "commands/unique_fd.h"

struct inotify_event;

namespace quarn {

// What one read of the kernel's queue said.
struct FolderEvents {
  // Relative to the root, "/"-separated, in the order seen; repeats possible.
  std::vector<std::string> paths;
  // The kernel dropped events, or a folder could not be watched: changes went unseen.
  bool overflow = false;
  // The root itself was deleted or moved: nothing more comes from this watch.
  bool root_gone = false;
};

// The kernel's change notifications (inotify) for one project root, over the folders the tree
// scan enters: left-out folders are not watched, symbolic links are never followed (a folder is
// opened one name at a time from the root, and watched through that descriptor).
// Folders that appear are watched as they appear, and whatever they already hold is reported,
// so a file written into a new folder before its watch existed is not missed.
//
// Built on any thread; afterwards used by one thread at a time.
class FolderWatch {
 public:
  // Watches `root` and every folder beneath it. Throws CommandError "{root} is not a directory",
  // or "cannot watch {root}: {reason}".
  explicit FolderWatch(const std::string& root);
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Readable when the kernel has queued events.
  int fd() const { return inotify_.get(); }
  // Everything queued so far; never blocks.
  FolderEvents read_events();
  // How many folders are watched; for tests.
  std::size_t folder_count() const { return folders_.size(); }

 private:
  // Starts over with a new notification queue, watching the root and every folder beneath it;
  // gives 0, or the errno that kept a folder from being watched (ENOSPC for the limit).
  int watch_all();
  // 0 when the open folder is newly watched as `rel`, EEXIST when it already was, else errno.
  int add_watch(int folder_fd, const std::string& rel);
  // Opens the child folder `name` of `parent` (never through a link) and watches it; gives the
  // descriptor, or an invalid one when there is nothing new to watch. Running out of watches
  // marks `events` as overflowed.
  UniqueFd watch_folder(int parent, const std::string& name, const std::string& rel,
                        FolderEvents& events);
  // Lists the watched folder `folder` (open as `rel`) and watches every folder beneath it; the
  // paths of what they hold go to `found` when given.
  void watch_tree(UniqueFd folder, const std::string& rel, std::vector<std::string>* found,
                  FolderEvents& events);
  // Stops watching `rel` and the folders beneath it; the latter's paths go to `found`.
  void forget_tree(const std::string& rel, std::vector<std::string>& found);
  // The folder `rel` as an O_PATH descriptor, opened from the root one name at a time so that
  // no link is followed; invalid when it is gone.
  UniqueFd open_folder(const std::string& rel) const;
  void take_event(const ::inotify_event& event, FolderEvents& events);

  std::string root_;
  UniqueFd inotify_;
  int root_wd_ = -1;
  // The kernel said it dropped events: the watches are renewed after this read.
  bool lost_events_ = false;
  // Watch descriptor → the folder's path relative to the root ("" for the root).
  std::unordered_map<int, std::string> folders_;
};

}  // namespace quarn
