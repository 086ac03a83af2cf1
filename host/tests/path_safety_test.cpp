/*
 * Pins down which relative paths are accepted under a root, and the exact error text for the
 * others. The safe_join tests deal with path text alone, while the resolve_beneath tests work on a
 * folder tree with links, built anew for each test. There, reads may follow links that stay inside
 * the root and writes may follow none. The resolution mode is a setting outside the fixture,
 * chosen before each test and put back after it.
 */
#include "commands/path_safety.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fs_support.h"
#include "resolution_params.h"

namespace quarn {
namespace {

using test::LinkCorpus;
using test::message_of;

// The join does not normalise: "./" and "//" come through as they are. A slash is added only where
// needed, so "/p/" gets no second one and an empty root gives "a.md", not "/a.md".
TEST(SafeJoin, JoinsAcceptedPathsUnchanged) {
  struct Case {
    std::string root, rel, joined;
  };
  for (const Case& c : std::vector<Case>{
           {"/p", "src/app.py", "/p/src/app.py"},
           {"/p", "./src/app.py", "/p/./src/app.py"},
           {"/p", "src//app.py", "/p/src//app.py"},
           {"/p/", "src/", "/p/src/"},
           {"", "a.md", "a.md"},
           {"/p", "..\\x", "/p/..\\x"},  // a backslash is an ordinary character
           {"/p", "...", "/p/..."},
       }) {
    EXPECT_EQ(safe_join(c.root, c.rel), c.joined) << c.rel;
  }
}

TEST(SafeJoin, RefusesAbsolutePathsParentSegmentsAndNulBytes) {
  using namespace std::string_literals;
  // The text of the segments decides, not where the path ends up: "a/../b" would stay inside the
  // root and is still refused.
  for (const std::string& rel :
       {"../x"s, "a/../b"s, "src/../../x"s, "/etc/hosts"s, ".."s, "a/.."s, "/"s}) {
    EXPECT_EQ(message_of([&] { safe_join("/p", rel); }), "unsafe path component in " + rel);
  }
  // A NUL is shown as its escape: it would otherwise end the message.
  EXPECT_EQ(message_of([&] { safe_join("/p", "..\0/secret.txt"s); }),
            "unsafe path component in ..\\u0000/secret.txt");
  // The s suffix keeps the bytes after the NUL; a plain literal would stop at it. This name ends
  // in ".md" as a string, but a system call would see "a.py".
  EXPECT_EQ(message_of([&] { safe_join("/p", "a.py\0.md"s); }),
            "unsafe path component in a.py\\u0000.md");
}

// Every case runs once through the kernel's resolution and once through the portable walk.
class ResolveBeneath : public testing::TestWithParam<BeneathResolution> {
 protected:
  void SetUp() override { set_beneath_resolution(GetParam()); }
  // The setting would otherwise outlive this test and affect later ones in the same process.
  void TearDown() override { set_beneath_resolution(BeneathResolution::kKernelWhereAvailable); }

  // What the resolved path holds, read without following a link.
  static std::string contents(const BeneathPath& at) {
    // O_NOFOLLOW makes the open fail if the resolved name is itself still a link, so an unfinished
    // resolution shows up as "(cannot open)".
    int fd = ::openat(at.dir.get(), at.name.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return "(cannot open)";
    char buffer[64];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }

  LinkCorpus corpus;
};

TEST_P(ResolveBeneath, FollowsLinksThatStayInside) {
  // The comparison is by content because different routes to one file may give different folder
  // and name pairs.
  for (const std::string rel : {"src/app.py", "./src//app.py", "inside.txt", "inside_abs.txt",
                                "srclink/app.py", "docs/back/app.py"}) {
    EXPECT_EQ(contents(resolve_beneath(corpus.root, rel, PathUse::kRead)), "print(1)\n") << rel;
  }
  EXPECT_EQ(contents(resolve_beneath(corpus.root, "inplan.md", PathUse::kRead)), "old plan");
}

TEST_P(ResolveBeneath, RefusesLinksThatLeave) {
  // "outlink/new/plan.md" must be refused for leaving the root, not reported as a missing file.
  for (const std::string rel :
       {"leak.txt", "leak_abs.txt", "outlink/secret.txt", "outlink_abs/secret.txt", "hop.txt",
        "review.md", "outlink/new/plan.md", "srclink/../outlink/secret.txt"}) {
    EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, rel, PathUse::kRead); }),
              "unsafe path component in " + rel);
  }
}

