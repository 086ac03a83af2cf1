#pragma once

#include <string>

#include "commands/unique_fd.h"

namespace quarn {

// Invariant: every file that the project file commands open, create or replace lies beneath the
// project root once all symbolic links are resolved. A path is first checked as text
// (`safe_join`), then resolved one folder at a time from a descriptor of the root, following
// only links whose targets stay beneath it. A path that would leave the root is refused with
// "unsafe path component in {rel}" before anything is touched.

// Textual check and join: refuses absolute paths, ".." segments and NUL bytes (the system calls
// would stop at a NUL and see a different path) with "unsafe path component in {rel}"; otherwise
// root + "/" (unless root is empty or ends in "/")
// + rel unchanged. Throws CommandError.
std::string safe_join(const std::string& root, const std::string& rel);

// Where a confined path lands: the folder that holds it and its name there. The name is never a
// symbolic link (links beneath the root have been followed); it may not exist yet. An empty
// name means the path names the folder itself (for example "docs/" or ".").
struct BeneathPath {
  UniqueFd dir;  // O_PATH descriptor of the holding folder
  std::string name;
};

// What a resolved path is for. Reads follow links that stay beneath the root. Writes create
// missing folders (0777 less the umask), refuse any other character below U+0020 (the viewer
// never creates such names) and refuse a link at any component beneath the root with
// "{rel} is a link; the viewer does not write through links".
enum class PathUse { kRead, kWrite };

// Applies `safe_join`'s check to `rel` (and the NUL check to `root`), then resolves it beneath
// `root`. Throws CommandError: the unsafe-path message when the path leaves the root, the link
// message above, the operating system's error text otherwise.
BeneathPath resolve_beneath(const std::string& root, const std::string& rel, PathUse use);

// Refuses a root path holding a NUL byte with "unsafe path component in {root}".
void check_root_text(const std::string& root);

// How `resolve_beneath` resolves: the kernel's openat2(RESOLVE_BENEATH) where it has it, or
// always the portable walk of openat(O_NOFOLLOW) calls. Both give the same answers; tests run
// the walk on kernels that have openat2 too.
enum class BeneathResolution { kKernelWhereAvailable, kWalkOnly };
void set_beneath_resolution(BeneathResolution resolution);

}  // namespace quarn
