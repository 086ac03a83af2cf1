// The start-up script is run by a real JavaScript engine (Node.js, which the UI build needs
// anyway) against a stand-in for WebKit's message handler.
#include "startup/page_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "fs_support.h"
#include "process_support.h"

namespace {

using nlohmann::json;
using quarn::test::TempDir;

constexpr const char* kStub = R"JS(
const posted = [];
globalThis.window = globalThis;
// The entry page's root, as the parser made it.
const marks = { 'data-theme': 'dark' };
globalThis.document = { documentElement: {
  setAttribute(name, value) { marks[name] = String(value); },
  removeAttribute(name) { delete marks[name]; },
} };
window.webkit = { messageHandlers: { quarn: { postMessage(message) {
  posted.push(message);
  return message.command === 'fails' ? Promise.reject(new Error('boom: no such file'))
                                     : Promise.resolve('{"entries":[1,2]}');
} } } };
)JS";

constexpr const char* kProbe = R"JS(
(async () => {
  const host = window.__QUARN_HOST__;
  const answered = await host.invoke('read_tree', { root: '/r', maxEntries: 2 });
  const failed = await host.invoke('fails').then(() => 'resolved', (reason) => reason);
  const config = window.__QUARN_CONFIG__;
  const widths = config.remembered.paneWidths;
  const frozen = Object.isFrozen(host) && Object.isFrozen(config) &&
    Object.isFrozen(config.remembered) && (widths === undefined || Object.isFrozen(widths));
  const theme = marks['data-theme'] ?? null;
  console.log(JSON.stringify({ config, frozen, theme, posted, answered, failed }));
})();
)JS";

// What the page sees after the script ran: its config, the messages posted and the answers.
json run_in_page(const std::string& script) {
  TempDir tmp;
  const std::string file = tmp / "page.js";
  quarn::test::write_text(file, kStub + script + kProbe);
  const auto run = quarn::test::run_program({"node", file});
  EXPECT_EQ(run.status, 0) << run.err;
  return json::parse(run.out, nullptr, false);
}

TEST(PageScript, HandsTheConfigurationOverIntactWhateverTheFolderIsCalled) {
  const std::string folder = "/home/me/a'</script>\xE2\x80\xA8\"\xE2\x80\xA9\\`${x}\n";
  const std::string script = quarn::host_page_script(
      {std::nullopt, "http://rag.test:1", folder, {"light", 1.1, quarn::PaneWidths{300, 420}}},
      "quarn");
  // Nothing outside ASCII reaches the script source: U+2028 and U+2029 end lines in older engines.
  EXPECT_TRUE(std::all_of(script.begin(), script.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));

  const json page = run_in_page(script);
  EXPECT_EQ(
      page["config"],
      json({{"mcpUrl", nullptr},
            {"ragUrl", "http://rag.test:1"},
            {"folder", folder},
            {"remembered", {{"theme", "light"}, {"paneWidths", {{"tree", 300}, {"side", 420}}}}}}));
  EXPECT_EQ(page["frozen"], true);
}

TEST(PageScript, ReplacesBytesThatAreNotUtf8) {
  const std::string script = quarn::host_page_script({"a\xFF", std::nullopt, "b\xC3"}, "quarn");
  const json page = run_in_page(script);
  EXPECT_EQ(page["config"]["mcpUrl"], "a\xEF\xBF\xBD");
  EXPECT_EQ(page["config"]["folder"], "b\xEF\xBF\xBD");
}

TEST(PageScript, InvokePostsJsonArgumentsAndSettlesWithTheAnswerOrTheBareErrorText) {
  const json page = run_in_page(quarn::host_page_script({}, "quarn"));
  EXPECT_EQ(page["posted"], json::parse(R"([
    {"command": "read_tree", "args": "{\"root\":\"/r\",\"maxEntries\":2}"},
    {"command": "fails", "args": "{}"}
  ])"));
  EXPECT_EQ(page["answered"], json({{"entries", {1, 2}}}));
  EXPECT_EQ(page["failed"], "boom: no such file");
}

// The settings file is the user's to edit: whatever it holds, only a known theme and two
// numbers for the pane widths reach the page, and the theme marks its root at once; an
// unreadable file gives nothing and leaves the entry page's own mark.
TEST(PageScript, HandsOverOnlyTheKnownLookOfTheSettingsFile) {
  const struct {
    const char* file;
    json remembered;
    json theme;  // the root's mark once the script has run
  } cases[] = {
      {R"({"theme": "system", "paneWidths": {"tree": 9000, "side": 420.5}, "zoom": 1.1})",
       {{"theme", "system"}, {"paneWidths", {{"tree", 9000}, {"side", 420.5}}}},
       nullptr},
      {R"({"theme": "light"})", {{"theme", "light"}}, "light"},
      {R"({"theme": "light'});window.pwned=1;({'", "paneWidths": {"tree": "300", "side": 1}})",
       json::object(), "dark"},
      {R"({"theme": "</script><script>window.pwned=1</script>", "paneWidths": [300, 420]})",
       json::object(), "dark"},
      {R"({"theme": "Light", "paneWidths": {"tree": 300}})", json::object(), "dark"},
      {R"({"theme": ["light"], "paneWidths": null})", json::object(), "dark"},
      {R"({"theme": "light", )", json::object(), "dark"},
      {R"(["light"])", json::object(), "dark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir config;
    quarn::test::write_text(config / "settings.json", c.file);
    const quarn::RememberedLook look = quarn::read_remembered_look(config.path());
    const json page = run_in_page(quarn::host_page_script({{}, {}, {}, look}, "quarn"));
    EXPECT_EQ(page["config"]["remembered"], c.remembered);
    EXPECT_EQ(page["theme"], c.theme);
  }
}

TEST(RememberedLook, OpensAtARememberedZoomWithinBounds) {
  for (const auto& [zoom, level] : {std::pair<json, double>{1.25, 1.25},
                                    {0.3, 0.3},
                                    {3.5, 1},
                                    {0.1, 1},
                                    {"2", 1},
                                    {nullptr, 1}}) {
    EXPECT_EQ(quarn::look_of({{"zoom", zoom}}).zoom, level) << zoom;
  }
  EXPECT_EQ(quarn::read_remembered_look("/nonexistent/quarn").zoom, 1);
}

}  // namespace