// A write never goes through a link, whether it leaves the root or stays inside, at any
// component; nothing is created on the way.
TEST_P(ResolveBeneath, WritesRefuseEveryLink) {
  // "inplan.md" and "inside.txt" can be read through their links in the test above, yet not
  // written. "loop" gets the same message here, while reading it gives the system's error 40: a
  // write stops at the link without following it.
  for (const std::string rel : {"leak.txt", "review.md", "outlink/new/plan.md", "inplan.md",
                                "inside.txt", "srclink/new/plan.md", "docs/back/app.py", "loop"}) {
    EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, rel, PathUse::kWrite); }),
              rel + " is a link; the viewer does not write through links");
  }
  EXPECT_FALSE(test::exists(corpus.outside + "/new")) << "a folder was created outside";
  EXPECT_FALSE(test::exists(corpus.root + "/src/new")) << "a folder was created through a link";
}

// The system calls stop at a NUL byte, so "..\0" would be seen as ".."; writes also refuse the
// other control characters, which the viewer never puts in a name.
TEST_P(ResolveBeneath, RefusesNulBytesAndControlCharactersInWrites) {
  using namespace std::string_literals;
  struct Case {
    std::string rel, shown;
  };
  for (const Case& c : {Case{"..\0/outside/secret.txt"s, "..\\u0000/outside/secret.txt"},
                        Case{"src/app.py\0.md"s, "src/app.py\\u0000.md"}, Case{"\0"s, "\\u0000"}}) {
    for (PathUse use : {PathUse::kRead, PathUse::kWrite}) {
      EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, c.rel, use); }),
                "unsafe path component in " + c.shown);
    }
  }
  // The root is checked as well, not only the relative part.
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root + "\0/.."s, "a", PathUse::kRead); }),
            "unsafe path component in " + corpus.root + "\\u0000/..");
  for (const Case& c : {Case{"plan\n.md", "plan\\u000a.md"}, Case{"a\tb/x.md", "a\\u0009b/x.md"},
                        Case{"\x1b[31m.md", "\\u001b[31m.md"}}) {
    EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, c.rel, PathUse::kWrite); }),
              "unsafe path component in " + c.shown);
  }
  // Reading still accepts a tab, and the name comes back unescaped.
  EXPECT_EQ(resolve_beneath(corpus.root, "src/app\tx.py", PathUse::kRead).name, "app\tx.py");
}

TEST_P(ResolveBeneath, CreatesMissingFoldersBeneathTheRoot) {
  BeneathPath at = resolve_beneath(corpus.root, "src/new/deeper/plan.md", PathUse::kWrite);
  EXPECT_EQ(at.name, "plan.md");
  EXPECT_TRUE(test::exists(corpus.root + "/src/new/deeper"));
  EXPECT_EQ(resolve_beneath(corpus.root, "srclink/app.py", PathUse::kRead).name, "app.py");
  // Only a write creates folders; a read through a missing one fails with the system's error.
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, "missing/plan.md", PathUse::kRead); }),
            "No such file or directory (os error 2)");
}

TEST_P(ResolveBeneath, ReportsOperatingSystemFailures) {
  // Failures that are not refusals keep the system's text and number: a link loop gives 40, a file
  // used as a folder 20, and a missing root 2.
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, "loop", PathUse::kRead); }),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, "src/app.py/x", PathUse::kRead); }),
            "Not a directory (os error 20)");
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.tmp / "absent", "a.md", PathUse::kRead); }),
            "No such file or directory (os error 2)");
}

TEST_P(ResolveBeneath, PathInFolderFormNamesTheFolderItself) {
  // With an empty name, the returned dir is the requested folder itself, so callers must expect
  // that there is no last component.
  for (const std::string rel : {"src/", "src/.", "."}) {
    EXPECT_EQ(resolve_beneath(corpus.root, rel, PathUse::kRead).name, "") << rel;
  }
}

// TEST_P cases run only through an instantiation like this one, once for each value
// both_resolutions supplies.
INSTANTIATE_TEST_SUITE_P(Resolutions, ResolveBeneath, test::both_resolutions(),
                         test::resolution_name);

}  // namespace
}  // namespace quarn
