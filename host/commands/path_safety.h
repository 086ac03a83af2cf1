#pragma once

#include <string>

#include "commands/unique_fd.h"

namespace quarn {

// Invariant: every file that the project file commands open, create or replace lies beneath the
// project root once all symbolic links are resolved. A path is first checked as text
// (`safe_join`), then resolved one folder at a time from a descriptor of the root, following
// only links whose targets stay beneath it. A path that would leave the root is refused with
// "unsafe path component in {rel}" before anything is touched.

// Textual check and join: refuses absolute paths and ".." segments with
// "unsafe path component in {rel}"; otherwise root + "/" (unless root is empty or ends in "/")
// + rel unchanged. Throws CommandError.
std::string safe_join(const std::string& root, const std::string& rel);

// Where a confined path lands: the folder that holds it and its name there. The name is never a
// symbolic link (links beneath the root have been followed); it may not exist yet. An empty
// name means the path names the folder itself (for example "docs/" or ".").
struct BeneathPath {
  UniqueFd dir;  // O_PATH descriptor of the holding folder
  std::string name;
};

// Applies `safe_join`'s check to `rel`, then resolves it beneath `root`. With
// `create_folders`, missing folders on the way are created (0777 less the umask) beneath the
// root. Throws CommandError: the unsafe-path message when the path leaves the root, the
// operating system's error text otherwise.
BeneathPath resolve_beneath(const std::string& root, const std::string& rel, bool create_folders);

// How `resolve_beneath` resolves: the kernel's openat2(RESOLVE_BENEATH) where it has it, or
// always the portable walk of openat(O_NOFOLLOW) calls. Both give the same answers; tests run
// the walk on kernels that have openat2 too.
enum class BeneathResolution { kKernelWhereAvailable, kWalkOnly };
void set_beneath_resolution(BeneathResolution resolution);

}  // namespace quarn
