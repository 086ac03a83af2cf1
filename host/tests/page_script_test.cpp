// The start-up script is run by a real JavaScript engine (Node.js, which the UI build needs
// anyway) against a stand-in for WebKit's message handler.
#include "startup/page_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "fs_support.h"
#include "process_support.h"

namespace {

using nlohmann::json;
using quarn::test::TempDir;

constexpr const char* kStub = R"JS(
const posted = [];
globalThis.window = globalThis;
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
  const frozen = Object.isFrozen(host) && Object.isFrozen(window.__QUARN_CONFIG__);
  console.log(JSON.stringify({ config: window.__QUARN_CONFIG__, frozen, posted, answered, failed }));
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
  const std::string script =
      quarn::host_page_script({std::nullopt, "http://rag.test:1", folder}, "quarn");
  // Nothing outside ASCII reaches the script source: U+2028 and U+2029 end lines in older engines.
  EXPECT_TRUE(std::all_of(script.begin(), script.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));

  const json page = run_in_page(script);
  EXPECT_EQ(page["config"],
            json({{"mcpUrl", nullptr}, {"ragUrl", "http://rag.test:1"}, {"folder", folder}}));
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

}  // namespace
