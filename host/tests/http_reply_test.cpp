// What the relay hands back besides the status: the final response's header fields, bodies
// decoded from their content coding, and a leading byte-order mark dropped.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/http_relay.h"
#include "commands/response_headers.h"
#include "http_support.h"

namespace quarn {
namespace {

using test::http_response;
using test::LoopbackServer;
using test::ReceivedRequest;

// Turns the relay's callback into a blocking call. The promise is shared with the callback because
// the wait can give up after 20 seconds while the relay still holds the callback; a promise local
// to this function would be gone if the answer came later.
HttpReply reply_of(HttpRelay& relay, HttpRequest request) {
  auto outcome = std::make_shared<std::promise<HttpOutcome>>();
  std::future<HttpOutcome> future = outcome->get_future();
  relay.submit(std::move(request), [outcome](HttpOutcome result) { outcome->set_value(result); });
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return {};
  }
  HttpOutcome result = future.get();
  EXPECT_TRUE(result.reply) << result.error;
  // A failed request has already been recorded as a test failure, so an empty reply is returned
  // and the caller's comparisons can still run.
  return result.reply.value_or(HttpReply{});
}

// The lines hold two header blocks, as after a redirect. Location belongs to the first and must be
// gone, while the blank line that ends the second must not clear its fields. The line starting
// with a tab continues X-Long, giving "one two", and the later "vary" joins the earlier "Vary" at
// its first position. Lines without a colon, or with nothing but carriage returns before it, add
// no field.
TEST(ResponseHeaders, LowerCasesNamesKeepsArrivalOrderAndJoinsRepeats) {
  ResponseHeaders headers;
  for (const char* line :
       {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Mcp-Session-Id: abc\r\n", "Vary: Origin\r\n", "X-Long: one\r\n", "\t two\r\n",
        "vary:  Accept-Encoding \r\n", "Content-Type:application/json\r\n", "not a field\r\n",
        "\r: no name\r\n", "\r\r: x\r\n", ":\r\n", "X-Bytes: a\xFF\r\n", "\r\n"}) {
    headers.add_line(line);
  }
  EXPECT_EQ(headers.fields(), (HeaderList{{"mcp-session-id", "abc"},
                                          {"vary", "Origin, Accept-Encoding"},
                                          {"x-long", "one two"},
                                          {"content-type", "application/json"},
                                          {"x-bytes", "a\xEF\xBF\xBD"}}));
}

class HttpReplyTest : public testing::Test {
 protected:
  HttpRelay relay;
};

// A 307 makes the client repeat the POST at /new, where the responder gives its other answer.
// Neither Location nor X-Hop from the first response may appear.
TEST_F(HttpReplyTest, AnswersTheFinalResponsesHeaders) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.target == "/old") {
      return http_response(307, "", "Location: /new\r\nX-Hop: 1\r\n");
    }
    return http_response(200, "{}",
                         "Mcp-Session-Id: s-1\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n");
  });
  HttpReply reply = reply_of(relay, {"POST", server.url("/old"), "{}", {}});
  EXPECT_EQ(reply.status, 200);
  // http_response writes Content-Length and Connection ahead of the extra lines, so they come
  // first here; the length 2 is that of "{}", not the 0 of the redirect.
  EXPECT_EQ(reply.headers, (HeaderList{{"content-length", "2"},
                                       {"connection", "close"},
                                       {"mcp-session-id", "s-1"},
                                       {"set-cookie", "a=1, b=2"}}));
}

TEST_F(HttpReplyTest, AsksForAndDecodesCompressedReplies) {
  // {"ok":"compressed ✓"} in each coding.
  const std::string text = "{\"ok\":\"compressed \xE2\x9C\x93\"}";
  struct Case {
    const char* coding;
    std::string bytes;
  };
  // Lengths are given because compressed data can contain zero bytes. Built from the literal
  // alone, the gzip string would end before its fourth byte and hold only three.
  const std::vector<Case> cases = {
      {"gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\x56\xca\xcf\x56\xb2\x52"
                           "\x4a\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\x51\x78\x34\x67\xb2\x52\x2d"
                           "\x00\x36\x75\x2a\xd6\x17\x00\x00\x00",
                           43)},
      {"deflate", std::string("\x78\x9c\xab\x56\xca\xcf\x56\xb2\x52\x4a\xce\xcf\x2d\x28\x4a\x2d"
                              "\x2e\x4e\x4d\x51\x78\x34\x67\xb2\x52\x2d\x00\x62\xea\x08\xfb",
                              31)},
      {"br", std::string("\x0b\x0b\x80\x7b\x22\x6f\x6b\x22\x3a\x22\x63\x6f\x6d\x70\x72\x65\x73"
                         "\x73\x65\x64\x20\xe2\x9c\x93\x22\x7d\x03",
                         27)},
  };
  // Asks the libcurl in use at run time, since Brotli support is an optional part of its build.
  const bool has_brotli = (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_BROTLI) != 0;
  for (const Case& c : cases) {
    if (std::string(c.coding) == "br" && !has_brotli) continue;  // this libcurl cannot decode it
    LoopbackServer server([&](const ReceivedRequest&) {
      return http_response(200, c.bytes, std::string("Content-Encoding: ") + c.coding + "\r\n");
    });
    HttpReply reply = reply_of(relay, {"GET", server.url(), std::nullopt, {}});
    EXPECT_EQ(reply.body, text) << c.coding;
    // Each case has its own server, so request 0 is the one just sent. If none arrived, at()
    // throws and the test fails.
    const std::string offered = server.requests().at(0).header("Accept-Encoding");
    EXPECT_NE(offered.find(c.coding), std::string::npos) << offered;
  }
}

TEST_F(HttpReplyTest, DropsAByteOrderMarkOnlyAtTheStart) {
  struct Case {
    std::string sent;
    std::string answered;
  };
  // The cut-off case sends two bytes and expects three back: one U+FFFD for the whole broken
  // sequence, not one per byte.
  for (const Case& c : std::vector<Case>{
           {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},
           {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},  // only one mark is a mark
           {"{\"a\":\"\xEF\xBB\xBF\"}", "{\"a\":\"\xEF\xBB\xBF\"}"},
           {"\xEF\xBB", "\xEF\xBF\xBD"},  // a cut-off mark is an invalid sequence
       }) {
    LoopbackServer server([&](const ReceivedRequest&) { return http_response(200, c.sent); });
    EXPECT_EQ(reply_of(relay, {"GET", server.url(), std::nullopt, {}}).body, c.answered);
  }
}

}  // namespace
}  // namespace quarn
