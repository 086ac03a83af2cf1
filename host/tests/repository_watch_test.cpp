#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/change_watch.h"
#include "fs_support.h"
#include "process_support.h"
#include "watch_support.h"

namespace {

using quarn::ChangeWatch;
using quarn::test::Json;
using quarn::test::make_dirs;
using quarn::test::Paths;
using quarn::test::run_program;
using quarn::test::TempDir;
using quarn::test::Watched;
using quarn::test::write_at;
using quarn::test::write_text;

// Runs the `git` program in `dir`, as an agent beside the viewer would; fails the test when it
// fails.
void git(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> argv = {
      "git", "-C", dir, "-c", "user.name=Agent", "-c", "user.email=agent@example.com"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = run_program(argv, {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"});
  ASSERT_EQ(run.status, 0) << args.front() << ": " << run.err;
}

// Answers until one says the repository changed, gathering the paths of all of them; an answer
// that never comes fails the test (the watch's own bound).
struct Seen {
  bool repository = false;
  Paths paths;
};
Seen until_repository(Watched& watched, const std::function<void()>& act) {
  Seen seen;
  Json answer = watched.next(act);
  while (answer.is_object()) {
    EXPECT_EQ(answer["overflow"], false) << answer.dump();
    for (const auto& path : answer["paths"]) seen.paths.insert(path.get<std::string>());
    if (answer.value("repository", false)) {
      seen.repository = true;
      break;
    }
    answer = watched.next();
  }
  return seen;
}

bool names_git_folder(const Paths& paths) {
  for (const auto& path : paths) {
    if (path == ".git" || path.rfind(".git/", 0) == 0) return true;
  }
  return false;
}

// Where the project lies in its repository, and where the repository keeps its git folder.
struct Layout {
  const char* name;
  // Makes the repository; gives the project root and the git folder.
  std::function<std::pair<std::string, std::string>(const TempDir&, const TempDir&)> make;
};

const Layout kLayouts[] = {
    {"the project is the working tree",
     [](const TempDir& tree, const TempDir&) {
       git(tree.path(), {"init", "-q", "-b", "main"});
       return std::pair{tree.path(), tree / ".git"};
     }},
    {"the project is a folder inside the working tree",
     [](const TempDir& tree, const TempDir&) {
       git(tree.path(), {"init", "-q", "-b", "main"});
       return std::pair{tree / "app", tree / ".git"};
     }},
    {"the .git file names a git folder elsewhere",
     [](const TempDir& tree, const TempDir& elsewhere) {
       git(tree.path(), {"init", "-q", "-b", "main", "--separate-git-dir", elsewhere / "repo"});
       return std::pair{tree.path(), elsewhere / "repo"};
     }},
};

// A commit, a checkout of another branch, a stage and a reset made by another process each
// answer the waiting call with the repository flag, wherever the git folder is.
TEST(RepositoryWatch, CommitsCheckoutsStagesAndResetsAreReported) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    TempDir tree, elsewhere;
    const auto [root, git_dir] = layout.make(tree, elsewhere);
    make_dirs(tree / "app");
    write_at(tree, "app/main.py", "v1\n");
    git(tree.path(), {"add", "-A"});
    git(tree.path(), {"commit", "-q", "-m", "first"});
    git(tree.path(), {"branch", "feature"});
    ChangeWatch watch;
    Watched watched(watch, root);

    // The file's own change comes first, without the flag.
    const Json edited = watched.next([&] { write_at(tree, "app/main.py", "v2\n"); });
    EXPECT_EQ(edited.value("repository", false), false);
    const struct {
      const char* name;
      std::vector<std::string> args;
    } steps[] = {
        {"a stage", {"add", "app/main.py"}},
        {"a commit", {"commit", "-q", "-m", "second"}},
        {"a checkout of another branch", {"checkout", "-q", "feature"}},
        {"a reset", {"reset", "-q", "--hard", "main"}},
        {"a branch made in a new folder of refs", {"branch", "topic/x"}},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      const Seen seen = until_repository(watched, [&] { git(tree.path(), step.args); });
      EXPECT_TRUE(seen.repository);
      EXPECT_FALSE(names_git_folder(seen.paths)) << "the git folder is never a project path";
    }
  }
}

// What git writes besides its state (objects, logs, lock files left behind) answers nothing: a
// project file written after them comes alone, without the flag.
TEST(RepositoryWatch, ObjectsLogsAndLockFilesAloneAnswerNothing) {
  TempDir tree;
  git(tree.path(), {"init", "-q", "-b", "main"});
  write_at(tree, "a.py");
  git(tree.path(), {"add", "-A"});
  git(tree.path(), {"commit", "-q", "-m", "first"});
  ChangeWatch watch;
  Watched watched(watch, tree);

  const Json answer = watched.next([&] {
    write_at(tree, ".git/objects/ab/cdef0123", "blob");
    write_at(tree, ".git/logs/HEAD", "log");
    write_at(tree, ".git/ORIG_HEAD", "0000");
    write_text(tree / ".git/index.lock", "half");
    std::remove((tree / ".git/index.lock").c_str());
    write_text(tree / ".git/refs/heads/main.lock", "half");
    write_at(tree, "a.py", "v2");
  });
  EXPECT_EQ(answer["paths"].get<Paths>(), Paths{"a.py"});
  EXPECT_EQ(answer.value("repository", false), false);
}

// A folder outside any repository answers as it always has: never with the flag.
TEST(RepositoryWatch, AFolderOutsideARepositoryHasNoFlag) {
  TempDir root;
  ChangeWatch watch;
  Watched watched(watch, root);
  const Json answer = watched.next([&] { write_at(root, "a.py"); });
  EXPECT_EQ(answer["paths"].get<Paths>(), Paths{"a.py"});
  EXPECT_EQ(answer.value("repository", false), false);
}

}  // namespace
