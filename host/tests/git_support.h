#pragma once

#include <git2.h>

#include <initializer_list>
#include <map>
#include <string>

namespace quarn::test {

// A real repository made with libgit2 in a folder of the test's: files are written with the
// file-system helpers, then staged and committed here.
class TestRepo {
 public:
  explicit TestRepo(const std::string& workdir);
  ~TestRepo();
  TestRepo(const TestRepo&) = delete;
  TestRepo& operator=(const TestRepo&) = delete;

  // Stages the working tree's version of each path (a missing file is staged as removed).
  void stage(std::initializer_list<std::string> paths);
  // Commits the index; `ref` "HEAD" moves the current branch, another name moves that ref
  // without touching HEAD. Parents default to the ref's current commit.
  git_oid commit(const std::string& message, const std::string& ref = "HEAD");
  git_oid commit_on(const std::string& message, const std::string& ref,
                    std::initializer_list<git_oid> parents);
  // Makes the index hold the tree of `commit` again.
  void reset_index(const git_oid& commit);
  void create_branch(const std::string& name, const git_oid& at);

  git_repository* get() const { return repo_; }

 private:
  std::string workdir_;
  git_repository* repo_ = nullptr;
};

// Every file beneath `dir` by relative path, with its bytes: to show that nothing was written.
std::map<std::string, std::string> snapshot(const std::string& dir);

std::string hex_of(const git_oid& id);

}  // namespace quarn::test
