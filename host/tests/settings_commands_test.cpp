/*
 * Exercises reading, writing and zoom commands end to end, checking JSON answers, exact error
 * texts and what is left on disk. Most tests send a command name and JSON arguments through the
 * fixture's command table, then run on the test thread whatever work the table posts until an
 * answer arrives. Environment overrides steer where the settings folder resolves, and they nest,
 * so an inner one gives way to the outer when its block ends. The concurrent-write test and the
 * folder lookup test also call the settings functions directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "commands/settings_file.h"
#include "fs_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quarn::test::exists;
using quarn::test::message_of;
using quarn::test::read_text;
using quarn::test::TempDir;
using quarn::test::write_text;

namespace {

// Sorted because directory iteration has no specified order. Entries inside subfolders are not
// listed.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets an environment variable for the test's life, putting back what was there.
class ScopedEnv {
 public:
  // A null value removes the variable, while "" sets it to an empty string; the folder lookup test
  // needs both. The name is kept as a bare pointer, so it must outlive this object, as a string
  // literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, since a later setenv or unsetenv may invalidate the pointer getenv
    // returned. If the variable was not set, old_ stays empty and the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The settings commands through the command table, with the configuration folder in a fresh
// temporary folder; answers that come back through the main loop are run here.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  // An answer given during dispatch skips the loop. Otherwise posted work is run one piece at a
  // time until one of them fills the answer in.
  quarn::CommandAnswer call(const std::string& command, const std::string& args) {
    std::optional<quarn::CommandAnswer> answer;
    table_.dispatch(command, args, [&](quarn::CommandAnswer a) { answer = std::move(a); });
    // One deadline for the whole call: ten seconds in total, however many pieces of work are run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::unique_lock lock(mutex_);
    while (!answer) {
      if (!ready_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
        ADD_FAILURE() << command << " gave no answer in time";
        return {};
      }
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // Work runs unlocked because it may post more work, and posting takes this same
      // non-recursive mutex.
      lock.unlock();
      work();
      lock.lock();
    }
    return *answer;
  }

  json result_of(const std::string& command, const std::string& args) {
    const quarn::CommandAnswer answer = call(command, args);
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? json::parse(answer.text) : json();
  }

  std::string error_of(const std::string& command, const std::string& args) {
    const quarn::CommandAnswer answer = call(command, args);
    EXPECT_FALSE(answer.ok) << answer.text;
    return answer.text;
  }

  TempDir home_;
  // A folder that does not exist yet: the first write creates it.
  std::string config_ = home_ / "config/nested";
  std::string folder_ = config_ + "/quarn-code-viewer";
  std::string file_ = folder_ + "/settings.json";
  // Declared after config_, whose text it reads during construction, and before table_, so the
  // variable is already set when the table is built and is restored only after the table is gone.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.c_str()};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<double> zooms_;
  // Kept last so that it is destroyed first: its callbacks use the mutex, condition variable,
  // queue and zoom list above, which must outlive it.
  quarn::CommandTable table_{
      {[this](std::function<void()> work) {
         {
           std::lock_guard lock(mutex_);
           queue_.push_back(std::move(work));
         }
         ready_.notify_one();
       },
       [] { return std::nullopt; }, [this](double level) { zooms_.push_back(level); }},
      2};
};

TEST_F(SettingsCommandsTest, NoFileReadsAsNoSettings) {
  EXPECT_EQ(result_of("read_settings", "{}"), json({{"path", file_}, {"settings", nullptr}}));
  EXPECT_FALSE(exists(folder_)) << "reading created the folder";
}

TEST_F(SettingsCommandsTest, WriteThenReadGivesTheSameObjectAndLeavesOnlyTheFile) {
  // The extra braces around the project make recentProjects an array holding one object.
  const json first = {{"recentProjects", {{{"root", "/src/shop"}, {"label", "shop"}}}},
                      {"zoom", 1.25},
                      {"theme", "light"}};
  EXPECT_EQ(result_of("write_settings", json({{"settings", first}}).dump()),
            json({{"path", file_}, {"keptAs", nullptr}}));
  EXPECT_EQ(result_of("read_settings", "{}")["settings"], first);

  // Shares only zoom with the first object, so reading back exactly this one shows that a write
  // replaces the whole file and merges nothing.
  const json second = {{"zoom", 0.9}, {"name", "Zoë — ✓"}};
  result_of("write_settings", json({{"settings", second}}).dump());
  EXPECT_EQ(result_of("read_settings", "{}")["settings"], second);
  // The replacement went through a temporary file that is gone; nothing else is left.
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(json::parse(read_text(file_)), second);
  struct stat info;
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the user's paths: private to them";
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsCommandsTest, AnUnreadableFileIsReportedAndKeptBesideTheNextOne) {
  struct Case {
    std::string contents;
    std::string message;
  };
  // The first text is 14 characters long, so the parser reports the end of input at column 15. The
  // last is one byte over the limit, 1048577 spaces, and is refused for its size, not its syntax.
  const std::vector<Case> cases = {
      {"{ \"zoom\": 1.2,", file_ + " is not valid JSON: parse error at line 1, column 15: "
                                   "syntax error while parsing object key - unexpected end of "
                                   "input; expected string literal"},
      {"[1, 2]", file_ + " does not hold a JSON object"},
      {"{\"a\":\"\xff\"}", file_ + " is not UTF-8 text"},
      {std::string(quarn::kMaxSettingsBytes + 1, ' '), file_ + " is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder, so the count of two below means the kept file and the
    // new settings.json.
    fs::remove_all(folder_);
    quarn::test::make_dirs(folder_);
    write_text(file_, c.contents);
    EXPECT_EQ(error_of("read_settings", "{}"), c.message);
    EXPECT_EQ(read_text(file_), c.contents) << "reading changed the file";

    const json written = result_of("write_settings", R"({"settings":{"zoom":1}})");
    // Stops here if nothing was kept, as converting a null to a string on the next line would
    // throw.
    ASSERT_TRUE(written["keptAs"].is_string()) << written.dump();
    const std::string kept = written["keptAs"];
    EXPECT_EQ(fs::path(kept).parent_path(), fs::path(folder_));
    EXPECT_TRUE(fs::path(kept).filename().string().starts_with("settings.unreadable-")) << kept;
    EXPECT_EQ(read_text(kept), c.contents) << "what the user had is kept as it was";
    EXPECT_EQ(result_of("read_settings", "{}")["settings"], json({{"zoom", 1}}));
    // Only the first replacement keeps anything: the file is now the app's own.
    EXPECT_EQ(result_of("write_settings", R"({"settings":{"zoom":2}})")["keptAs"], nullptr);
    EXPECT_EQ(names_in(folder_).size(), 2u);
  }
}

TEST_F(SettingsCommandsTest, AFailedWriteSaysWhereAndChangesNothing) {
  // A file where the configuration folder should be.
  write_text(home_ / "plain", "x");
  {
    // Limited to this block, so the rest of the test is back in the fixture's own folder.
    ScopedEnv xdg("XDG_CONFIG_HOME", (home_ / "plain").c_str());
    EXPECT_EQ(
        error_of("write_settings", R"({"settings":{}})"),
        "cannot create " + home_ / "plain/quarn-code-viewer" + ": Not a directory (os error 20)");
  }
  // A folder in the file's place cannot be kept aside by a link, so it is left as it is.
  quarn::test::make_dirs(file_ + "/inside");
  EXPECT_EQ(error_of("read_settings", "{}"), file_ + " is not a regular file");
  EXPECT_EQ(error_of("write_settings", R"({"settings":{}})"),
            "cannot keep the unreadable " + file_ + ": Operation not permitted (os error 1)");
  EXPECT_TRUE(exists(file_ + "/inside"));
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsCommandsTest, WritesFromManyThreadsLeaveOneWholeFile) {
  constexpr int kWriters = 8, kWrites = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The writer number is captured by value because the loop changes it while threads run.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        quarn::write_settings_file(folder_,
                                   {{"writer", w}, {"write", i}, {"pad", std::string(4096, 'x')}});
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  const json last = json::parse(read_text(file_));
  // Whichever write lands last overall is also its own thread's last, so its number is 24
  // whichever of the 8 writers made it.
  EXPECT_EQ(last["write"], kWrites - 1) << "the file is some writer's last record, whole";
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsCommandsTest, TheFolderComesFromXdgConfigHomeElseHome) {
  EXPECT_EQ(quarn::settings_folder(), folder_);
  ScopedEnv home("HOME", home_.path().c_str());
  // Unset, empty and relative values all fall back to HOME.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    ScopedEnv unset("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(quarn::settings_folder(), home_ / ".config/quarn-code-viewer")
        << (xdg ? xdg : "unset");
  }
  ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(error_of("read_settings", "{}"),
            "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

TEST_F(SettingsCommandsTest, ArgumentErrorsAndZoomLevels) {
  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"write_settings", "{}", "command write_settings missing required key settings"},
      {"write_settings", R"({"settings":[1]})",
       "invalid args `settings` for command `write_settings`: invalid type: array, expected a map"},
      {"write_settings", R"({"settings":null})",
       "invalid args `settings` for command `write_settings`: invalid type: null, expected a map"},
      {"set_zoom", "{}", "command set_zoom missing required key level"},
      {"set_zoom", R"({"level":"2"})",
       "invalid args `level` for command `set_zoom`: invalid type: string, expected a number"},
      {"set_zoom", R"({"level":0.1})",
       "invalid args `level` for command `set_zoom`: invalid value: 0.1, expected a zoom level "
       "from 0.3 to 3"},
      {"set_zoom", R"({"level":4})",
       "invalid args `level` for command `set_zoom`: invalid value: 4.0, expected a zoom level "
       "from 0.3 to 3"},
  };
  // Covers a missing key, a wrong type and a number outside the range on either side; a whole
  // number such as 4 is reported as 4.0.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.command, c.args), c.message) << c.command << " " << c.args;
  }
  EXPECT_FALSE(exists(folder_)) << "a refused write wrote something";
  // Refused levels never reached the zoom callback, so the accepted 1.1 is the only entry
  // afterwards.
  EXPECT_TRUE(zooms_.empty());
  EXPECT_EQ(result_of("set_zoom", R"({"level":1.1})"), nullptr);
  EXPECT_EQ(zooms_, std::vector<double>{1.1});
}

}  // namespace
