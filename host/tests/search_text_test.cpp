/*
 * Runs text searches over small folder trees built in temporary directories and checks the JSON
 * that SearchRunner answers with. The runner answers through a callback, so answer_of turns each
 * call into a future the test can block on, and hits reduces a result to sorted strings that
 * compare easily. Most cases use a fresh runner for one search; the streaming and cancelling tests
 * share one runner across calls, because a new start replaces the search before it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "commands/search_options.h"
#include "commands/search_runner.h"
#include "fs_support.h"

namespace {

using quarn::SearchOptions;
using quarn::SearchRunner;
using quarn::test::make_dirs;
using quarn::test::TempDir;
using quarn::test::write_text;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// One call's answer: the parsed result, or the failure text in `error`.
struct Outcome {
  Json result;
  std::string error;
};

// Calls `call` with an answer that fulfils the returned future.
template <typename Call>
std::future<Outcome> answer_of(Call&& call) {
  // The callback can outlive this function, so it shares ownership of the promise; a shared
  // pointer also keeps the lambda copyable, which a promise held by value would not. The callback
  // must run once: a second set_value throws, and if it is dropped uncalled, get() on the future
  // throws instead of hanging.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  call([promise](bool ok, std::string text) {
    promise->set_value(ok ? Outcome{Json::parse(text), ""} : Outcome{Json(), text});
  });
  return future;
}

// Blocks until the runner answers. With stream set, that first answer may come before the search
// has ended.
Outcome search(SearchRunner& runner, const SearchOptions& options, bool stream = false) {
  return answer_of([&](auto answer) { runner.start(options, stream, answer); }).get();
}

Outcome search(const SearchOptions& options) {
  SearchRunner runner;
  return search(runner, options);
}

SearchOptions query(const std::string& root, const std::string& text) {
  SearchOptions options;
  options.root = root;
  options.query = text;
  return options;
}

// "path:line:column" of every match, sorted: rg searches files in parallel.
Lines hits(const Outcome& outcome) {
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
  EXPECT_EQ(outcome.error, "");
  Lines out;
  for (const Json& match : outcome.result["matches"]) {
    out.push_back(match["path"].get<std::string>() + ":" +
                  std::to_string(match["line"].get<int>()) + ":" +
                  std::to_string(match["column"].get<int>()));
  }
  // The order is that of plain text, not of line numbers: "a:10:1" sorts before "a:2:1".
  std::sort(out.begin(), out.end());
  return out;
}

// For a rel without a folder, the last "/" is the one after the root, so the parent to create is
// the root itself.
void write_file(const TempDir& root, const std::string& rel, const std::string& text) {
  const std::string path = root / rel;
  make_dirs(path.substr(0, path.rfind('/')));
  write_text(path, text);
}

struct OptionCase {
  const char* name;
  SearchOptions options;
  Lines expected;
};

// Each case yields one hit per matching line, at its first match, with columns counted from 1.
// Leaving case_sensitive unset gives smart case, so it has three states: unset, "HANDLE" would
// match nothing here, while an explicit false makes it match all six lines.
TEST(SearchText, OptionsChooseWhatMatches) {
  TempDir root;
  write_file(root, "app.py", "def handle(request):\n    Handler = request\n    handled = 1\n");
  write_file(root, "lib/util.py", "a.b = handle\nx = a+b\n");
  write_file(root, "lib/notes.md", "handle it\n");
  write_file(root, "-e", "handle dash\n");

  auto with = [&](std::string text, auto change) {
    SearchOptions options = query(root.path(), text);
    change(options);
    return options;
  };
  const auto same = [](SearchOptions&) {};
  // The file named "-e" checks that a path starting with a dash is reported like the others. It is
  // absent from the results for the query "-e", because names are not searched, only contents.
  const OptionCase cases[] = {
      {"smart case: lower case query ignores case",
       with("handle", same),
       {"-e:1:1", "app.py:1:5", "app.py:2:5", "app.py:3:5", "lib/notes.md:1:1", "lib/util.py:1:7"}},
      {"smart case: a capital makes case matter", with("Handle", same), {"app.py:2:5"}},
      {"case sensitive",
       with("handle", [](auto& o) { o.case_sensitive = true; }),
       {"-e:1:1", "app.py:1:5", "app.py:3:5", "lib/notes.md:1:1", "lib/util.py:1:7"}},
      {"case insensitive with a capital",
       with("HANDLE", [](auto& o) { o.case_sensitive = false; }),
       {"-e:1:1", "app.py:1:5", "app.py:2:5", "app.py:3:5", "lib/notes.md:1:1", "lib/util.py:1:7"}},
      {"whole word",
       with("handle", [](auto& o) { o.whole_word = true; }),
       {"-e:1:1", "app.py:1:5", "lib/notes.md:1:1", "lib/util.py:1:7"}},
      {"literal by default: a+b is text", with("a+b", same), {"lib/util.py:2:5"}},
      {"regular expression",
       with("a.b", [](auto& o) { o.regex = true; }),
       {"lib/util.py:1:1", "lib/util.py:2:5"}},
      {"literal dot", with("a.b", same), {"lib/util.py:1:1"}},
      {"include glob", with("handle", [](auto& o) { o.include = {"*.md"}; }), {"lib/notes.md:1:1"}},
      {"exclude glob",
       with("handle",
            [](auto& o) {
              o.exclude = {"*.py", "lib/**"};
            }),
       {"-e:1:1"}},
      {"a query that looks like an option is text", with("--files", same), {}},
      {"a dash query", with("-e", same), {}},
  };
  for (const OptionCase& c : cases) EXPECT_EQ(hits(search(c.options)), c.expected) << c.name;
}

// Ranges are half-open and count UTF-16 units, not bytes. In a.txt "é" takes unit 0, "😀" units 1
// and 2 and the space unit 3, so the first foo is [4,7] and its column is 4 + 1 = 5. The text
// comes back without its "\r\n".
TEST(SearchText, ResultCarriesLineTextRangesAndCounts) {
  TempDir root;
  // "é" is one UTF-16 unit and two bytes; "😀" two units and four bytes.
  write_file(root, "a.txt", "é😀 foo and foo\r\nno\n");
  write_file(root, "b.txt", std::string("bad \xff byte foo\n"));

  const Outcome outcome = search(query(root.path(), "foo"));

  ASSERT_EQ(outcome.error, "");
  const Json& result = outcome.result;
  EXPECT_EQ(result["files"], 2);
  // The total counts matching lines, not occurrences: a.txt has two foos on one line and adds 1.
  EXPECT_EQ(result["total"], 2);
  EXPECT_EQ(result["truncated"], false);
  EXPECT_EQ(result["done"], true);
  EXPECT_EQ(result["cancelled"], false);
  for (const Json& match : result["matches"]) {
    if (match["path"] == "a.txt") {
      EXPECT_EQ(match["text"], "é😀 foo and foo");
      EXPECT_EQ(match["line"], 1);
      EXPECT_EQ(match["column"], 5);
      EXPECT_EQ(match["ranges"], Json::parse("[[4,7],[12,15]]"));
    } else {
      EXPECT_EQ(match["text"], "bad \uFFFD byte foo");
      // The invalid byte becomes a single U+FFFD, one unit long, so foo starts at 4 + 1 + 6 = 11.
      EXPECT_EQ(match["ranges"], Json::parse("[[11,14]]"));
    }
  }
}

TEST(SearchText, SkipsIgnoredAndHiddenFoldersAndHonoursGitignoreWithinTheRootOnly) {
  TempDir tmp;
  write_text(tmp / ".gitignore", "kept.txt\n");  // above the root: not the project's rules
  const std::string root = tmp / "project";
  for (const char* rel : {"src/a.txt", "node_modules/pkg/a.txt", ".git/a.txt", ".github/a.txt",
                          "src/__pycache__/a.txt", "src/.venv/a.txt", ".quarn/review/a.txt", ".env",
                          "node_modules.txt", "kept.txt", "generated/a.txt", "log.tmp"}) {
    const std::string path = root + "/" + rel;
    make_dirs(path.substr(0, path.rfind('/')));
    write_text(path, "needle\n");
  }
  write_text(root + "/.gitignore", "generated/\n*.tmp\n");

  EXPECT_EQ(hits(search(query(root, "needle"))),
            (Lines{".env:1:1", ".quarn/review/a.txt:1:1", "kept.txt:1:1", "node_modules.txt:1:1",
                   "src/a.txt:1:1"}));
}

TEST(SearchText, NeverFollowsLinks) {
  quarn::test::LinkCorpus corpus;
  EXPECT_EQ(hits(search(query(corpus.root, "secret"))), Lines{});
  EXPECT_EQ(hits(search(query(corpus.root, "keep me"))), Lines{});
  // This query must find something; without it, the two empty results above could also mean that
  // nothing was searched.
  EXPECT_EQ(hits(search(query(corpus.root, "print"))), Lines{"src/app.py:1:1"});
}

TEST(SearchText, SkipsBinaryFilesAndFilesOver4MiB) {
  TempDir root;
  // The explicit length keeps the bytes after the NUL: 6 letters plus 3 bytes make 9.
  write_file(root, "image.bin", std::string("needle\0\x01\x02", 9));
  const std::string line = "needle\n";
  // Exactly 4 MiB, with the first 7 bytes overwritten so the size does not change. The limit is
  // inclusive: this file is searched, and the same content plus one byte is not.
  std::string exact(4194304, 'x');
  exact.replace(0, line.size(), line);
  write_file(root, "exact.txt", exact);
  write_file(root, "over.txt", exact + "x");

  EXPECT_EQ(hits(search(query(root.path(), "needle"))), Lines{"exact.txt:1:1"});
}

TEST(SearchText, KeepsAtMostMaxResultsAndCountsTheRest) {
  TempDir root;
  std::string many;
  for (int i = 0; i < 30; ++i) many += "hit\n";
  write_file(root, "many.txt", many);
  write_file(root, "one.txt", "hit\n");
  SearchOptions options = query(root.path(), "hit");
  // The cap limits only what is returned. Counting goes on past it, so total is 30 + 1 = 31 and
  // both files are counted, whichever file the 10 kept matches come from.
  options.max_results = 10;

  const Outcome outcome = search(options);

  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.result["matches"].size(), 10u);
  EXPECT_EQ(outcome.result["truncated"], true);
  EXPECT_EQ(outcome.result["total"], 31);
  EXPECT_EQ(outcome.result["files"], 2);
}

TEST(SearchText, BadInputIsAnsweredWithoutRunningAnything) {
  TempDir root;
  write_file(root, "a.txt", "text\n");
  SearchOptions bad_regex = query(root.path(), "(unclosed");
  bad_regex.regex = true;

  const std::string message = search(bad_regex).error;
  EXPECT_NE(message.find("regex parse error"), std::string::npos) << message;
  EXPECT_NE(message.find("unclosed group"), std::string::npos) << message;

  // The same text as a literal is fine.
  EXPECT_EQ(search(query(root.path(), "(unclosed")).error, "");

  // An empty query is not an error: it is answered as a finished search without matches.
  const Outcome empty = search(query(root.path(), ""));
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(empty.result["matches"], Json::array());
  EXPECT_EQ(empty.result["done"], true);

  EXPECT_EQ(search(query("", "text")).error, "no project root open");
  EXPECT_EQ(search(query(root / "a.txt", "text")).error, root / "a.txt" + " is not a directory");
  EXPECT_EQ(search(query(root / "missing", "text")).error,
            root / "missing" + " is not a directory");

  SearchRunner no_rg(root / "missing-rg");
  EXPECT_EQ(search(no_rg, query(root.path(), "text")).error,
            "No such file or directory (os error 2)");
}

TEST(SearchText, StreamsBatchesFromACursor) {
  TempDir root;
  write_file(root, "a.txt", "one\ntwo one\n");
  SearchRunner runner;

  const Outcome first = search(runner, query(root.path(), "one"), /*stream=*/true);
  ASSERT_EQ(first.error, "");
  const auto id = first.result["search"].get<std::uint64_t>();
  // Whatever the first answer held, asking from 1 gives the second line once the search ended.
  Outcome rest;
  do {
    rest = answer_of([&](auto answer) { runner.next(id, 1, answer); }).get();
  } while (rest.result["done"] != true);
  ASSERT_EQ(rest.result["matches"].size(), 1u);
  EXPECT_EQ(rest.result["matches"][0]["line"], 2);

  // A search that another replaced answers as ended and cancelled.
  search(runner, query(root.path(), "two"));
  const Outcome stale = answer_of([&](auto answer) { runner.next(id, 0, answer); }).get();
  EXPECT_EQ(stale.result["done"], true);
  EXPECT_EQ(stale.result["cancelled"], true);
}

