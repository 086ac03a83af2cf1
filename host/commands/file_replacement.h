#pragma once

#include <sys/types.h>

#include <string>

#include "commands/path_safety.h"
#include "commands/unique_fd.h"

namespace quarn {

// A new version of one file beneath the root, written beside it under a temporary name
// (".{name}.{12 hex digits}.tmp") and put in place by `commit`, so that a failure at any point
// leaves the old file (or no file) in place, never a truncated one. The temporary is removed
// unless committed. Creating one also removes the viewer's own temporaries in that folder that
// are more than an hour old (left by a write that was killed mid-way).
class FileReplacement {
 public:
  // Resolves `rel` for writing and creates the temporary. Throws CommandError: the path
  // refusals, "{rel} is not a regular file" when something other than a file is in the way, or
  // the operating system's error text.
  FileReplacement(const std::string& root, const std::string& rel);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Writes the whole text to the temporary and flushes it to the disk.
  void write(const std::string& contents);
  // Renames the temporary over the target.
  void commit();

 private:
  BeneathPath target_;
  std::string temp_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Writes all of `data` to `fd`, retrying short writes. Throws the operating system's error text.
void write_all(int fd, const std::string& data);

// Throws "{rel} is not a regular file".
[[noreturn]] void throw_not_regular(const std::string& rel);

}  // namespace quarn
