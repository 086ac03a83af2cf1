#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "fs_support.h"
#include "http_support.h"

namespace fs = std::filesystem;
using quarn::test::TempDir;

namespace {

// Stands in for the GTK main loop: answers are queued here and run by the test's own thread.
class MainQueue {
 public:
  // Callable from any thread. The lock is released before notifying, so the woken thread does not
  // run into a mutex still held.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

  // Runs queued work until `done` holds; fails the test after a few seconds.
  template <typename Done>
  void run_until(Done done) {
    // Set once, so the ten seconds cover the whole call and not each wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // `done` is checked without the lock: it looks at state changed by queued work, which runs on
    // this same thread.
    while (!done()) {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wake-ups and against work queued before the wait
      // began. FAIL returns from run_until alone, so the caller carries on.
      if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
        FAIL() << "no answer in time";
      }
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked before running, because the work may post more and would otherwise block on the
      // mutex this thread holds.
      lock.unlock();
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

struct Answers {
  std::vector<quarn::CommandAnswer> received;
  std::vector<std::thread::id> threads;
};

class CommandTableTest : public ::testing::Test {
 protected:
  // The callback holds a reference, so `into` has to outlive every answer still to come.
  quarn::AnswerFn record(Answers& into) {
    return [&into](quarn::CommandAnswer answer) {
      into.received.push_back(std::move(answer));
      into.threads.push_back(std::this_thread::get_id());
    };
  }

  // Works for answers given inside dispatch as well as queued ones: if the answer is already
  // there, run_until returns without waiting.
  quarn::CommandAnswer call(const std::string& command, const std::string& args) {
    Answers answers;
    table_.dispatch(command, args, record(answers));
    main_.run_until([&] { return !answers.received.empty(); });
    EXPECT_EQ(answers.received.size(), 1u);
    // The answer must arrive on the test's thread, which plays the main thread. After a timeout
    // the list is empty, and at() then throws instead of reading past the end.
    EXPECT_EQ(answers.threads.at(0), std::this_thread::get_id());
    return answers.received.at(0);
  }

  std::string error_of(const std::string& command, const std::string& args) {
    const quarn::CommandAnswer answer = call(command, args);
    EXPECT_FALSE(answer.ok) << answer.text;
    return answer.text;
  }

  // Declared before table_, as is picker_, so both outlive it and its callbacks stay valid while
  // it is being destroyed.
  MainQueue main_;
  std::function<std::optional<std::string>()> picker_ = [] { return std::nullopt; };
  // The second callback looks picker_ up at call time, so a test can swap it after the table is
  // built.
  quarn::CommandTable table_{{[this](std::function<void()> work) { main_.post(std::move(work)); },
                              [this] { return picker_(); }},
                             2};
};

TEST_F(CommandTableTest, ArgumentErrorsCarryTheCommandLayersTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"read_tree", "{}", "command read_tree missing required key root"},
      {"read_tree", R"({"root":null})",
       "invalid args `root` for command `read_tree`: invalid type: null, expected a string"},
      {"read_tree", R"({"root":7})",
       "invalid args `root` for command `read_tree`: invalid type: number, expected a string"},
      {"read_tree", R"({"root":"/","maxEntries":-1})",
       "invalid args `maxEntries` for command `read_tree`: invalid value: integer `-1`, expected a "
       "non-negative integer"},
      {"read_tree", R"({"root":"/","maxEntries":2.5})",
       "invalid args `maxEntries` for command `read_tree`: invalid value: floating point `2.5`, "
       "expected a non-negative integer"},
      {"read_tree", R"({"root":"/","maxEntries":"10"})",
       "invalid args `maxEntries` for command `read_tree`: invalid type: string, expected a "
       "non-negative integer"},
      {"read_file", R"({"root":"/r"})", "command read_file missing required key relPath"},
      {"write_file", R"({"relPath":"plan/a.md","contents":""})",
       "command write_file missing required key root"},
      {"write_file", R"({"root":"/r","relPath":"plan/a.md","contents":false})",
       "invalid args `contents` for command `write_file`: invalid type: boolean, expected a "
       "string"},
      {"write_bundle", R"({"root":"/r"})", "command write_bundle missing required key files"},
      {"write_bundle", R"({"root":"/r","files":["review.md"]})",
       "invalid args `files` for command `write_bundle`: invalid type: array, expected a map of "
       "strings"},
      {"append_live", R"({"root":"/r"})", "command append_live missing required key line"},
      {"http_request", R"({"method":"GET","url":"http://127.0.0.1:9/"})",
       "command http_request missing required key headers"},
      {"http_request", R"({"method":"GET","url":"http://127.0.0.1:9/","headers":{},"body":1})",
       "invalid args `body` for command `http_request`: invalid type: number, expected a string"},
      {"http_request", R"({"method":"GET","url":"http://127.0.0.1:9/","headers":{"Accept":[]}})",
       "invalid args `headers` for command `http_request`: invalid type: array, expected a string "
       "for member `Accept`"},
      {"search_text", R"({"root":"/r"})", "command search_text missing required key query"},
      {"search_text", R"({"root":"/r","query":"x","regex":"yes"})",
       "invalid args `regex` for command `search_text`: invalid type: string, expected a boolean"},
      {"search_text", R"({"root":"/r","query":"x","include":"*.py"})",
       "invalid args `include` for command `search_text`: invalid type: string, expected a "
       "sequence of strings"},
      {"search_text", R"({"root":"/r","query":"x","exclude":[1]})",
       "invalid args `exclude` for command `search_text`: invalid type: number, expected a "
       "string"},
      {"watch_changes", R"({"cursor":null})", "command watch_changes missing required key root"},
      {"watch_changes", R"({"root":"/r","cursor":7})",
       "invalid args `cursor` for command `watch_changes`: invalid type: number, expected a "
       "string"},
      {"watch_changes", R"({"root":"","cursor":null})", "no project root open"},
      {"watch_changes", R"({"root":"/nonexistent-quarn-root","cursor":null})",
       "/nonexistent-quarn-root is not a directory"},
      {"stop_watch", "{}", "command stop_watch missing required key root"},
      {"pick_up_folder", "{}", "Command pick_up_folder not found"},
      {"", "{}", "Command  not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.command, c.args), c.message) << c.command << " " << c.args;
  }
}

TEST(CommandList, EachNameHasOneRowAndEveryRowIsFound) {
  std::set<std::string_view> names;
  for (const quarn::Command& command : quarn::command_list()) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
    // Compares addresses, so find_command has to return the row itself and not another with an
    // equal name.
    EXPECT_EQ(quarn::find_command(command.name), &command);
  }
  // One letter short of read_file: a prefix must not match.
  EXPECT_EQ(quarn::find_command("read_fil"), nullptr);
}

// Argument text is parsed in time linear in its size (an object of 200 000 members once took
// over half a minute), and text past the limit is refused unread.
TEST_F(CommandTableTest, LargeArgumentsAreParsedOnceAndOversizedOnesRefused) {
  const TempDir tmp;
  std::string args = R"({"root":")" + tmp.path() + R"(","relPath":"a.md","contents":"x")";
  for (int i = 0; i < 200000; ++i) args += ",\"k" + std::to_string(i) + "\":0";
  args += "}";
  const auto started = std::chrono::steady_clock::now();
  const quarn::CommandAnswer answer = call("write_file", args);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_TRUE(fs::exists(fs::path(tmp.path()) / "a.md"));
  std::cout << "200000 members: " << std::chrono::duration<double>(took).count() << " s\n";

  // One byte over the limit. Blanks alone are not valid JSON, so getting the size message rather
  // than a parse error shows the length is checked first.
  std::string oversized(quarn::CommandTable::kMaxArgsBytes + 1, ' ');
  EXPECT_EQ(error_of("write_file", oversized),
            "arguments of command `write_file` larger than 67108864 bytes");
}

TEST_F(CommandTableTest, SearchTextAnswersOnceOnTheMainThreadWithTheWholeResult) {
  TempDir root;
  std::ofstream(root / "a.py") << "x = 1\nprint(x)\n";
  const std::string root_json = nlohmann::json(root.path()).dump();

  const quarn::CommandAnswer answer =
      call("search_text", R"({"root":)" + root_json + R"(,"query":"x","wholeWord":true})");

  ASSERT_TRUE(answer.ok) << answer.text;
  // Lines and columns count from 1, ranges from 0 with the end excluded: the x in "print(x)" is
  // the seventh character, so column 7 and range [6,7].
  EXPECT_EQ(answer.text,
            R"J({"matches":[{"path":"a.py","line":1,"column":1,"text":"x = 1","ranges":[[0,1]]},)J"
            R"J({"path":"a.py","line":2,"column":7,"text":"print(x)","ranges":[[6,7]]}],)J"
            R"J("truncated":false,"files":1,"total":2,"search":1,"done":true,"cancelled":false})J");
  EXPECT_EQ(call("cancel_search", "{}").text, "null");
}

// A large write is parsed on the pool: the main loop goes on answering while it parses, and the
// main-thread commands behind it still run in arrival order.
TEST_F(CommandTableTest, ALargeWriteIsParsedOffTheMainLoopAndKeepsArrivalOrder) {
  const TempDir tmp;
  quarn::test::write_text(tmp / "b.txt", "read me");
  const std::string root = R"({"root":")" + tmp.path() + R"(",)";
  // 16777216 characters, large enough to be parsed off the main loop and still under the argument
  // limit.
  const std::string large = std::string(16u * 1024 * 1024, 'x');
  std::vector<std::string> order;
  const auto named = [&](std::string name) {
    return [&order, name](quarn::CommandAnswer answer) {
      EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
      order.push_back(name);
    };
  };

  table_.dispatch("write_file", root + R"("relPath":"a.md","contents":")" + large + R"("})",
                  named("large write"));
  EXPECT_TRUE(order.empty()) << "the large write ran inside dispatch, on the main loop";
  table_.dispatch("write_file", root + R"("relPath":"a.md","contents":"small"})",
                  named("small write"));
  table_.dispatch("read_file", root + R"("relPath":"b.txt"})", named("read"));
  EXPECT_TRUE(order.empty()) << "the small write overtook the large one";
  main_.run_until([&] { return order.size() == 3; });

  // The read was dispatched last but answers first, as it does not wait for the writes. The small
  // write does wait for the large one.
  EXPECT_EQ(order, (std::vector<std::string>{"read", "large write", "small write"}));
  // Both writes go to a.md; had the small one run first, the file would now hold the large text.
  EXPECT_EQ(quarn::test::read_text(tmp / "a.md"), "small");

  // With nothing queued, a small write still answers before dispatch returns.
  table_.dispatch("write_file", root + R"("relPath":"a.md","contents":"next"})",
                  named("next write"));
  // Checked without run_until, so the answer must have come inside dispatch.
  EXPECT_EQ(order.back(), "next write");
}

// A large argument text that does not parse fails in its turn with the parser's message.
TEST_F(CommandTableTest, ALargeArgumentThatDoesNotParseFailsInItsTurn) {
  const std::string broken = R"({"contents":")" + std::string(1024 * 1024, 'x');
  const std::string message = error_of("write_file", broken);
  // rfind with position 0 tests for a prefix. The rest is the parser's own wording and is left
  // open.
  EXPECT_EQ(message.rfind("invalid args for command `write_file`: ", 0), 0u) << message;
}

