#pragma once

#include <string>

namespace quarn {

// `git_status`: the project's changed files against `base` ("HEAD", or a branch, tag or commit
// compared from its merge base with HEAD), as JSON text:
//   {"repo":true,"head":{"branch","commit"},"base":{"ref","commit"},
//    "files":[{"path","status","oldPath"?,"added","removed","binary"?}],"refs":[names]}
// or {"repo":false} when the folder is in no repository. `status` is one of "added",
// "modified", "deleted", "renamed", "untracked"; paths are relative to `root`, in path order;
// `added` and `removed` count lines (null for a file over the viewing limit); `refs` names the
// local branches, then the tags, that may serve as bases. Throws
// CommandError.
std::string git_status_json(const std::string& root, const std::string& base);

}  // namespace quarn
