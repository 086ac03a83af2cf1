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

TEST(SafeJoin, RefusesAbsolutePathsAndParentSegments) {
  for (const std::string rel : {"../x", "a/../b", "src/../../x", "/etc/hosts", "..", "a/..", "/"}) {
    EXPECT_EQ(message_of([&] { safe_join("/p", rel); }), "unsafe path component in " + rel);
  }
}

// Every case runs once through the kernel's resolution and once through the portable walk.
class ResolveBeneath : public testing::TestWithParam<BeneathResolution> {
 protected:
  void SetUp() override { set_beneath_resolution(GetParam()); }
  void TearDown() override { set_beneath_resolution(BeneathResolution::kKernelWhereAvailable); }

  // What the resolved path holds, read without following a link.
  static std::string contents(const BeneathPath& at) {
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
  for (const std::string rel : {"src/app.py", "./src//app.py", "inside.txt", "inside_abs.txt",
                                "srclink/app.py", "docs/back/app.py"}) {
    EXPECT_EQ(contents(resolve_beneath(corpus.root, rel, false)), "print(1)\n") << rel;
  }
  EXPECT_EQ(contents(resolve_beneath(corpus.root, "inplan.md", false)), "old plan");
}

TEST_P(ResolveBeneath, RefusesLinksThatLeave) {
  for (const std::string rel :
       {"leak.txt", "leak_abs.txt", "outlink/secret.txt", "outlink_abs/secret.txt", "hop.txt",
        "review.md", "outlink/new/plan.md", "srclink/../outlink/secret.txt"}) {
    EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, rel, true); }),
              "unsafe path component in " + rel);
  }
  EXPECT_FALSE(test::exists(corpus.outside + "/new")) << "a folder was created outside";
}

TEST_P(ResolveBeneath, CreatesMissingFoldersBeneathTheRoot) {
  BeneathPath at = resolve_beneath(corpus.root, "srclink/new/deeper/plan.md", true);
  EXPECT_EQ(at.name, "plan.md");
  EXPECT_TRUE(test::exists(corpus.root + "/src/new/deeper"));
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, "missing/plan.md", false); }),
            "No such file or directory (os error 2)");
}

TEST_P(ResolveBeneath, ReportsOperatingSystemFailures) {
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, "loop", false); }),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.root, "src/app.py/x", false); }),
            "Not a directory (os error 20)");
  EXPECT_EQ(message_of([&] { resolve_beneath(corpus.tmp / "absent", "a.md", false); }),
            "No such file or directory (os error 2)");
}

TEST_P(ResolveBeneath, PathInFolderFormNamesTheFolderItself) {
  for (const std::string rel : {"src/", "src/.", "."}) {
    EXPECT_EQ(resolve_beneath(corpus.root, rel, false).name, "") << rel;
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ResolveBeneath, test::both_resolutions(),
                         test::resolution_name);

}  // namespace
}  // namespace quarn
