/*
 * Builds real folder trees and checks what read_tree returns for them: which entries appear, in
 * what order, and how names or folders it cannot handle are marked. The expected order follows
 * from one rule: a folder's entries come as one sorted block, then its subfolders are expanded
 * from last to first, each with everything below it. Listings are flattened to strings so that
 * order and content are compared together. Tests that need a refused access run the scan through
 * where_permissions_bind, because the superuser would be let in.
 */
#include "commands/tree_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fs_support.h"

namespace fs = std::filesystem;

namespace {

// A project folder with helpers that build its contents.
class TempDir : public quarn::test::TempDir {
 public:
  // Creates the missing parent folders first, since opening a stream for writing does not.
  void file(const std::string& rel) const {
    fs::create_directories(fs::path(*this / rel).parent_path());
    std::ofstream(*this / rel) << "x";
  }
  void folder(const std::string& rel) const { fs::create_directories(*this / rel); }
};

// "path" of each entry, folders marked with a trailing "/", for compact expectations.
std::vector<std::string> listing(const std::vector<quarn::TreeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.path + (entry.is_file ? "" : "/"));
  return out;
}

using Listing = std::vector<std::string>;

// The root block is sorted as .env, README.md, a, b; then b, the last folder, is expanded before
// a. The contents of .git and node_modules are left out along with the folders themselves.
TEST(ReadTree, WalksMostRecentFolderFirstWithEachBlockInByteOrder) {
  TempDir root;
  root.file("a/y.txt");
  root.file("b/x.txt");
  root.file(".git/HEAD");
  root.file("node_modules/pkg/index.js");
  root.file("README.md");
  root.file(".env");

  const auto entries = quarn::read_tree(root.path());

  EXPECT_EQ(listing(entries), (Listing{".env", "README.md", "a/", "b/", "b/x.txt", "a/y.txt"}));
  const quarn::TreeEntry& nested = entries[4];
  EXPECT_EQ(nested.name, "x.txt");
  EXPECT_EQ(nested.dir, "b");
  EXPECT_TRUE(nested.is_file);
  EXPECT_EQ(entries[2].dir, "");
  EXPECT_FALSE(entries[2].is_file);
}

// After the root block, b is expanded down to b/b1/g.txt before a gets its turn. Within a, the
// whole block a/a1, a/f.txt comes before anything inside a/a1.
TEST(ReadTree, SubtreesExpandInDescendingOrderEachWholeBeforeItsLowerSibling) {
  TempDir root;
  root.file("a/a1/deep.txt");
  root.file("a/f.txt");
  root.file("b/b1/g.txt");

  EXPECT_EQ(listing(quarn::read_tree(root.path())),
            (Listing{"a/", "b/", "b/b1/", "b/b1/g.txt", "a/a1/", "a/f.txt", "a/a1/deep.txt"}));
}

// Looping over kIgnoredDirs keeps the test in step with that list. Only folders are skipped by
// name, so the file src/node_modules is listed, and .quarn is a hidden folder that is walked.
TEST(ReadTree, SkipsIgnoredAndHiddenFoldersButListsFilesOfAnyName) {
  TempDir root;
  for (const char* ignored : quarn::kIgnoredDirs) root.file(std::string(ignored) + "/inner.txt");
  root.file(".github/workflows/ci.yml");
  root.file(".quarn/review/live.jsonl");
  root.file("Build/keep.txt");  // the match is case-sensitive
  root.file("src/node_modules");
  root.file("src/.hidden");

  EXPECT_EQ(listing(quarn::read_tree(root.path())),
            (Listing{".quarn/", "Build/", "src/", "src/.hidden", "src/node_modules",
                     "Build/keep.txt", ".quarn/review/", ".quarn/review/live.jsonl"}));
}

// Links to a file, to a folder and to nothing are all left out, yet a root given as a link yields
// the same listing as its target.
TEST(ReadTree, NeverListsSymbolicLinksButWalksARootThatIsOne) {
  TempDir root;
  root.file("real/file.txt");
  fs::create_symlink(root / "real/file.txt", root / "real/file-link");
  fs::create_symlink(root / "real", root / "folder-link");
  fs::create_symlink(root / "missing", root / "dangling");
  TempDir elsewhere;
  const std::string root_link = elsewhere / "project";
  fs::create_directory_symlink(root.path(), root_link);

  const Listing expected{"real/", "real/file.txt"};
  EXPECT_EQ(listing(quarn::read_tree(root.path())), expected);
  EXPECT_EQ(listing(quarn::read_tree(root_link)), expected);
}

// The name starting with byte 0xC3 must come last. Compared as signed chars that byte would be
// negative and sort before ".a".
TEST(ReadTree, OrdersNamesByUnsignedBytes) {
  TempDir root;
  for (const char* name :
       {"alpha.md", "Zeta.md", "_x", "1.txt", ".a", "ab", "ab.c", "\xC3\xA9.txt"}) {
    root.file(name);
  }

  EXPECT_EQ(listing(quarn::read_tree(root.path())),
            (Listing{".a", "1.txt", "Zeta.md", "_x", "ab", "ab.c", "alpha.md", "\xC3\xA9.txt"}));
}

