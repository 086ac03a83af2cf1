/*
 * Builds and inspects the repositories that the git tests run against, directly through libgit2.
 * Staging goes through the repository's index, commit turns that index into a tree and hands it to
 * commit_on with the ref's current commit as parent, and reset_index loads a commit's tree back.
 * Failures of the libgit2 calls checked by ok are reported as test failures, without ending the
 * test.
 */
#include "git_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/git_handles.h"

namespace quarn::test {

namespace fs = std::filesystem;

namespace {

// libgit2 reports errors as negative codes. ADD_FAILURE records the text and lets the caller go
// on, so later calls may fail as well.
void ok(int status) {
  if (status < 0) ADD_FAILURE() << git::last_error_text();
}

}  // namespace

// MKPATH creates missing folders, so `workdir` need not exist yet. The initial branch is set here
// so that the tests can rely on "main" whatever the machine's git settings say.
TestRepo::TestRepo(const std::string& workdir) : workdir_(workdir) {
  git::ensure_initialised();
  git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
  options.flags = GIT_REPOSITORY_INIT_MKPATH;
  options.initial_head = "main";
  ok(git_repository_init_ext(&repo_, workdir.c_str(), &options));
}

TestRepo::~TestRepo() { git_repository_free(repo_); }

void TestRepo::stage(std::initializer_list<std::string> paths) {
  git_index* index = nullptr;
  ok(git_repository_index(&index, repo_));
  for (const std::string& path : paths) {
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // present.
    if (fs::exists(fs::symlink_status(workdir_ + "/" + path))) {
      ok(git_index_add_bypath(index, path.c_str()));
    } else {
      ok(git_index_remove_bypath(index, path.c_str()));
    }
  }
  // Saves the index to disk, where code that opens the repository by its path can see it.
  ok(git_index_write(index));
  git_index_free(index);
}

git_oid TestRepo::commit(const std::string& message, const std::string& ref) {
  git_oid parent;
  // A short name becomes a full one, as "trunk" becomes "refs/heads/trunk".
  const std::string name = ref == "HEAD" ? "HEAD" : "refs/heads/" + ref;
  if (git_reference_name_to_id(&parent, repo_, name.c_str()) == 0) {
    return commit_on(message, ref, {parent});
  }
  // Reached when the ref has no commit yet, which makes this a root commit.
  return commit_on(message, ref, {});
}

// When the ref already exists, libgit2 requires the first of `parents` to be its current tip and
// refuses the commit otherwise.
git_oid TestRepo::commit_on(const std::string& message, const std::string& ref,
                            std::initializer_list<git_oid> parents) {
  git_index* index = nullptr;
  ok(git_repository_index(&index, repo_));
  git_oid tree_id;
  ok(git_index_write_tree(&tree_id, index));
  git_index_free(index);
  git_tree* tree = nullptr;
  ok(git_tree_lookup(&tree, repo_, &tree_id));
  std::vector<git_commit*> parent_commits;
  for (const git_oid& id : parents) {
    git_commit* parent = nullptr;
    ok(git_commit_lookup(&parent, repo_, &id));
    parent_commits.push_back(parent);
  }
  git_signature* who = nullptr;
  // The fixed time makes commit ids repeatable for the same tree, parents and message.
  ok(git_signature_new(&who, "Reviewer", "reviewer@example.org", 1700000000, 0));
  git_oid id;
  const std::string update = ref == "HEAD" ? "HEAD" : "refs/heads/" + ref;
  std::vector<const git_commit*> const_parents(parent_commits.begin(), parent_commits.end());
  ok(git_commit_create(&id, repo_, update.c_str(), who, who, nullptr, message.c_str(), tree,
                       const_parents.size(), const_parents.data()));
  for (git_commit* parent : parent_commits) git_commit_free(parent);
  git_signature_free(who);
  git_tree_free(tree);
  return id;
}

// Only the index changes. Files in the working tree stay as they are, so a caller who wants them
// back must rewrite them.
void TestRepo::reset_index(const git_oid& commit_id) {
  git_commit* commit = nullptr;
  ok(git_commit_lookup(&commit, repo_, &commit_id));
  git_tree* tree = nullptr;
  ok(git_commit_tree(&tree, commit));
  git_index* index = nullptr;
  ok(git_repository_index(&index, repo_));
  ok(git_index_read_tree(index, tree));
  ok(git_index_write(index));
  git_index_free(index);
  git_tree_free(tree);
  git_commit_free(commit);
}

void TestRepo::create_branch(const std::string& name, const git_oid& at) {
  git_commit* commit = nullptr;
  ok(git_commit_lookup(&commit, repo_, &at));
  git_reference* branch = nullptr;
  // The final 0 means no force: a name already in use is a failure.
  ok(git_branch_create(&branch, repo_, name.c_str(), commit, 0));
  git_reference_free(branch);
  git_commit_free(commit);
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(entry.path(), dir).string();
    if (!entry.is_regular_file()) {
      // Folders are recorded with a trailing slash and no bytes, so even a new empty folder
      // changes the snapshot.
      files[rel + "/"] = "";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[rel] = bytes.str();
  }
  return files;
}

std::string hex_of(const git_oid& id) { return git::hex(id); }

}  // namespace quarn::test