// Signal 0 delivers nothing and only checks that the pid exists. A zombie still exists, so ESRCH
// means the child was reaped as well as killed.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A stand-in for rg that never ends by itself: it becomes `sleep` in the same process, so killing
// and reaping it is exactly what a long rg run needs.
std::string endless_program(const TempDir& dir) {
  const std::string path = dir / "endless-rg";
  write_text(path, "#!/bin/sh\nexec sleep 600\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The child may not exist yet when start returns, so this polls for up to 500 x 10 ms = 5 s. If
// none appears the result is negative, which callers must check.
pid_t wait_for_child(const SearchRunner& runner) {
  for (int i = 0; i < 500 && runner.running_pid() < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return runner.running_pid();
}

TEST(SearchText, CancelAndANewSearchKillAndReapTheRunningChild) {
  TempDir root;
  SearchRunner runner(endless_program(root));

  auto cancelled = answer_of([&](auto a) { runner.start(query(root.path(), "x"), false, a); });
  const pid_t first = wait_for_child(runner);
  // Must be fatal: kill treats a pid of 0 or below as a group of processes, so process_gone would
  // no longer ask about one child.
  ASSERT_GT(first, 0);
  runner.cancel();
  const Outcome outcome = cancelled.get();
  EXPECT_EQ(outcome.result["cancelled"], true);
  EXPECT_EQ(outcome.result["done"], true);
  // Checked right after the answer, with no retry, so the runner has to reap the child before it
  // answers.
  EXPECT_TRUE(process_gone(first)) << "pid " << first << " is still there (a zombie?)";

  auto replaced = answer_of([&](auto a) { runner.start(query(root.path(), "y"), true, a); });
  const pid_t second = wait_for_child(runner);
  ASSERT_GT(second, 0);
  auto latest = answer_of([&](auto a) { runner.start(query(root.path(), "z"), true, a); });
  EXPECT_EQ(replaced.get().result["cancelled"], true);
  EXPECT_TRUE(process_gone(second));
  const pid_t third = wait_for_child(runner);
  EXPECT_GT(third, 0);
  // The second child is already gone here, so seeing its pid again would mean the runner still
  // reports the replaced search.
  EXPECT_NE(third, second);
  runner.cancel();
  EXPECT_EQ(latest.get().result["cancelled"], true);
  EXPECT_TRUE(process_gone(third));
}

// Each user-supplied value must be its own element straight after its flag, so that rg reads it as
// that flag's value even when it starts with dashes. The closing "--" ends the options, leaving
// "." as the path to search.
TEST(SearchText, RgArgumentsKeepPageTextOutOfOptionPositions) {
  SearchOptions options;
  options.query = "--pre=sh";
  options.include = {"--follow"};
  const auto argv = quarn::rg_arguments("/usr/bin/rg", options);
  const auto at = [&](const std::string& arg) { return std::find(argv.begin(), argv.end(), arg); };
  ASSERT_NE(at("--pre=sh"), argv.end());
  EXPECT_EQ(*(at("--pre=sh") - 1), "--regexp");
  EXPECT_EQ(*(at("--follow") - 1), "--glob");
  EXPECT_EQ(argv.back(), ".");
  EXPECT_EQ(*(argv.end() - 2), "--");
}

}  // namespace
