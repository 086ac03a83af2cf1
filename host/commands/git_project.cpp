/*
 * Finds the git repository around a project folder, settles which commit the working tree is
 * compared with, and diffs the two. open_project_repository comes first, since it starts libgit2
 * and yields the repository and prefix that project_diff needs together with the result of
 * resolve_comparison. Diff paths are relative to the repository, so project_relative strips the
 * prefix and drops what lies outside. Having no repository or no commit yet is an ordinary result
 * here, not an error.
 */
#include "commands/git_project.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "commands/command_error.h"
#include "commands/os_error.h"
#include "commands/path_safety.h"

namespace quarn {

namespace {

std::string real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) throw_os_error(errno);
  std::string text(resolved);
  ::free(resolved);
  return text;
}

void require_folder(const std::string& root) {
  if (root.empty()) throw CommandError("no project root open");
  check_root_text(root);
  struct stat info;
  if (::stat(root.c_str(), &info) != 0) throw_os_error(errno);
  // stat succeeded, so errno holds nothing useful and the code is given by hand.
  if (!S_ISDIR(info.st_mode)) throw_os_error(ENOTDIR);
}

// The project folder relative to the working tree, "" or ending in "/".
std::string prefix_of(const std::string& root, const char* workdir) {
  // Both sides go through realpath so that links and the final slash of libgit2's workdir cannot
  // spoil the text comparison. With tree "/w/repo" (7 characters) and project "/w/repo/docs",
  // substr(8) gives "docs" and the result is "docs/".
  std::string project = real_path(root);
  std::string tree = real_path(workdir);
  if (project == tree) return "";
  // "/" already ends in the separator: skipping size + 1 characters would turn "/srv" into "rv/".
  if (tree == "/") return project.substr(1) + "/";
  return project.substr(tree.size() + 1) + "/";
}

git::Commit peel_to_commit(git_repository* repo, const std::string& revision) {
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo, revision.c_str()) < 0) {
    throw CommandError("base " + revision + " is not a branch, tag or commit");
  }
  // Owned before peeling, so a failed peel still frees it.
  git::Object object(raw);
  git_object* peeled = nullptr;
  // Peeling follows an annotated tag to its commit; a revision that names a tree or blob fails
  // here.
  if (git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT) < 0) {
    throw CommandError("base " + revision + " is not a branch, tag or commit");
  }
  return git::Commit(reinterpret_cast<git_commit*>(peeled));
}

// HEAD's commit, or null before the first commit.
git::Commit head_commit(git_repository* repo) {
  if (git_repository_head_unborn(repo) == 1) return nullptr;
  return peel_to_commit(repo, "HEAD");
}

Comparison comparison_from(git_repository* repo, const std::string& ref, const git_oid* id) {
  Comparison comparison;
  comparison.ref = ref;
  // Without a commit the tree stays null, which the diff treats as an empty tree, so every file
  // counts as new.
  if (id == nullptr) return comparison;
  comparison.commit = git::hex(*id);
  git_commit* commit = nullptr;
  git::check(git_commit_lookup(&commit, repo, id));
  git::Commit owned(commit);
  git_tree* tree = nullptr;
  git::check(git_commit_tree(&tree, owned.get()));
  comparison.tree.reset(tree);
  return comparison;
}

}  // namespace

std::optional<ProjectRepository> open_project_repository(const std::string& root) {
  git::ensure_initialised();
  // Checked before the search, so that a bad root is reported as such and not as a folder without
  // a repository.
  require_folder(root);
  git_repository* raw = nullptr;
  const int status = git_repository_open_ext(&raw, root.c_str(), 0, nullptr);
  if (status == GIT_ENOTFOUND) return std::nullopt;
  git::check(status);
  git::Repository repo(raw);
  // A bare repository has no working tree to compare.
  const char* workdir = git_repository_workdir(repo.get());
  if (workdir == nullptr) return std::nullopt;
  std::string prefix = prefix_of(root, workdir);
  return ProjectRepository{std::move(repo), std::move(prefix)};
}