TEST(ReadTree, ReplacesInvalidUtf8InNamesAndInEverythingBelowThem) {
  TempDir root;
  // In the file name, 0xC3 announces a second byte but "." follows, so only 0xC3 is replaced and
  // ".txt" stays whole.
  root.file("d\xFF/in\xC3.txt");

  const auto entries = quarn::read_tree(root.path());

  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "d\xEF\xBF\xBD");
  EXPECT_EQ(entries[1].path, "d\xEF\xBF\xBD/in\xEF\xBF\xBD.txt");
  EXPECT_EQ(entries[1].dir, "d\xEF\xBF\xBD");
  EXPECT_EQ(entries[1].name, "in\xEF\xBF\xBD.txt");
}

// With a cap of 2 the root block fills the list and a is never expanded; with 3 the walk stops
// inside the block of a, before a/2.txt.
TEST(ReadTree, StopsAtTheCapWhereverTheWalkIs) {
  TempDir root;
  root.file("a/1.txt");
  root.file("a/2.txt");
  root.file("z.txt");

  EXPECT_TRUE(quarn::read_tree(root.path(), 0).empty());
  EXPECT_EQ(listing(quarn::read_tree(root.path(), 2)), (Listing{"a/", "z.txt"}));
  EXPECT_EQ(listing(quarn::read_tree(root.path(), 3)), (Listing{"a/", "z.txt", "a/1.txt"}));
}

TEST(ReadTree, TenThousandEntriesGiveExactlyTheDefaultCap) {
  TempDir root;
  for (int folder = 0; folder < 10; ++folder) {
    const std::string dir = "f" + std::to_string(folder);
    root.folder(dir);
    for (int file = 0; file < 999; ++file) {
      // Counting from 10000 gives every name five digits, so byte order equals numeric order.
      std::ofstream(root / (dir + "/" + std::to_string(10000 + file)));
    }
  }

  const auto entries = quarn::read_tree(root.path());

  // 10 folders plus 7 x 999 files make 7003 entries, which leaves 997 for f2: 10000 to 10996.
  ASSERT_EQ(entries.size(), 8000u);
  // The 10 folders, then f9 down to f3 whole (6993 files), then the first 997 files of f2.
  EXPECT_EQ(entries.back().path, "f2/10996");
}

// Runs `scan` where folder permissions bind: as the user "nobody" in a child process when this
// process is the superuser (whose access is never refused), directly otherwise. Gives what
// `scan` returned, or "(child failed)".
std::string where_permissions_bind(const std::string& base,
                                   const std::function<std::string()>& scan) {
  if (geteuid() != 0) return scan();
  ::chmod(base.c_str(), 0755);  // nobody must reach the project inside the test's own folder
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "(child failed)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group goes first: once the superuser id is given up, setgid would be refused. The child
    // leaves through _exit so that it neither flushes output buffers copied from the parent nor
    // runs its exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string out = scan();
    const bool written = ::write(pipe_fds[1], out.data(), out.size()) == ssize_t(out.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  // Read to the end before waiting: a child with more output than the pipe holds blocks in write
  // until someone reads. The end is seen only because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Whatever went wrong in the child, this text matches no expected output, so the test fails
  // instead of passing on partial data.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "(child failed)";
}

// Entries as "path[/] utf8 note cut" lines, for comparing everything the page receives.
std::string described(const std::vector<quarn::TreeEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += e.path + (e.is_file ? "" : "/") + (e.utf8 ? "" : " [not utf8]") +
           (e.note.empty() ? "" : " [" + e.note + "]") + (e.cut ? " [cut]" : "") + "\n";
  }
  return out;
}

// One unreadable folder does not stop the walk: it stays in the list with the reason as its note,
// and its sibling open.txt still follows.
TEST(ReadTree, KeepsAFolderThatCannotBeListedWithANote) {
  TempDir root;
  root.file("locked/secret.txt");
  root.file("open.txt");
  fs::permissions(root / "locked", fs::perms::none);

  const std::string out =
      where_permissions_bind(root.path(), [&] { return described(quarn::read_tree(root.path())); });

  EXPECT_EQ(out,
            "locked/ [cannot list locked: Permission denied (os error 13)]\n"
            "open.txt\n");
}

TEST(ReadTree, FailsForARootThatCannotBeListed) {
  TempDir base;
  base.folder("project/src");
  const std::string project = base / "project";
  // Without read permission the root cannot be listed, and there is no entry to carry a note, so
  // the whole call fails. The helper changes the mode of base only, so this one stays in force.
  fs::permissions(project, fs::perms::owner_write);

  const std::string out = where_permissions_bind(
      base.path(), [&] { return quarn::test::message_of([&] { quarn::read_tree(project); }); });

  EXPECT_EQ(out, "cannot list " + project + ": Permission denied (os error 13)");
}

