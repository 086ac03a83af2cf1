// The option table run against the real program, with no display to open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs_support.h"
#include "process_support.h"
#include "startup/app_identity.h"
#include "startup/command_line.h"

namespace {

using quarn::test::run_program;

#ifdef QUARN_APP_BINARY
// The variables through which GTK finds an X11 or a Wayland display.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY"};

// Compares both output streams in full: help and version text is expected on standard output with
// nothing on standard error, and errors the other way round.
TEST(Program, AnswersTheOptionTableWithoutADisplay) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string usage = quarn::usage_text();
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, std::string("quarn-code-viewer ") + quarn::kVersion + "\n", ""},
      {{"--frobnicate"}, 2, "", "quarn-code-viewer: unknown option --frobnicate\n" + usage},
      {{"a", "b"},
       2,
       "",
       "quarn-code-viewer: only one folder can be opened, got a second: b\n" + usage},
      {{"--dev-url"}, 2, "", "quarn-code-viewer: --dev-url needs a URL\n" + usage},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{QUARN_APP_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = run_program(argv, kNoDisplay);
    // EXPECT lets the loop go on after a failure, so the message carries the arguments to tell
    // which row failed.
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err) << testing::PrintToString(c.args);
  }
}

TEST(Program, AWellFormedLineGoesOnToOpenTheWindow) {
  // Without a display that is as far as it gets, and it says so.
  const auto run = run_program({QUARN_APP_BINARY, "/no/such/folder"}, kNoDisplay);
  // 1 means the application could not start, 2 a malformed line. The missing folder is not the
  // cause: the message names the display.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("error while running quarn-code-viewer: cannot open display"))
      << run.err;
}
#else
// Keeps the same test name in a build without the program, where it shows up as skipped rather
// than absent.
TEST(Program, AnswersTheOptionTableWithoutADisplay) {
  GTEST_SKIP() << "the desktop program is not part of this build";
}
#endif

}  // namespace
