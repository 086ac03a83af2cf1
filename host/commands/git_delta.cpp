/*
 * Measures a libgit2 delta and names its kind in the viewer's words. Both answers come without
 * building a patch, so callers can turn away a change before its contents are loaded.
 */
#include "commands/git_delta.h"

#include <algorithm>

namespace quarn {

namespace {

std::uint64_t stored_size(git_repository* repo, const git_diff_file& file) {
  // A zero id names no stored object, so the size in the delta is all there is.
  if (git_oid_is_zero(&file.id)) return file.size;
  git_odb* raw = nullptr;
  if (git_repository_odb(&raw, repo) < 0) return file.size;
  git::Odb odb(raw);
  size_t size = 0;
  git_object_t type;
  // An unreadable header is no error here; the delta's own size stands in.
  if (git_odb_read_header(&size, &type, odb.get(), &file.id) < 0) return file.size;
  return std::max<std::uint64_t>(size, file.size);
}

}  // namespace

std::uint64_t larger_side(git_repository* repo, const git_diff_delta& delta) {
  // The working tree's side carries its measured size; a stored side may not until read.
  return std::max(stored_size(repo, delta.old_file), stored_size(repo, delta.new_file));
}

std::optional<std::string> delta_status(git_delta_t status) {
  switch (status) {
    case GIT_DELTA_ADDED:
    // A copy is a new file to the page, so it counts as added.
    case GIT_DELTA_COPIED:
      return "added";
    case GIT_DELTA_MODIFIED:
    case GIT_DELTA_TYPECHANGE:
    case GIT_DELTA_CONFLICTED:
    case GIT_DELTA_UNREADABLE:
      return "modified";
    case GIT_DELTA_DELETED:
      return "deleted";
    case GIT_DELTA_RENAMED:
      return "renamed";
    case GIT_DELTA_UNTRACKED:
      return "untracked";
    case GIT_DELTA_UNMODIFIED:
    case GIT_DELTA_IGNORED:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quarn
