#include "commands/tree_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs_support.h"

namespace fs = std::filesystem;

namespace {

// A project folder with helpers that build its contents.
class TempDir : public quarn::test::TempDir {
 public:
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

TEST(ReadTree, SubtreesExpandInDescendingOrderEachWholeBeforeItsLowerSibling) {
  TempDir root;
  root.file("a/a1/deep.txt");
  root.file("a/f.txt");
  root.file("b/b1/g.txt");

  EXPECT_EQ(listing(quarn::read_tree(root.path())),
            (Listing{"a/", "b/", "b/b1/", "b/b1/g.txt", "a/a1/", "a/f.txt", "a/a1/deep.txt"}));
}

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
  root.file("d\xFF/in\xC3.txt");

  const auto entries = quarn::read_tree(root.path());

  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "d\xEF\xBF\xBD");
  EXPECT_EQ(entries[1].path, "d\xEF\xBF\xBD/in\xEF\xBF\xBD.txt");
  EXPECT_EQ(entries[1].dir, "d\xEF\xBF\xBD");
  EXPECT_EQ(entries[1].name, "in\xEF\xBF\xBD.txt");
}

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
      std::ofstream(root / (dir + "/" + std::to_string(10000 + file)));
    }
  }

  const auto entries = quarn::read_tree(root.path());

  ASSERT_EQ(entries.size(), 8000u);
  // The 10 folders, then f9 down to f3 whole (6993 files), then the first 997 files of f2.
  EXPECT_EQ(entries.back().path, "f2/10996");
}

TEST(ReadTree, SkipsFoldersThatCannotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir root;
  root.file("locked/secret.txt");
  root.file("open.txt");
  fs::permissions(root / "locked", fs::perms::none);

  const auto entries = quarn::read_tree(root.path());
  fs::permissions(root / "locked", fs::perms::owner_all);

  EXPECT_EQ(listing(entries), (Listing{"locked/", "open.txt"}));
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
    EXPECT_EQ(quarn::test::message_of([&] { quarn::read_tree(bad, 0); }),
              bad + " is not a directory");
  }
}

}  // namespace
