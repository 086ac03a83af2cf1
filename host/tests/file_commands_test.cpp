#include "commands/file_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "commands/path_safety.h"
#include "fs_support.h"
#include "resolution_params.h"

namespace quarn {
namespace {

using test::exists;
using test::LinkCorpus;
using test::make_dirs;
using test::message_of;
using test::read_text;
using test::TempDir;
using test::write_text;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the file-creation mask for one test and restores the previous one.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Runs `action` with a file-size limit, which makes a write fail part-way as a full disk would
// (also for root).
std::string with_file_size_limit(rlim_t bytes, const std::function<std::string()>& action) {
  struct rlimit previous;
  ::getrlimit(RLIMIT_FSIZE, &previous);
  auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string result = action();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previous_handler);
  return result;
}

TEST(ReadFile, AnswersTextExactlyAsStored) {
  TempDir project;
  struct Case {
    std::string name, bytes;
  };
  for (const Case& c : std::vector<Case>{
           {"empty.txt", ""},
           {"bom-crlf.txt", "\xEF\xBB\xBFline one\r\nline two\r\n"},
           {"exactly-4mb.txt", std::string(4194304, 'a')},
           {"multibyte.txt", "caf\xC3\xA9 \xF0\x9F\x98\x80\n"},
       }) {
    write_text(project / c.name, c.bytes);
    EXPECT_EQ(read_file(project.path(), c.name), c.bytes) << c.name;
  }
}

TEST(ReadFile, RefusesWithTheExactMessage) {
  TempDir project;
  write_text(project / "big.txt", std::string(4194305, 'a'));
  // The size is judged before any read, so this one is too large rather than unreadable.
  write_text(project / "big-unreadable.txt", std::string(4194305, 'a'));
  ::chmod((project / "big-unreadable.txt").c_str(), 0);
  write_text(project / "latin1.txt", "caf\xE9\n");
  write_text(project / "surrogate.txt", "\xED\xA0\x80");
  write_text(project / "overlong.txt", "\xC0\xAF");
  make_dirs(project / "folder");
  struct Case {
    std::string root, rel, message;
  };
  for (const Case& c : std::vector<Case>{
           {project.path(), "big.txt", "file too large to view (>4 MB)"},
           {project.path(), "big-unreadable.txt", "file too large to view (>4 MB)"},
           {project.path(), "latin1.txt", "not a UTF-8 text file"},
           {project.path(), "surrogate.txt", "not a UTF-8 text file"},
           {project.path(), "overlong.txt", "not a UTF-8 text file"},
           {project.path(), "../secret.txt", "unsafe path component in ../secret.txt"},
           {project.path(), "missing.txt", "No such file or directory (os error 2)"},
           {project.path(), "folder", "folder is not a regular file"},
           {project.path(), "folder/", "folder/ is not a regular file"},
           {"", "README.md", "no project root open"},
       }) {
    EXPECT_EQ(message_of([&] { read_file(c.root, c.rel); }), c.message) << c.rel;
  }
}

TEST(WriteFile, AcceptsOnlyMarkdownWhateverTheCase) {
  TempDir project;
  for (const std::string rel : {"PLAN.MD", "notes/Plan.Md", "plans/new/Step1.MD"}) {
    write_file(project.path(), rel, "# " + rel);
    EXPECT_EQ(read_text(project / rel), "# " + rel);
  }
  for (const std::string rel : {"src/app.py", "plan.markdown", "plan.md.txt", "md"}) {
    EXPECT_EQ(message_of([&] { write_file(project.path(), rel, "x"); }),
              "only .md (plan) files may be written");
  }
  EXPECT_EQ(names_in(project.path()), (std::vector<std::string>{"PLAN.MD", "notes", "plans"}));
}

TEST(WriteFile, ChecksPreconditionsInOrder) {
  TempDir project;
  EXPECT_EQ(message_of([&] { write_file("", "../x.py", "x"); }), "no project root open");
  EXPECT_EQ(message_of([&] { write_file(project.path(), "../x.py", "x"); }),
            "only .md (plan) files may be written");
  EXPECT_EQ(message_of([&] { write_file(project.path(), "../x.md", "x"); }),
            "unsafe path component in ../x.md");
  EXPECT_EQ(message_of([&] { write_file(project.path(), "/tmp/x.md", "x"); }),
            "unsafe path component in /tmp/x.md");
  EXPECT_TRUE(names_in(project.path()).empty());
}

TEST(WriteFile, ReplacesAnExistingFileKeepingItsPermissions) {
  TempDir project;
  write_text(project / "plan.md", "a much longer old plan text");
  ::chmod((project / "plan.md").c_str(), 0600);
  write_file(project.path(), "plan.md", "new");
  EXPECT_EQ(read_text(project / "plan.md"), "new");
  EXPECT_EQ(test::permission_bits(project / "plan.md"), 0600u);
  EXPECT_EQ(names_in(project.path()), std::vector<std::string>{"plan.md"}) << "temporary left";
}

TEST(WriteFile, FailedWriteLeavesTheOldFileIntact) {
  TempDir project;
  write_text(project / "plan.md", "old plan");
  std::string message = with_file_size_limit(4096, [&] {
    return message_of([&] { write_file(project.path(), "plan.md", std::string(10000, 'n')); });
  });

  EXPECT_EQ(message, "File too large (os error 27)");
  EXPECT_EQ(read_text(project / "plan.md"), "old plan");
  EXPECT_EQ(names_in(project.path()), std::vector<std::string>{"plan.md"}) << "temporary left";
}

TEST(WriteFile, RefusesToReplaceAFolder) {
  TempDir project;
  make_dirs(project / "docs.md");
  EXPECT_EQ(message_of([&] { write_file(project.path(), "docs.md", "x"); }),
            "docs.md is not a regular file");
}

TEST(WriteBundle, WritesEveryMemberAndCreatesFolders) {
  TempDir project;
  write_text(project / "review.md", "previous export");
  BundleWriteResult result = write_bundle(
      project.path(), {{"review.md", "# Review"}, {".quarn/review/review.json", "{}"}});
  EXPECT_EQ(result.written, 2);
  EXPECT_EQ(result.mode, "file");
  EXPECT_EQ(result.dir, project.path() + "/.quarn-review");
  EXPECT_EQ(read_text(project / "review.md"), "# Review");
  EXPECT_EQ(read_text(project / ".quarn/review/review.json"), "{}");
  EXPECT_FALSE(exists(project / ".quarn-review"));
}

TEST(WriteBundle, EmptyBundleWritesNothing) {
  TempDir project;
  EXPECT_EQ(write_bundle(project.path(), {}).written, 0);
  EXPECT_TRUE(names_in(project.path()).empty());
  EXPECT_EQ(message_of([] { write_bundle("", {}); }), "no project root open");
}

// Both files are written before either is put in place: a refused or failing member leaves
// every member as it was, and no temporary behind.
TEST(WriteBundle, AFailingMemberLeavesEveryMemberAsItWas) {
  TempDir project;
  write_text(project / "a.md", "old a");
  std::string message = message_of([&] {
    write_bundle(project.path(), {{"a.md", "first"}, {"../b.md", "second"}, {"c.md", "third"}});
  });
  EXPECT_EQ(message, "unsafe path component in ../b.md");
  EXPECT_EQ(names_in(project.path()), std::vector<std::string>{"a.md"});
  EXPECT_EQ(read_text(project / "a.md"), "old a");

  // The second file fails while being written, as on a full disk.
  write_text(project / "review.md", "old md");
  make_dirs(project / ".quarn/review");
  write_text(project / ".quarn/review/review.json", "old json");
  message = with_file_size_limit(4096, [&] {
    return message_of([&] {
      write_bundle(project.path(), {{"review.md", "new md"},
                                    {".quarn/review/review.json", std::string(10000, 'j')}});
    });
  });
  EXPECT_EQ(message, "File too large (os error 27)");
  EXPECT_EQ(read_text(project / "review.md"), "old md");
  EXPECT_EQ(read_text(project / ".quarn/review/review.json"), "old json");
  EXPECT_EQ(names_in(project.path()), (std::vector<std::string>{".quarn", "a.md", "review.md"}));
  EXPECT_EQ(names_in(project / ".quarn/review"), std::vector<std::string>{"review.json"});
}

// An unreadable review.json is kept under a new name before an export replaces it; a file
// already under that name is never replaced, and the stamp cannot steer the name elsewhere.
TEST(SetAsideReview, RenamesTheReviewBesideItselfAndNeverReplaces) {
  TempDir project;
  make_dirs(project / ".quarn/review");
  write_text(project / ".quarn/review/review.json", "{ not json");
  EXPECT_EQ(set_aside_review(project.path(), "2026-12-15T13-42-58.123Z"),
            ".quarn/review/review.unreadable-2026-12-15T13-42-58.123Z.json");
  EXPECT_EQ(names_in(project / ".quarn/review"),
            std::vector<std::string>{"review.unreadable-2026-12-15T13-42-58.123Z.json"});
  EXPECT_EQ(read_text(project / ".quarn/review/review.unreadable-2026-12-15T13-42-58.123Z.json"),
            "{ not json");

  write_text(project / ".quarn/review/review.json", "second");
  EXPECT_EQ(message_of([&] { set_aside_review(project.path(), "2026-12-15T13-42-58.123Z"); }),
            "File exists (os error 17)");
  EXPECT_EQ(read_text(project / ".quarn/review/review.json"), "second");

  struct Case {
    std::string root, stamp, message;
  };
  for (const Case& c : std::vector<Case>{
           {project.path(), "../../x", "invalid set-aside stamp ../../x"},
           {project.path(), "a/b", "invalid set-aside stamp a/b"},
           {project.path(), "", "invalid set-aside stamp "},
           {project.path(), ".hidden", "invalid set-aside stamp .hidden"},
           {"", "1", "no project root open"},
       }) {
    EXPECT_EQ(message_of([&] { set_aside_review(c.root, c.stamp); }), c.message) << c.stamp;
  }
  ::unlink((project / ".quarn/review/review.json").c_str());
  EXPECT_EQ(message_of([&] { set_aside_review(project.path(), "2"); }),
            "No such file or directory (os error 2)");
}

TEST(AppendLive, CreatesTheLogAndAppendsLinesInCallOrder) {
  TempDir project;
  for (int i = 0; i < 1000; ++i) append_live(project.path(), "{\"n\":" + std::to_string(i) + "}");
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "{\"n\":" + std::to_string(i) + "}\n";
  EXPECT_EQ(read_text(project / ".quarn/review/live.jsonl"), expected);
  EXPECT_EQ(message_of([] { append_live("", "{}"); }), "no project root open");
}

TEST(AppendLive, ConcurrentAppendsNeverInterleave) {
  TempDir project;
  constexpr int kWriters = 4, kLines = 100;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        append_live(project.path(), std::string(8000, static_cast<char>('a' + w)));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::string log = read_text(project / ".quarn/review/live.jsonl");
  ASSERT_EQ(log.size(), size_t{kWriters * kLines * 8001});
  for (size_t at = 0; at < log.size(); at += 8001) {
    ASSERT_EQ(log.find_first_not_of(log[at], at), at + 8000) << "line at byte " << at;
  }
}

// On a full disk a line is written whole or not at all: the torn part is cut off again, and the
// next line, once there is room, starts a line of its own.
TEST(AppendLive, WritesAWholeLineOrNothing) {
  TempDir project;
  append_live(project.path(), "{\"n\":1}");
  const std::string log = project / ".quarn/review/live.jsonl";
  std::string message = with_file_size_limit(4096, [&] {
    return message_of([&] { append_live(project.path(), std::string(10000, 'x')); });
  });
  EXPECT_EQ(message, "File too large (os error 27)");
  EXPECT_EQ(read_text(log), "{\"n\":1}\n");
  append_live(project.path(), "{\"n\":2}");
  EXPECT_EQ(read_text(log), "{\"n\":1}\n{\"n\":2}\n");
}

TEST(AppendLive, KeepsTheLineUnexamined) {
  TempDir project;
  append_live(project.path(), "not json\nsecond");
  EXPECT_EQ(read_text(project / ".quarn/review/live.jsonl"), "not json\nsecond\n");
}

// Only regular files are read, replaced or appended to; anything else is refused at once,
// without waiting for a peer (a named pipe with no writer or reader would block).
TEST(FileCommands, RefuseWhatIsNotARegularFile) {
  TempDir project;
  ASSERT_EQ(::mkfifo((project / "pipe.md").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((project / "pipe.txt").c_str(), 0644), 0);
  make_dirs(project / ".quarn/review");
  ASSERT_EQ(::mkfifo((project / ".quarn/review/live.jsonl").c_str(), 0644), 0);
  make_dirs(project / "dir.md");
  EXPECT_EQ(message_of([&] { read_file(project.path(), "pipe.txt"); }),
            "pipe.txt is not a regular file");
  EXPECT_EQ(message_of([&] { write_file(project.path(), "pipe.md", "x"); }),
            "pipe.md is not a regular file");
  EXPECT_EQ(message_of([&] {
              write_bundle(project.path(), {{"dir.md", "x"}});
            }),
            "dir.md is not a regular file");
  EXPECT_EQ(message_of([&] { append_live(project.path(), "{}"); }),
            ".quarn/review/live.jsonl is not a regular file");
  // A device, reached through a link inside the project that a read follows.
  test::make_link("/dev/zero", project / "zero");
  EXPECT_EQ(message_of([&] { read_file(project.path(), "zero"); }),
            "unsafe path component in zero");
  EXPECT_EQ(names_in(project.path()),
            (std::vector<std::string>{".quarn", "dir.md", "pipe.md", "pipe.txt", "zero"}));
}

// A temporary left by a write that was killed mid-way goes at the next write in that folder once
// it is an hour old; younger ones (perhaps another write in progress) and other files stay.
TEST(FileCommands, StaleTemporariesAreRemovedByTheNextWrite) {
  TempDir project;
  make_dirs(project / "plans");
  const std::vector<std::string> stale = {".a.md.0123456789ab.tmp", ".review.md.ffffffffffff.tmp"};
  const std::vector<std::string> kept = {".b.md.0123456789ab.tmp", ".c.md.0123456789.tmp",
                                         "x.md.0123456789ab.tmp", ".d.md.0123456789aB.tmp"};
  for (const std::string& name : stale) write_text(project / ("plans/" + name), "");
  for (const std::string& name : kept) write_text(project / ("plans/" + name), "");
  const struct timespec two_hours_ago[2] = {{::time(nullptr) - 7200, 0},
                                            {::time(nullptr) - 7200, 0}};
  for (const std::string& name : stale) {
    ::utimensat(AT_FDCWD, (project / ("plans/" + name)).c_str(), two_hours_ago, 0);
  }
  for (const std::string& name : {kept[1], kept[2], kept[3]}) {
    ::utimensat(AT_FDCWD, (project / ("plans/" + name)).c_str(), two_hours_ago, 0);
  }
  write_file(project.path(), "plans/new.md", "x");
  std::vector<std::string> expected = kept;
  expected.push_back("new.md");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(project / "plans"), expected);
}

TEST(FileCommands, NewFoldersAndFilesFollowTheUmask) {
  TempDir project;
  ScopedUmask mask(027);
  write_file(project.path(), "plans/a.md", "x");
  append_live(project.path(), "{}");
  EXPECT_EQ(test::permission_bits(project / "plans"), 0750u);
  EXPECT_EQ(test::permission_bits(project / "plans/a.md"), 0640u);
  EXPECT_EQ(test::permission_bits(project / ".quarn/review"), 0750u);
  EXPECT_EQ(test::permission_bits(project / ".quarn/review/live.jsonl"), 0640u);
}

// Symbolic links in a reviewed project never carry a read or a write outside it; links that
// stay inside keep working. Each case runs through the kernel's resolution and the walk.
class FileCommandsLinks : public testing::TestWithParam<BeneathResolution> {
 protected:
  void SetUp() override { set_beneath_resolution(GetParam()); }
  void TearDown() override { set_beneath_resolution(BeneathResolution::kKernelWhereAvailable); }

