/*
 * Exercises git_status_json and git_diff_json against real repositories built in temporary
 * folders. A typical test writes files, stages and commits them through TestRepo, changes the
 * working tree again, and then parses the JSON answer with status_of or diff_of, while message_of
 * captures the text of a refused call. listing flattens a status into rows, so one comparison
 * checks paths, kinds, counts and order together. The order of steps inside a test matters,
 * because what was staged or committed before a later write decides what the answer reports.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/git_diff.h"
#include "commands/git_status.h"
#include "fs_support.h"
#include "git_support.h"

namespace quarn {
namespace {

using Json = nlohmann::json;
using test::make_dirs;
using test::make_link;
using test::message_of;
using test::snapshot;
using test::TempDir;
using test::TestRepo;
using test::write_text;

// An error thrown by git_status_json passes straight through, so the helper also serves inside
// message_of.
Json status_of(const std::string& root, const std::string& base = "HEAD") {
  return Json::parse(git_status_json(root, base));
}

// `path` is relative to `root`, which need not be the top of the repository.
Json diff_of(const std::string& root, const std::string& path, const std::string& base = "HEAD") {
  return Json::parse(git_diff_json(root, path, base));
}

// "path status [oldPath] +added -removed" per file, for compact comparisons.
std::vector<std::string> listing(const Json& status) {
  // Rows keep the order of the answer, so comparing them also checks the sorting.
  std::vector<std::string> rows;
  for (const Json& file : status.at("files")) {
    std::string row =
        file.at("path").get<std::string>() + " " + file.at("status").get<std::string>();
    // Only some entries carry oldPath, and at() would throw where it is absent.
    if (file.contains("oldPath")) row += " from " + file.at("oldPath").get<std::string>();
    // dump() writes the count as JSON, so a null count would show as "+null" where reading it as
    // an integer would throw.
    row += " +" + file.at("added").dump() + " -" + file.at("removed").dump();
    rows.push_back(row);
  }
  return rows;
}

// Writes a file, making the folders above it.
void put(const std::string& path, const std::string& text) {
  // The path needs a slash: without one rfind gives npos, and a folder would be made under the
  // file's own name.
  make_dirs(path.substr(0, path.rfind('/')));
  write_text(path, text);
}

std::string numbered(int from, int to, const std::string& tag = "line") {
  std::string text;
  for (int i = from; i <= to; ++i) text += tag + " " + std::to_string(i) + "\n";
  return text;
}

TEST(GitStatus, ListsEveryKindOfChangeInPathOrderAndWritesNothingIntoTheRepository) {
  TempDir tmp;
  const std::string root = tmp.path();
  TestRepo repo(root);
  put(tmp / ".gitignore", "*.log\n");
  put(tmp / "src/app.py", "a\nb\nc\n");
  put(tmp / "gone.txt", "old\n");
  // The text is not touched by the later move, which is why the rename is expected with +0 -0.
  put(tmp / "move_me.txt", numbered(1, 20));
  repo.stage({".gitignore", "src/app.py", "gone.txt", "move_me.txt"});
  repo.commit("first");

  put(tmp / "src/app.py", "a\nB\nc\nd\n");  // modified, not staged
  std::remove((tmp / "gone.txt").c_str());  // deleted, not staged
  std::rename((tmp / "move_me.txt").c_str(), (tmp / "moved.txt").c_str());
  put(tmp / "added.txt", "new\n");
  // A staged rename needs both names: move_me.txt is gone and leaves the index, while moved.txt
  // enters it.
  repo.stage({"move_me.txt", "moved.txt", "added.txt"});  // a rename and an addition, staged
  put(tmp / "notes/untracked.md", "one\ntwo\n");
  put(tmp / "debug.log", "ignored\n");

  // Taken after the last stage(), which writes the index itself, so a difference could only come
  // from the status call.
  const auto before = snapshot(tmp / ".git");
  const Json status = status_of(root);
  EXPECT_EQ(snapshot(tmp / ".git"), before);

  EXPECT_EQ(status.at("repo"), true);
  EXPECT_EQ(status.at("head").at("branch"), "main");
  EXPECT_EQ(status.at("base").at("ref"), "HEAD");
  EXPECT_EQ(status.at("base").at("commit"), status.at("head").at("commit"));
  // In src/app.py, b to B counts as one line removed and one added, and d adds another: +2 -1. The
  // ignored debug.log and the unchanged .gitignore have no row.
  EXPECT_EQ(listing(status), (std::vector<std::string>{
                                 "added.txt added +1 -0",
                                 "gone.txt deleted +0 -1",
                                 "moved.txt renamed from move_me.txt +0 -0",
                                 "notes/untracked.md untracked +2 -0",
                                 "src/app.py modified +2 -1",
                             }));
}

TEST(GitStatus, ABranchBaseComparesFromTheMergeBaseAsAPullRequestWould) {
  TempDir tmp;
  const std::string root = tmp.path();
  TestRepo repo(root);
  put(tmp / "shared.txt", "one\n");
  put(tmp / "mine.txt", "one\n");
  repo.stage({"shared.txt", "mine.txt"});
  // Both branches start here: main stays on this commit while trunk moves first.
  const git_oid fork = repo.commit("fork point");
  repo.create_branch("trunk", fork);

  // trunk moves on with a change of its own, which must not show as ours.
  put(tmp / "shared.txt", "changed on trunk\n");
  // The branches share one index and one working tree, so trunk's text passes through both on its
  // way into the commit.
  repo.stage({"shared.txt"});
  repo.commit("trunk work", "trunk");
  put(tmp / "shared.txt", "one\n");
  // Puts the index back to the fork, as the write above does for the file. Otherwise "our work"
  // would carry trunk's text of shared.txt.
  repo.reset_index(fork);

  put(tmp / "mine.txt", "one\ntwo\n");
  repo.stage({"mine.txt"});
  repo.commit("our work");
  put(tmp / "wip.txt", "draft\n");

  const Json against_trunk = status_of(root, "trunk");
  EXPECT_EQ(against_trunk.at("base").at("ref"), "trunk");
  EXPECT_EQ(against_trunk.at("refs"), Json::parse(R"(["main","trunk"])"));
  // The base is the fork point, not the tip of trunk. Compared with the tip, shared.txt would show
  // up as a change too.
  EXPECT_EQ(against_trunk.at("base").at("commit"), test::hex_of(fork));
  EXPECT_EQ(listing(against_trunk),
            (std::vector<std::string>{"mine.txt modified +1 -0", "wip.txt untracked +1 -0"}));
  // Against HEAD the change to mine.txt is already committed, which leaves only the untracked
  // file.
  EXPECT_EQ(listing(status_of(root)), (std::vector<std::string>{"wip.txt untracked +1 -0"}));
  EXPECT_EQ(diff_of(root, "mine.txt", "trunk").at("hunks").at(0).at("newLines"), 2);

  EXPECT_EQ(message_of([&] { status_of(root, "no-such-branch"); }),
            "base no-such-branch is not a branch, tag or commit");
}

// Changes are made inside web, in a sibling folder and at the top, so that both kinds of outside
// change could leak into the answer.
TEST(GitStatus, AProjectInASubfolderSeesOnlyItsOwnChangesWithPathsRelativeToIt) {
  TempDir tmp;
  TestRepo repo(tmp.path());
  put(tmp / "web/app.rb", "x\n");
  put(tmp / "tools/build.sh", "x\n");
  repo.stage({"web/app.rb", "tools/build.sh"});
  repo.commit("first");
  put(tmp / "web/app.rb", "y\n");
  put(tmp / "web/views/new.erb", "z\n");
  put(tmp / "tools/build.sh", "y\n");
  put(tmp / "top.txt", "z\n");

  // The "web/" prefix is dropped, and tools/build.sh and top.txt are absent.
  EXPECT_EQ(listing(status_of(tmp / "web")),
            (std::vector<std::string>{"app.rb modified +1 -1", "views/new.erb untracked +1 -0"}));
  EXPECT_EQ(diff_of(tmp / "web", "app.rb").at("hunks").at(0).at("lines").size(), 2u);
}

// The two commands differ here: status answers {"repo":false}, while diff throws.
TEST(GitStatus, AFolderOutsideAnyRepositoryIsNoRepositoryRatherThanAnError) {
  TempDir tmp;
  put(tmp / "app.py", "x\n");
  EXPECT_EQ(git_status_json(tmp.path(), "HEAD"), R"({"repo":false})");
  EXPECT_EQ(message_of([&] { git_diff_json(tmp.path(), "app.py", "HEAD"); }),
            "not a git repository");
  // An empty root and a missing folder are errors even for status, each with its own text.
  EXPECT_EQ(message_of([&] { git_status_json("", "HEAD"); }), "no project root open");
  EXPECT_EQ(message_of([&] { git_status_json(tmp / "missing", "HEAD"); }),
            "No such file or directory (os error 2)");
}

TEST(GitStatus, ARepositoryBeforeItsFirstCommitListsItsFilesAsNew) {
  TempDir tmp;
  TestRepo repo(tmp.path());
  put(tmp / "staged.txt", "a\n");
  repo.stage({"staged.txt"});
  put(tmp / "loose.txt", "b\n");

  const Json status = status_of(tmp.path());
  // HEAD already names main, but that branch has no commit to point at, hence the null.
  EXPECT_EQ(status.at("head"), Json::parse(R"({"branch":"main","commit":null})"));
  EXPECT_EQ(status.at("base").at("commit"), nullptr);
  EXPECT_EQ(listing(status),
            (std::vector<std::string>{"loose.txt untracked +1 -0", "staged.txt added +1 -0"}));
}

TEST(GitDiff, AnswersEachHunkWithBothSidesLineNumbers) {
  TempDir tmp;
  TestRepo repo(tmp.path());
  put(tmp / "app.py", numbered(1, 40));
  repo.stage({"app.py"});
  repo.commit("first");
  std::string text = numbered(1, 40);
  text.replace(text.find("line 3\n"), 7, "line three\r\n");
  text.replace(text.find("line 35\n"), 8, "");
  put(tmp / "app.py", text);

  const Json diff = diff_of(tmp.path(), "app.py");
  EXPECT_EQ(diff.at("binary"), false);
  ASSERT_EQ(diff.at("hunks").size(), 2u);
  const Json& first = diff.at("hunks").at(0);
  EXPECT_EQ(first.at("oldStart"), 1);
  EXPECT_EQ(first.at("newStart"), 1);
  EXPECT_EQ(first.at("lines").at(2), Json::parse(R"({"kind":"del","oldLine":3,"text":"line 3"})"));
  EXPECT_EQ(first.at("lines").at(3),
            Json::parse(R"({"kind":"add","newLine":3,"text":"line three"})"));
  EXPECT_EQ(first.at("lines").at(4),
            Json::parse(R"({"kind":"context","oldLine":4,"newLine":4,"text":"line 4"})"));
  const Json& second = diff.at("hunks").at(1);
  EXPECT_EQ(second.at("oldStart"), 32);
  EXPECT_EQ(second.at("oldLines"), 7);
  EXPECT_EQ(second.at("newLines"), 6);
  EXPECT_EQ(second.at("lines").at(3),
            Json::parse(R"({"kind":"del","oldLine":35,"text":"line 35"})"));

  // A path that matches no change gives an empty diff, not an error.
  EXPECT_EQ(diff_of(tmp.path(), "unchanged-or-unknown.py"),
            Json::parse(R"({"hunks":[],"binary":false})"));
}

TEST(GitDiff, ADeletedFileAnswersItsWholeOldTextAsRemovedLines) {
  TempDir tmp;
  TestRepo repo(tmp.path());
  put(tmp / "lib/old.py", "def f():\n    return 1\n");
  repo.stage({"lib/old.py"});
  repo.commit("first");
  std::remove((tmp / "lib/old.py").c_str());
  // The folder goes as well, so the path must be accepted although neither the file nor its parent
  // exists on disk.
  std::remove((tmp / "lib").c_str());

  const Json lines = diff_of(tmp.path(), "lib/old.py").at("hunks").at(0).at("lines");
  EXPECT_EQ(lines, Json::parse(R"([{"kind":"del","oldLine":1,"text":"def f():"},
                                   {"kind":"del","oldLine":2,"text":"    return 1"}])"));
}

TEST(GitDiff, BinaryOversizedAndNonUtf8FilesFollowTheReadingRules) {
  TempDir tmp;
  TestRepo repo(tmp.path());
  // The explicit length keeps the NUL bytes, at which a plain C string would end.
  put(tmp / "logo.png", std::string("\x89PNG\0\0\x01", 7));
  put(tmp / "big.txt", "small\n");
  put(tmp / "latin1.txt", "caf\n");
  repo.stage({"logo.png", "big.txt", "latin1.txt"});
  repo.commit("first");
  put(tmp / "logo.png", std::string("\x89PNG\0\0\x02", 7));
  // 4 * 1024 * 1024 is 4194304, so this is one byte over the limit.
  put(tmp / "big.txt", std::string(4194305, 'x'));
  // The byte E9 opens a multi-byte sequence in UTF-8, and a newline cannot continue it.
  put(tmp / "latin1.txt", "caf\xE9\n");

  EXPECT_EQ(diff_of(tmp.path(), "logo.png"), Json::parse(R"({"hunks":[],"binary":true})"));
  EXPECT_EQ(message_of([&] { diff_of(tmp.path(), "big.txt"); }), "file too large to view (>4 MB)");
  EXPECT_EQ(message_of([&] { diff_of(tmp.path(), "latin1.txt"); }), "not a UTF-8 text file");

  const Json files = status_of(tmp.path()).at("files");
  EXPECT_EQ(files.at(0).at("path"), "big.txt");
  // The oversized file fails only its diff. The status still lists it, with null in place of a
  // count.
  EXPECT_EQ(files.at(0).at("added"), nullptr);
  EXPECT_EQ(files.at(2).at("path"), "logo.png");
  EXPECT_EQ(files.at(2).at("binary"), true);
}

TEST(GitDiff, PathsThatLeaveTheRootAreRefused) {
  TempDir tmp;
  const std::string root = tmp / "project";
  TestRepo repo(root);
  put(tmp / "outside/secret.txt", "secret\n");
  put(tmp / "project/app.py", "x\n");
  make_link("../outside/secret.txt", tmp / "project/leak.txt");
  make_link("../outside", tmp / "project/outlink");
  // leak.txt is tracked as a link and outlink is left untracked, so the refusal is checked for
  // both.
  repo.stage({"app.py", "leak.txt"});
  repo.commit("first");

  // The message shows a NUL as JSON would write it.
  const std::vector<std::pair<std::string, std::string>> escapes{
      {"../outside/secret.txt", "../outside/secret.txt"},
      {"/etc/passwd", "/etc/passwd"},
      {"leak.txt", "leak.txt"},
      {"outlink/secret.txt", "outlink/secret.txt"},
      {std::string("app.py\0x", 8), "app.py\\u0000x"},
  };
  // The cases cover a climb with "..", an absolute path, a link to a file, a path through a linked
  // folder, and an embedded NUL.
  for (const auto& [path, shown] : escapes) {
    EXPECT_EQ(message_of([&] { git_diff_json(root, path, "HEAD"); }),
              "unsafe path component in " + shown)
        << shown;
  }
}

}  // namespace
}  // namespace quarn