// The first file is valid and the second is a number, so an empty folder afterwards shows the
// whole map is checked before the first write.
TEST_F(CommandTableTest, ABundleWithANonStringMemberWritesNothing) {
  const TempDir tmp;
  const fs::path root = tmp.path();
  const std::string args =
      R"({"root":")" + root.string() + R"(","files":{"review.md":"# ok","review.json":3}})";

  EXPECT_EQ(error_of("write_bundle", args),
            "invalid args `files` for command `write_bundle`: invalid type: number, expected a "
            "string for member `review.json`");
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(CommandTableTest, ReadTreeAnswersEntriesAsJsonWithMembersInOrder) {
  const TempDir tmp;
  const fs::path root = tmp.path();
  fs::create_directories(root / "src");
  std::ofstream(root / "src" / "app.py") << "x";
  const std::string root_json = "\"" + root.string() + "\"";

  const quarn::CommandAnswer answer = call("read_tree", R"({"root":)" + root_json + "}");

  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, R"([{"path":"src","name":"src","dir":"","isFile":false},)"
                         R"({"path":"src/app.py","name":"app.py","dir":"src","isFile":true}])");
  // A cap of 0 is taken literally and gives no entries, unlike a null one; the unknown member
  // "extra" is ignored.
  EXPECT_EQ(call("read_tree", R"({"root":)" + root_json + R"(,"maxEntries":0,"extra":1})").text,
            "[]");
}

