#pragma once

#include <optional>
#include <string>

#include "commands/git_handles.h"

namespace quarn {

// A project folder's place in its git repository, found by libgit2 alone. Nothing here writes
// into the repository: no index refresh is written back, no lock file is taken.

struct ProjectRepository {
  git::Repository repo;
  // The project folder relative to the repository's working tree: "" when they are the same
  // folder, otherwise "sub/dir/" (with the final "/").
  std::string prefix;
};

// The repository that holds `root` (the folder itself or a folder above it), or nothing when
// there is none or it has no working tree. Throws CommandError: "no project root open" for an
// empty root, the operating system's text when the root is not a readable folder.
std::optional<ProjectRepository> open_project_repository(const std::string& root);

// What the working tree is compared with.
struct Comparison {
  std::string ref;     // the base as asked for ("HEAD" by default)
  std::string commit;  // the commit compared from, 40 hex digits; "" before the first commit
  git::Tree tree;      // that commit's tree; null before the first commit
};

// `base` resolved: HEAD itself, or the merge base of `base` and HEAD, as a pull request from
// HEAD into `base` would show it. Throws CommandError when `base` names nothing or shares no
// history with HEAD.
Comparison resolve_comparison(git_repository* repo, const std::string& base);

// The current branch's short name (nothing when HEAD is detached or the repository is empty)
// and HEAD's commit ("" before the first commit).
struct HeadState {
  std::optional<std::string> branch;
  std::string commit;
};
HeadState head_state(git_repository* repo);

// Every file that differs between the comparison's tree and the working tree (staged or not),
// untracked files included and ignored ones left out, beneath the project's prefix, with
// renames found.
git::Diff project_diff(const ProjectRepository& project, const Comparison& comparison);

// A repository path made relative to the project, or nothing when it lies outside it.
std::optional<std::string> project_relative(const ProjectRepository& project, const char* path);

}  // namespace quarn