Comparison resolve_comparison(git_repository* repo, const std::string& base) {
  git::Commit head = head_commit(repo);
  if (base == "HEAD")
    return comparison_from(repo, base, head ? git_commit_id(head.get()) : nullptr);
  git::Commit target = peel_to_commit(repo, base);
  // Before the first commit there is no history to share: compare with the base itself.
  if (!head) return comparison_from(repo, base, git_commit_id(target.get()));
  // If HEAD forked from `base` at commit A and `base` has since moved on to C, the comparison
  // starts at A, so the work between A and C does not show up as changes.
  git_oid merge_base;
  const int status =
      git_merge_base(&merge_base, repo, git_commit_id(target.get()), git_commit_id(head.get()));
  if (status == GIT_ENOTFOUND) throw CommandError("base " + base + " shares no history with HEAD");
  git::check(status);
  return comparison_from(repo, base, &merge_base);
}

HeadState head_state(git_repository* repo) {
  HeadState state;
  git_reference* raw = nullptr;
  const int status = git_repository_head(&raw, repo);
  if (status == GIT_EUNBORNBRANCH || status == GIT_ENOTFOUND) {
    // Before the first commit HEAD names the branch to be born.
    git_reference* symbolic = nullptr;
    if (git_reference_lookup(&symbolic, repo, "HEAD") == 0) {
      git::Reference head(symbolic);
      const char* target = git_reference_symbolic_target(head.get());
      const std::string prefix = "refs/heads/";
      // rfind from position 0 tests for a leading match: "refs/heads/feature/x" becomes
      // "feature/x".
      if (target != nullptr && std::string(target).rfind(prefix, 0) == 0) {
        state.branch = std::string(target).substr(prefix.size());
      }
    }
    return state;
  }
  git::check(status);
  git::Reference head(raw);
  // A detached HEAD is no branch, so only the commit is filled in.
  if (git_reference_is_branch(head.get())) state.branch = git_reference_shorthand(head.get());
  if (const git_oid* id = git_reference_target(head.get())) state.commit = git::hex(*id);
  return state;
}

git::Diff project_diff(const ProjectRepository& project, const Comparison& comparison) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // Recursing lists each untracked file instead of one entry for its folder, and showing content
  // gives those files line-by-line patches.
  options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
                  GIT_DIFF_SHOW_UNTRACKED_CONTENT | GIT_DIFF_INCLUDE_TYPECHANGE;
  // The prefix narrows the walk of the working tree; a prefix that holds pattern characters
  // would be read as a pattern, so such a project is walked whole and filtered below.
  std::string prefix = project.prefix;
  // libgit2 wants a mutable char*, hence the local copy of the prefix, which must outlive the diff
  // call below.
  char* patterns[] = {prefix.data()};
  if (!prefix.empty() && prefix.find_first_of("*?[]\\") == std::string::npos) {
    options.pathspec = {patterns, 1};
  }
  git_diff* raw = nullptr;
  git::check(git_diff_tree_to_workdir_with_index(&raw, project.repo.get(), comparison.tree.get(),
                                                 &options));
  git::Diff diff(raw);
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  // Rewrites the diff in place, joining a deletion and a similar addition into one rename;
  // untracked files are not considered as rename targets with this flag alone.
  find.flags = GIT_DIFF_FIND_RENAMES;
  git::check(git_diff_find_similar(diff.get(), &find));
  return diff;
}

std::optional<std::string> project_relative(const ProjectRepository& project, const char* path) {
  std::string text(path);
  // The prefix's final "/" keeps "docs-old/a.md" out of project "docs/"; an empty prefix accepts
  // every path unchanged.
  if (text.compare(0, project.prefix.size(), project.prefix) != 0) return std::nullopt;
  return text.substr(project.prefix.size());
}

}  // namespace quarn