TEST_F(CommandTableTest, AbsentOrNullCapMeansEightThousand) {
  const TempDir tmp;
  const fs::path root = tmp.path();
  // One file more than the cap, so a count of 8000 shows the list was cut. The temporary stream
  // creates an empty file and closes it at once.
  for (int i = 0; i < 8001; ++i) std::ofstream(root / std::to_string(i));
  const std::string root_json = "\"" + root.string() + "\"";

  for (const std::string& args :
       {R"({"root":)" + root_json + "}", R"({"root":)" + root_json + R"(,"maxEntries":null})"}) {
    const quarn::CommandAnswer answer = call("read_tree", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(nlohmann::json::parse(answer.text).size(), 8000u) << args;
  }
}

// Nothing runs the queue here, so both answers must come from inside dispatch. The two calls each
// lack a required key, so no file is written.
TEST_F(CommandTableTest, WritingCommandsAnswerBeforeDispatchReturns) {
  Answers answers;
  table_.dispatch("append_live", R"({"root":"/r"})", record(answers));
  table_.dispatch("write_file", "{}", record(answers));

  ASSERT_EQ(answers.received.size(), 2u);
  EXPECT_EQ(answers.received[0].text, "command append_live missing required key line");
  EXPECT_EQ(answers.received[1].text, "command write_file missing required key root");
}

TEST_F(CommandTableTest, PickFolderRunsOffTheMainThreadAndRepairsItsPath) {
  std::thread::id picker_thread;
  picker_ = [&] {
    picker_thread = std::this_thread::get_id();
    // The byte FF cannot occur in UTF-8. The answer is expected to carry U+FFFD, encoded as EF BF
    // BD, in its place.
    return std::optional<std::string>("/home/r\xFF/proj");
  };
  EXPECT_EQ(call("pick_folder", "{}").text, "\"/home/r\xEF\xBF\xBD/proj\"");
  EXPECT_NE(picker_thread, std::this_thread::get_id());

  picker_ = [] { return std::nullopt; };
  // Empty argument text is accepted like "{}", and a cancelled chooser is a success with null, not
  // an error.
  const quarn::CommandAnswer cancelled = call("pick_folder", "");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "null");
}

