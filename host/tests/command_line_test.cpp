/*
 * Checks the command-line parser in-process, with tables of argument lists and the exact options,
 * text or status each should give. Both outcomes share one variant, so a test first asks for the
 * alternative it expects and stops if the other came back. The last test checks the usage text
 * itself for names and line width.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "startup/app_identity.h"

namespace {

using quarn::AppOptions;
using quarn::EarlyExit;
using quarn::parse_command_line;

// Relative folders are resolved against the current folder, so expected paths are built from it
// rather than written out.
const std::string cwd = std::filesystem::current_path().string();

// Covers both spellings of --dev-url and the path clean-up: in "/a/./b/../c//" the "." and "b/.."
// drop out and the trailing slashes go, leaving "/a/c".
TEST(CommandLine, ReadsTheOptionsAndMakesTheFolderAbsolute) {
  struct Case {
    std::vector<std::string> args;
    bool automation;
    std::optional<std::string> dev_url, folder;
  };
  const Case cases[] = {
      {{}, false, std::nullopt, std::nullopt},
      {{"--automation", "shop"}, true, std::nullopt, cwd + "/shop"},
      {{"--dev-url", "http://127.0.0.1:5178", "/srv/shop/"},
       false,
       "http://127.0.0.1:5178",
       "/srv/shop"},
      {{"--dev-url=http://127.0.0.1:5178/x?y=1"},
       false,
       "http://127.0.0.1:5178/x?y=1",
       std::nullopt},
      {{"/a/./b/../c//"}, false, std::nullopt, "/a/c"},
      {{"."}, false, std::nullopt, cwd},
      {{"/"}, false, std::nullopt, "/"},
      {{"-"}, false, std::nullopt, cwd + "/-"},
      {{"--", "--automation"}, false, std::nullopt, cwd + "/--automation"},
      // A folder that does not exist is still handed over: the UI says it cannot be opened.
      {{"/no/such/folder"}, false, std::nullopt, "/no/such/folder"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_command_line(c.args);
    // Null when the parser gave an EarlyExit; the ASSERT then ends the test before the pointer is
    // used.
    const auto* options = std::get_if<AppOptions>(&parsed);
    ASSERT_NE(options, nullptr) << testing::PrintToString(c.args);
    EXPECT_EQ(options->automation, c.automation) << testing::PrintToString(c.args);
    EXPECT_EQ(options->dev_url, c.dev_url) << testing::PrintToString(c.args);
    EXPECT_EQ(options->folder, c.folder) << testing::PrintToString(c.args);
  }
}

// The folder or option before --help and --version does not matter, nor does the "x" after
// --version.
TEST(CommandLine, HelpAndVersionEndTheProgramSuccessfully) {
  const std::string version = std::string("quarn-code-viewer ") + quarn::kVersion + "\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--help"}, quarn::usage_text()},
      {{"-h"}, quarn::usage_text()},
      {{"shop", "--help"}, quarn::usage_text()},
      {{"--version"}, version},
      {{"--automation", "--version", "x"}, version},
  };
  for (const auto& [args, text] : cases) {
    const auto parsed = parse_command_line(args);
    const auto* early = std::get_if<EarlyExit>(&parsed);
    ASSERT_NE(early, nullptr) << testing::PrintToString(args);
    EXPECT_EQ(early->status, 0);
    EXPECT_EQ(early->text, text);
  }
}

// Options match as whole words, so "--help=all" is unknown; --dev-url is the one that accepts "=".
// After "--" the limit of one folder still holds.
TEST(CommandLine, AMalformedLineIsOneErrorLineThenTheUsageWithStatusTwo) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x", "shop"}, "unknown option -x"},
      {{"--help=all"}, "unknown option --help=all"},
      {{"--automation=yes"}, "unknown option --automation=yes"},
      {{"one", "two"}, "only one folder can be opened, got a second: two"},
      {{"--", "one", "two"}, "only one folder can be opened, got a second: two"},
      {{"--dev-url"}, "--dev-url needs a URL"},
      {{"--dev-url="}, "--dev-url needs a URL"},
      {{""}, "the folder name is empty"},
  };
  for (const auto& [args, problem] : cases) {
    const auto parsed = parse_command_line(args);
    const auto* early = std::get_if<EarlyExit>(&parsed);
    ASSERT_NE(early, nullptr) << testing::PrintToString(args);
    EXPECT_EQ(early->status, 2);
    EXPECT_EQ(early->text, "quarn-code-viewer: " + problem + "\n" + quarn::usage_text());
  }
}

TEST(CommandLine, UsageNamesEveryOptionAndServiceVariable) {
  const std::string usage = quarn::usage_text();
  EXPECT_TRUE(usage.starts_with("Usage: quarn-code-viewer [OPTION]... [FOLDER]\n"));
  for (const char* name : {"--dev-url URL", "--automation", "-h, --help", "--version",
                           "QUARN_MCP_URL", "QUARN_RAG_URL", "FOLDER"}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
  // Steps from newline to newline, which counts on the usage ending in one. The newline itself is
  // left out of the width, so 80 characters still pass.
  for (std::size_t start = 0, end; start < usage.size(); start = end + 1) {
    end = usage.find('\n', start);
    EXPECT_LE(end - start, 80u) << "line too wide for a terminal: "
                                << usage.substr(start, end - start);
  }
}

}  // namespace
