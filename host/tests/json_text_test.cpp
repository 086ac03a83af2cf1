#include "commands/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/utf8.h"

namespace {

using Json = nlohmann::ordered_json;

// The text the commands answered before they wrote it directly.
std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string every_control_character() {
  std::string text;
  for (int c = 0; c < 0x20; ++c) text.push_back(static_cast<char>(c));
  return text + "\x7F";
}

// Names a project may really hold: quotes, backslashes, control characters, "/" inside a JSON
// string, non-ASCII text, and names whose invalid bytes were repaired to U+FFFD.
const std::vector<std::string> kTrickyTexts = {
    "",
    "plain.py",
    R"(say "hi".md)",
    R"(back\slash\\)",
    every_control_character(),
    "tab\there\r\nline\fform\bback",
    "a/b/c",
    "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xE2\x80\xA8",
    quarn::to_valid_utf8("bad\xFF\xFEname\xC3"),
    "\"\\\x01\"",
};

TEST(JsonText, StringsMatchTheDocumentDumpByteForByte) {
  for (const std::string& text : kTrickyTexts) {
    EXPECT_EQ(quarn::json_string(text), dumped(Json(text))) << text;
  }
}

TEST(JsonText, TreeMatchesTheDocumentDumpByteForByte) {
  std::vector<quarn::TreeEntry> entries;
  Json document = Json::array();
  bool is_file = false;
  for (const std::string& name : kTrickyTexts) {
    quarn::TreeEntry entry{"dir \"x\"/" + name, name, "dir \"x\"", is_file = !is_file};
    Json item = {
        {"path", entry.path}, {"name", entry.name}, {"dir", entry.dir}, {"isFile", entry.is_file}};
    // The optional members follow only when they say something.
    if (name.size() % 2 == 0) item["utf8"] = entry.utf8 = false;
    if (!entry.is_file) item["note"] = entry.note = "cannot list " + name + ": reason";
    if (name.size() % 3 == 0) item["cut"] = entry.cut = true;
    document.push_back(std::move(item));
    entries.push_back(std::move(entry));
  }

  EXPECT_EQ(quarn::tree_json(entries), dumped(document));
  EXPECT_EQ(quarn::tree_json({}), "[]");
}

}  // namespace