TEST_F(CommandTableTest, AnOpenChooserDoesNotHoldUpOtherPoolCommands) {
  std::promise<std::optional<std::string>> chooser_closed;
  // Shared, because std::function needs a copyable callable and a plain future can only be moved.
  // get() blocks the picker's thread until the test sets the value, like a chooser left open.
  auto closed = chooser_closed.get_future().share();
  picker_ = [closed] { return closed.get(); };

  Answers pick, tree;
  table_.dispatch("pick_folder", "{}", record(pick));
  table_.dispatch("read_tree", R"({"root":""})", record(tree));
  main_.run_until([&] { return !tree.received.empty(); });

  // The message starts with the path, which is empty here, hence the leading space.
  EXPECT_EQ(tree.received.at(0).text, " is not a directory");
  EXPECT_TRUE(pick.received.empty());
  chooser_closed.set_value("/chosen");
  main_.run_until([&] { return !pick.received.empty(); });
  EXPECT_EQ(pick.received.at(0).text, "\"/chosen\"");
}

TEST_F(CommandTableTest, GitCommandsRunOnThePoolBesideAnOpenChooser) {
  std::promise<std::optional<std::string>> chooser_closed;
  auto closed = chooser_closed.get_future().share();
  picker_ = [closed] { return closed.get(); };
  const TempDir tmp;
  const std::string root_json = "\"" + tmp.path() + "\"";

  Answers pick, status, diff;
  table_.dispatch("pick_folder", "{}", record(pick));
  table_.dispatch("git_status", R"({"root":)" + root_json + "}", record(status));
  table_.dispatch("git_diff", R"({"root":)" + root_json + R"(,"base":null})", record(diff));
  main_.run_until([&] { return !status.received.empty() && !diff.received.empty(); });

  EXPECT_EQ(status.received.at(0).text, R"({"repo":false})");
  // A null `base` is accepted; the missing `path` is what fails.
  EXPECT_EQ(diff.received.at(0).text, "command git_diff missing required key path");
  EXPECT_TRUE(pick.received.empty());
  chooser_closed.set_value(std::nullopt);
  main_.run_until([&] { return !pick.received.empty(); });
}