// The raw bytes decide the order, 0xEF before 0xFE before 0xFF, so the valid name comes first and
// the others get (2) and (3). The mark also covers in.txt, whose own name is valid but whose
// folder's is not.
TEST(ReadTree, NamesThatAreNotUtf8StayDistinctAndAreMarked) {
  TempDir root;
  root.file("a\xFE");
  root.file("a\xFF");
  root.file("a\xEF\xBF\xBD");  // a valid name that is already what the others show as
  root.file("d\xFF/in.txt");
  root.file("ok.txt");

  const auto entries = quarn::read_tree(root.path());

  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(described(entries), "a" + fffd + "\n" +  // the valid name keeps its path
                                    "a" + fffd + " (2) [not utf8]\n" +  // a\xFE
                                    "a" + fffd + " (3) [not utf8]\n" +  // a\xFF
                                    "d" + fffd + "/ [not utf8]\n" + "ok.txt\n" + "d" + fffd +
                                    "/in.txt [not utf8]\n");
  EXPECT_EQ(entries[1].name, "a" + fffd + " (2)");
  EXPECT_EQ(entries.back().dir, "d" + fffd);
}

// Makes `levels` nested folders of 200-byte names under `base` through relative opens, so the
// chain can pass PATH_MAX, and removes them again at the end.
class DeepChain {
 public:
  DeepChain(const std::string& base, int levels) : base_(base), levels_(levels) {
    // Each folder is made and opened relative to its parent's descriptor, so no call is given a
    // path longer than one name below it.
    int fd = ::open(base.c_str(), O_DIRECTORY | O_RDONLY);
    for (int i = 0; i < levels; ++i) {
      EXPECT_EQ(::mkdirat(fd, kName.c_str(), 0755), 0);
      const int next = ::openat(fd, kName.c_str(), O_DIRECTORY | O_RDONLY);
      ::close(fd);
      fd = next;
    }
    ::close(fd);
  }
  ~DeepChain() {
    // Collects descriptors for base and for all folders but the deepest, 30 for 30 levels. Each is
    // the parent of one folder to remove, and going backwards empties every folder before its own
    // removal.
    std::vector<int> fds{::open(base_.c_str(), O_DIRECTORY | O_RDONLY)};
    for (int i = 0; i + 1 < levels_; ++i)
      fds.push_back(::openat(fds.back(), kName.c_str(), O_DIRECTORY | O_RDONLY));
    for (auto fd = fds.rbegin(); fd != fds.rend(); ++fd) {
      ::unlinkat(*fd, kName.c_str(), AT_REMOVEDIR);
      ::close(*fd);
    }
  }
  static inline const std::string kName = std::string(200, 'd');

 private:
  std::string base_;
  int levels_;
};

TEST(ReadTree, ListsATooDeepTreeAsFarAsItCanAndMarksWhereItWasCut) {
  TempDir root;
  // Declared after root so that it is destroyed first, while the base folder still exists.
  const DeepChain chain(root.path(), 30);  // about 6000 bytes of path

  const auto entries = quarn::read_tree(root.path());

  ASSERT_GE(entries.size(), 10u);
  // The bounds are loose because the cut depends on the length of the temporary path: each level
  // adds 201 bytes, so a limit of 4096 is passed after about 20 levels.
  ASSERT_LT(entries.size(), 30u);
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    EXPECT_FALSE(entries[i].cut);
    EXPECT_EQ(entries[i].note, "");
  }
  // The parent could still be listed, so this folder has an entry; opening it by its full path is
  // what failed.
  const quarn::TreeEntry& last = entries.back();
  EXPECT_TRUE(last.cut);
  EXPECT_EQ(last.note, "cannot list " + last.path + ": File name too long (os error 36)");
  EXPECT_GT((root / last.path).size(), std::size_t(PATH_MAX));
}

TEST(ReadTree, EmptyFolderGivesNothing) {
  TempDir root;
  EXPECT_TRUE(quarn::read_tree(root.path()).empty());
}

TEST(ReadTree, RefusesARootThatIsNotAFolder) {
  TempDir root;
  root.file("plain.txt");
  fs::create_symlink(root / "plain.txt", root / "file-link");
  for (const std::string& bad : {root / "plain.txt", root / "file-link", root / "missing",
                                 std::string("relative/nowhere"), std::string()}) {
    // The cap of 0 shows that the root is checked even when no entries are wanted. A link to a
    // file is refused too, unlike a link to a folder.
    EXPECT_EQ(quarn::test::message_of([&] { quarn::read_tree(bad, 0); }),
              bad + " is not a directory");
  }
}

}  // namespace
