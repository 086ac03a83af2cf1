#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "commands/change_watch.h"
#include "commands/command_error.h"
#include "fs_support.h"

// Calls on a change watch from a test, each answer awaited with a bound.
namespace quarn::test {

using Json = nlohmann::json;
using Paths = std::set<std::string>;

// An answer is expected well within this; only a broken watch takes that long.
constexpr auto kAnswerBound = std::chrono::seconds(10);

// One call's answer, once it comes.
class Call {
 public:
  explicit Call(ChangeWatch& watch, const std::string& root,
                const std::optional<std::string>& cursor) {
    auto promise = std::make_shared<std::promise<Json>>();
    future_ = promise->get_future();
    try {
      watch.watch(root, cursor, [promise](bool ok, std::string text) {
        promise->set_value(ok ? Json::parse(text) : Json(text));
      });
    } catch (const quarn::CommandError& error) {
      // As the command table answers it.
      promise->set_value(Json(error.what()));
    }
  }

  bool answered() const {
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // The answer; fails the test when none comes in time.
  Json answer() {
    if (future_.wait_for(kAnswerBound) != std::future_status::ready) {
      ADD_FAILURE() << "no answer in time";
      return Json();
    }
    return future_.get();
  }

 private:
  std::future<Json> future_;
};

// A watched project folder: starts watching it and keeps the cursor of the last answer.
class Watched {
 public:
  explicit Watched(ChangeWatch& watch, const TempDir& dir) : Watched(watch, dir.path()) {}
  explicit Watched(ChangeWatch& watch, std::string root) : watch_(watch), root_(std::move(root)) {
    Call start(watch_, root_, std::nullopt);
    EXPECT_TRUE(start.answered()) << "a null cursor is answered at once";
    const Json first = start.answer();
    EXPECT_EQ(first["paths"], Json::array());
    EXPECT_EQ(first["overflow"], false);
    cursor_ = first["cursor"];
  }

  // The next answer after the cursor; `act` runs once the call waits.
  Json next(const std::function<void()>& act = [] {}) {
    Call call(watch_, root_, cursor_);
    act();
    Json answer = call.answer();
    if (answer.is_object()) cursor_ = answer["cursor"];
    return answer;
  }

  // Answers after `act` until their paths together hold `expected` (a change may come in two
  // windows on a loaded machine); gives every path they named.
  Paths until_seen(const Paths& expected, const std::function<void()>& act) {
    Paths seen;
    Json answer = next(act);
    while (true) {
      for (const auto& path : answer["paths"]) seen.insert(path.get<std::string>());
      if (answer["overflow"] != false) ADD_FAILURE() << "overflow: " << answer.dump();
      if (std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()) ||
          !answer.is_object() || answer["overflow"] != false) {
        return seen;
      }
      answer = next();
    }
  }

  const std::string& cursor() const { return cursor_; }
  const std::string& root() const { return root_; }

 private:
  ChangeWatch& watch_;
  std::string root_;
  std::string cursor_;
};

inline void write_at(const TempDir& root, const std::string& rel, const std::string& text = "x") {
  const std::string path = root / rel;
  make_dirs(path.substr(0, path.rfind('/')));
  write_text(path, text);
}

inline void rename_at(const std::string& from, const std::string& to) {
  ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " → " << to;
}

}  // namespace quarn::test