// Waiting watch calls are kept by the watcher, not by pool threads: with more of them waiting
// than the pool has threads, reads are still answered; stop_watch then answers each one.
TEST_F(CommandTableTest, WaitingWatchCallsHoldNoPoolThread) {
  const TempDir roots[3];
  Answers waiting[3];
  for (int i = 0; i < 3; ++i) {
    const std::string root_json = nlohmann::json(roots[i].path()).dump();
    const quarn::CommandAnswer started =
        call("watch_changes", R"({"root":)" + root_json + R"(,"cursor":null})");
    ASSERT_TRUE(started.ok) << started.text;
    const std::string cursor = nlohmann::json::parse(started.text)["cursor"];
    table_.dispatch("watch_changes",
                    R"({"root":)" + root_json + R"(,"cursor":")" + cursor + R"("})",
                    record(waiting[i]));
  }
  quarn::test::write_text(roots[0] / "a.txt", "x");
  EXPECT_EQ(call("read_file",
                 R"({"root":)" + nlohmann::json(roots[0].path()).dump() + R"(,"relPath":"a.txt"})")
                .text,
            "\"x\"");
  main_.run_until([&] { return !waiting[0].received.empty(); });
  EXPECT_EQ(nlohmann::json::parse(waiting[0].received.at(0).text)["paths"],
            nlohmann::json::array({"a.txt"}));

  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(call("stop_watch", R"({"root":)" + nlohmann::json(roots[i].path()).dump() + "}").text,
              "null");
    main_.run_until([&] { return !waiting[i].received.empty(); });
    const auto answer = nlohmann::json::parse(waiting[i].received.at(0).text);
    EXPECT_EQ(answer["paths"], nlohmann::json::array());
    EXPECT_EQ(answer["overflow"], false);
  }
}

TEST_F(CommandTableTest, HttpRequestAnswersStatusBodyAndHeadersInOrder) {
  quarn::test::LoopbackServer server([](const quarn::test::ReceivedRequest&) {
    return quarn::test::http_response(201, "{\"ok\":true}", "X-B: 2\r\nX-A: 1\r\nx-b: 3\r\n");
  });
  const quarn::CommandAnswer answer =
      call("http_request", R"({"method":"GET","url":")" + server.url() + R"(","headers":{}})");
  ASSERT_TRUE(answer.ok) << answer.text;
  // Header names are put in lower case and repeated ones joined at the place of the first: X-B: 2
  // and x-b: 3 become "x-b":"2, 3", ahead of x-a. The content-length 11 is the size of
  // {"ok":true}.
  EXPECT_EQ(answer.text, R"({"status":201,"body":"{\"ok\":true}","headers":{"content-length":"11",)"
                         R"("connection":"close","x-b":"2, 3","x-a":"1"}})");
}

}  // namespace