  void expect_outside_untouched() {
    EXPECT_EQ(read_text(corpus.outside + "/secret.txt"), "secret");
    EXPECT_EQ(read_text(corpus.outside + "/bashrc.md"), "keep me");
    EXPECT_EQ(names_in(corpus.outside), (std::vector<std::string>{"bashrc.md", "secret.txt"}));
  }

  LinkCorpus corpus;
};

TEST_P(FileCommandsLinks, ReadFile) {
  for (const std::string rel : {"leak.txt", "leak_abs.txt", "outlink/secret.txt", "hop.txt"}) {
    EXPECT_EQ(message_of([&] { read_file(corpus.root, rel); }), "unsafe path component in " + rel);
  }
  for (const std::string rel : {"inside.txt", "inside_abs.txt", "srclink/app.py"}) {
    EXPECT_EQ(read_file(corpus.root, rel), "print(1)\n") << rel;
  }
}

// Writes never go through a link, even one that stays inside: a cloned repository can carry
// "plan/todo.md -> ../src/app.py" or "review.md -> src/app.py".
TEST_P(FileCommandsLinks, WriteFile) {
  for (const std::string rel :
       {"review.md", "outlink/plan.md", "outlink_abs/new/plan.md", "inplan.md", "srclink/x.md"}) {
    EXPECT_EQ(message_of([&] { write_file(corpus.root, rel, "x"); }),
              rel + " is a link; the viewer does not write through links");
  }
  expect_outside_untouched();
  EXPECT_EQ(read_text(corpus.root + "/docs/real.md"), "old plan");
  EXPECT_FALSE(exists(corpus.root + "/src/x.md"));
}

TEST_P(FileCommandsLinks, WriteBundle) {
  test::make_link("src/app.py", corpus.root + "/export.md");
  for (const std::string rel : {"review.md", "export.md", "outlink/review.json"}) {
    EXPECT_EQ(message_of([&] {
                write_bundle(corpus.root, {{"plain.md", "x"}, {rel, "# Review"}});
              }),
              rel + " is a link; the viewer does not write through links");
  }
  expect_outside_untouched();
  EXPECT_EQ(read_text(corpus.root + "/src/app.py"), "print(1)\n");
  EXPECT_FALSE(exists(corpus.root + "/plain.md"));
}

TEST_P(FileCommandsLinks, AppendLiveThroughALinkedHandOffFolder) {
  for (const std::string target : {"../outside", "handoff"}) {
    make_dirs(corpus.root + "/handoff");
    test::make_link(target, corpus.root + "/.quarn");
    EXPECT_EQ(message_of([&] { append_live(corpus.root, "{}"); }),
              ".quarn/review/live.jsonl is a link; the viewer does not write through links");
    ::unlink((corpus.root + "/.quarn").c_str());
  }
  expect_outside_untouched();
  EXPECT_TRUE(names_in(corpus.root + "/handoff").empty());
}

TEST_P(FileCommandsLinks, AppendLiveThroughALinkedLog) {
  make_dirs(corpus.root + "/.quarn/review");
  test::make_link(corpus.outside + "/secret.txt", corpus.root + "/.quarn/review/live.jsonl");
  EXPECT_EQ(message_of([&] { append_live(corpus.root, "{}"); }),
            ".quarn/review/live.jsonl is a link; the viewer does not write through links");
  expect_outside_untouched();
}

// A NUL byte ends the path for the system calls: "..\0" would be "..", and "x.py\0.md" would
// pass the .md rule and write x.py.
TEST_P(FileCommandsLinks, NulBytesInPathsAreRefusedBeforeAnythingElse) {
  using namespace std::string_literals;
  EXPECT_EQ(message_of([&] { read_file(corpus.root, "..\0/outside/secret.txt"s); }),
            "unsafe path component in ..\\u0000/outside/secret.txt");
  EXPECT_EQ(message_of([&] { write_file(corpus.root, "src/app.py\0.md"s, "x"); }),
            "unsafe path component in src/app.py\\u0000.md");
  EXPECT_EQ(message_of([&] { write_file(corpus.root, "src/app.py\0"s, "x"); }),
            "unsafe path component in src/app.py\\u0000");
  EXPECT_EQ(message_of([&] {
              write_bundle(corpus.root, {{"..\0/outside/bashrc.md"s, "x"}});
            }),
            "unsafe path component in ..\\u0000/outside/bashrc.md");
  EXPECT_EQ(read_text(corpus.root + "/src/app.py"), "print(1)\n");
  expect_outside_untouched();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FileCommandsLinks, test::both_resolutions(),
                         test::resolution_name);

}  // namespace
}  // namespace quarn
