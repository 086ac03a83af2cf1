/*
 * Runs HttpRelay against loopback servers and checks both what reaches the wire and what comes
 * back. exchange turns the callback of submit into a blocking call, and error_of reduces its
 * outcome to a text that can be compared. An outcome holds either a reply or an error: any
 * three-digit HTTP status counts as a reply, while refused requests, broken transfers and exceeded
 * limits give errors with fixed wording. The later tests cover the limits on body size, header
 * size, time and parallel exchanges, using servers that stream, stall or wait for a signal.
 */
#include "commands/http_relay.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/file_commands.h"
#include "fs_support.h"
#include "http_support.h"

namespace quarn {
namespace {

using test::http_response;
using test::LoopbackServer;
using test::ReceivedRequest;
using test::ScopedEnv;
using test::Streamer;

// Upper bound for waits that should succeed, so that a lost answer fails the test instead of
// hanging the suite.
constexpr auto kPatience = std::chrono::seconds(20);

// Runs one exchange and waits for its outcome.
HttpOutcome exchange(HttpRelay& relay, HttpRequest request) {
  // Shared with the callback because this function can give up and return first; a late answer
  // then still finds a live promise.
  auto outcome = std::make_shared<std::promise<HttpOutcome>>();
  std::future<HttpOutcome> future = outcome->get_future();
  relay.submit(std::move(request), [outcome](HttpOutcome result) { outcome->set_value(result); });
  if (future.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "no answer";
    return HttpOutcome{std::nullopt, "(no answer)"};
  }
  return future.get();
}

std::string error_of(HttpRelay& relay, HttpRequest request) {
  HttpOutcome outcome = exchange(relay, std::move(request));
  // An unexpected reply becomes text such as "(answered 200)", so a failed comparison shows the
  // status that came back.
  return outcome.reply ? "(answered " + std::to_string(outcome.reply->status) + ")" : outcome.error;
}

// Every test starts without proxy settings, whatever the environment running the suite holds.
class HttpRelayTest : public testing::Test {
 protected:
  // The members below are built before this body runs, so `relay` exists before the variables are
  // cleared. The tests depend on proxy settings being looked up per exchange, not at construction.
  HttpRelayTest() {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy"}) {
      env.set(name, std::nullopt);
    }
  }

  ScopedEnv env;
  // Answers with the method, a space and the body, so a reply of "GET " means a GET with no body
  // arrived here.
  LoopbackServer echo{[](const ReceivedRequest& request) {
    return http_response(200, request.method + " " + request.body);
  }};
  // Declared last and so destroyed first, while the server it may be talking to still exists.
  HttpRelay relay;
};

TEST_F(HttpRelayTest, SendsTheUpperCasedMethodBodyAndDefaultHeaders) {
  HttpOutcome outcome = exchange(relay, {"post", echo.url("/__dev/mcp"), "{\"a\":1}", {}});
  ASSERT_TRUE(outcome.reply) << outcome.error;
  EXPECT_EQ(outcome.reply->status, 200);
  EXPECT_EQ(outcome.reply->body, "POST {\"a\":1}");

  ReceivedRequest seen = echo.requests().at(0);
  EXPECT_EQ(seen.target, "/__dev/mcp");
  // all() gives a list, so a default header sent twice would fail the comparison.
  EXPECT_EQ(seen.all("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(seen.all("User-Agent"), std::vector<std::string>{"quarn-code-viewer/0.1"});
  EXPECT_EQ(seen.all("Accept"), std::vector<std::string>{"*/*"});
  EXPECT_TRUE(seen.all("Cookie").empty());
  // libcurl can add "Expect: 100-continue" to a request with a body on its own, so its absence is
  // checked.
  EXPECT_TRUE(seen.all("Expect").empty());
}

TEST_F(HttpRelayTest, GetWithoutBodyStillCarriesContentType) {
  HttpOutcome outcome = exchange(relay, {"get", echo.url("/v1/stats"), std::nullopt, {}});
  ASSERT_TRUE(outcome.reply) << outcome.error;
  ReceivedRequest seen = echo.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.body, "");
  // No body means no length is announced, although the content type is still sent.
  EXPECT_EQ(seen.header("Content-Length"), "");
  EXPECT_EQ(seen.all("Content-Type"), std::vector<std::string>{"application/json"});
}

TEST_F(HttpRelayTest, CallerHeadersReplaceDefaultsAsNamed) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Headers sent;
    std::string name;
    std::vector<std::string> expected;
  };
  // The content type is the special case: "content-type" replaces the default, while
  // "CONTENT-TYPE" leaves two values on the wire. "user-agent" and "ACCEPT" replace theirs.
  // X-Empty must arrive with an empty value, where libcurl would drop a header given as a name and
  // a bare colon.
  for (const Case& c : std::vector<Case>{
           {{{"content-type", "text/plain"}}, "Content-Type", {"text/plain"}},
           {{{"Content-Type", "text/plain"}}, "Content-Type", {"text/plain"}},
           // Only the two exact spellings count; any other is sent beside the default.
           {{{"CONTENT-TYPE", "text/plain"}}, "Content-Type", {"application/json", "text/plain"}},
           {{{"user-agent", "probe/2"}}, "User-Agent", {"probe/2"}},
           {{{"ACCEPT", "text/event-stream"}}, "Accept", {"text/event-stream"}},
           {{{"X-Trace", "a\tb"}}, "X-Trace", {"a\tb"}},
           {{{"X-Empty", ""}}, "X-Empty", {""}},
       }) {
    // A new server for each case, so request 0 is the one just sent.
    LoopbackServer server([](const ReceivedRequest&) { return http_response(204, ""); });
    HttpOutcome outcome = exchange(relay, {"POST", server.url(), "{}", c.sent});
    ASSERT_TRUE(outcome.reply) << outcome.error;
    EXPECT_EQ(server.requests().at(0).all(c.name), c.expected) << c.sent[0].first;
  }
}

TEST_F(HttpRelayTest, RefusesBadMethodsBeforeAnythingElse) {
  // The URL is invalid as well, so getting the method's message shows that the method is checked
  // first. The cases are a space, an empty method, a bracket and letters outside ASCII.
  for (const std::string method : {"GET /", "", "GE(T", "P\xC3\xB6ST"}) {
    EXPECT_EQ(error_of(relay, {method, "not a url", std::nullopt, {}}), "bad method " + method);
  }
  // A hyphen is allowed in a method, and the name is still upper-cased.
  ASSERT_TRUE(exchange(relay, {"m-search", echo.url(), std::nullopt, {}}).reply);
  EXPECT_EQ(echo.requests().at(0).method, "M-SEARCH");
}

TEST_F(HttpRelayTest, BuilderErrors) {
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"/__dev/mcp", {}, "builder error"},
           {"", {}, "builder error"},
           {echo.url(), {{"Bad Name", "x"}}, "builder error"},
           {echo.url(), {{"", "x"}}, "builder error"},
           {echo.url(), {{"X-Split", "a\r\nInjected: 1"}}, "builder error"},
           {echo.url(), {{"X-Del", "a\x7F"}}, "builder error"},
           {"ftp://127.0.0.1/file", {}, "builder error for url (ftp://127.0.0.1/file)"},
           {"FTP://LOCALHOST", {}, "builder error for url (ftp://localhost/)"},
       }) {
    EXPECT_EQ(error_of(relay, {"GET", c.url, std::nullopt, c.headers}), c.message) << c.url;
  }
  // The header cases used a working URL, so this shows they were refused before anything was sent.
  EXPECT_TRUE(echo.requests().empty());
}

TEST_F(HttpRelayTest, EveryStatusIsAnAnswerAndTheBodyIsDecodedLossily) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.target == "/missing") {
      return http_response(404, "<html><body>Not here</body></html>",
                           "Content-Type: text/html\r\n");
    }
    // The literal is split because "\xFFb" would be read as one longer hex escape.
    return http_response(500,
                         "a\xFF"
                         "b",
                         "Content-Type: text/plain; charset=latin1\r\n");
  });
  HttpOutcome missing = exchange(relay, {"GET", server.url("/missing"), std::nullopt, {}});
  ASSERT_TRUE(missing.reply) << missing.error;
  EXPECT_EQ(missing.reply->status, 404);
  EXPECT_EQ(missing.reply->body, "<html><body>Not here</body></html>");

  HttpOutcome broken = exchange(relay, {"GET", server.url("/broken"), std::nullopt, {}});
  ASSERT_TRUE(broken.reply) << broken.error;
  EXPECT_EQ(broken.reply->status, 500);
  // The lone FF byte becomes U+FFFD, encoded as EF BF BD. The declared latin1 charset is not
  // applied, since it would have turned the byte into a letter.
  EXPECT_EQ(broken.reply->body,
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(HttpRelayTest, AStatusOfMoreThanThreeDigitsIsNoAnswer) {
  // libcurl takes "HTTP/2" and then every digit that follows as the status.
  LoopbackServer server([](const ReceivedRequest&) {
    // Read as libcurl does, "HTTP/21100" is version 2 followed by status 1100.
    return std::string("HTTP/21100 . OK\r\nContent-Length: 2\r\n\r\nok");
  });
  EXPECT_EQ(error_of(relay, {"GET", server.url("/odd"), std::nullopt, {}}),
            "reply status 1100 from " + server.url("/odd") + " is not a three-digit code");
}

TEST_F(HttpRelayTest, FollowsTenRedirectsButNotEleven) {
  LoopbackServer server([](const ReceivedRequest& request) {
    // /hop/N redirects to /hop/N-1; /hop/0 is the destination.
    int left = std::stoi(request.target.substr(5));
    if (left == 0) return http_response(200, "arrived");
    return http_response(302, "", "Location: /hop/" + std::to_string(left - 1) + "\r\n");
  });
  HttpOutcome ten = exchange(relay, {"GET", server.url("/hop/10"), std::nullopt, {}});
  ASSERT_TRUE(ten.reply) << ten.error;
  EXPECT_EQ(ten.reply->body, "arrived");
  // Ten redirects make eleven requests, from /hop/10 down to /hop/0.
  EXPECT_EQ(server.connections(), 11) << "each hop on a fresh connection";

  // Ten redirects lead from /hop/11 to /hop/1. The answer of /hop/1 would be the eleventh, so the
  // error names that URL.
  EXPECT_EQ(error_of(relay, {"GET", server.url("/hop/11"), std::nullopt, {}}),
            "error following redirect for url (" + server.url("/hop/1") + ")");
}

TEST_F(HttpRelayTest, SendingFailuresNameTheUrl) {
  std::string refused = "http://127.0.0.1:" + std::to_string(test::unused_port());
  // The URL was given without a path, and the message shows it with the "/" that normalising adds.
  EXPECT_EQ(error_of(relay, {"GET", refused, std::nullopt, {}}),
            "error sending request for url (" + refused + "/)");

  // An empty answer: the connection is accepted, but no status line comes back.
  LoopbackServer hang_up([](const ReceivedRequest&) { return std::string(); });
  EXPECT_EQ(error_of(relay, {"GET", hang_up.url("/x"), std::nullopt, {}}),
            "error sending request for url (" + hang_up.url("/x") + ")");
}

TEST_F(HttpRelayTest, BodyCutShortIsADecodingError) {
  LoopbackServer server([](const ReceivedRequest&) {
    // Ten bytes arrive where 100 were promised. The headers were complete, so the failure counts
    // as one of the body and the message carries no URL.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
  });
  EXPECT_EQ(error_of(relay, {"GET", server.url(), std::nullopt, {}}),
            "error decoding response body");
}

TEST_F(HttpRelayTest, RefusesASelfSignedCertificate) {
  test::TempDir dir;
  test::TlsServer server(dir.path());
  EXPECT_EQ(error_of(relay, {"GET", server.url(), std::nullopt, {}}),
            "error sending request for url (" + server.url() + ")");

  // The same server is reachable once its certificate is trusted, so the refusal above is the
  // certificate check and not a broken TLS set-up.
  HttpRelay trusting(HttpRelay::Options{server.certificate()});
  HttpOutcome outcome = exchange(trusting, {"GET", server.url(), std::nullopt, {}});
  ASSERT_TRUE(outcome.reply) << outcome.error;
  EXPECT_EQ(outcome.reply->status, 200);
}

TEST_F(HttpRelayTest, HonoursProxyVariablesAndNoProxy) {
  LoopbackServer proxy([](const ReceivedRequest& request) {
    // A client sends a plain HTTP proxy the whole URL in the request line, so `request.target` is
    // the full address here, not just the path.
    return http_response(200, "via proxy " + request.target);
  });
  std::string target = echo.url("/v1/stats");
  for (const char* variable : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    ScopedEnv scoped;
    scoped.set(variable, proxy.url());
    HttpOutcome outcome = exchange(relay, {"GET", target, std::nullopt, {}});
    ASSERT_TRUE(outcome.reply) << variable << ": " << outcome.error;
    EXPECT_EQ(outcome.reply->body, "via proxy " + target) << variable;

    // The proxy variable is still set, so the exemption has to win over it. The echo server's own
    // "GET " shows that the request went there directly.
    scoped.set("NO_PROXY", "127.0.0.1");
    outcome = exchange(relay, {"GET", target, std::nullopt, {}});
    ASSERT_TRUE(outcome.reply) << variable << ": " << outcome.error;
    EXPECT_EQ(outcome.reply->body, "GET ") << variable << " with NO_PROXY";
  }
}

TEST_F(HttpRelayTest, ServerThatNeverAnswersHoldsUpNothingElse) {
  // With nullopt the server gives no reply at all, which leaves the exchange waiting.
  LoopbackServer silent([](const ReceivedRequest&) { return std::nullopt; });
  test::TempDir project;
  test::write_text(project / "a.txt", "still here");

  // Held by pointer so that the test can destroy the relay while exchanges are still waiting.
  auto relay_for_silence = std::make_unique<HttpRelay>();
  std::atomic<int> ended{0};
  // Sized in advance, so each callback writes its own element and the vector does not grow under
  // them.
  std::vector<std::string> errors(20);
  for (int i = 0; i < 20; ++i) {
    relay_for_silence->submit({"POST", silent.url("/__dev/mcp"), "{}", {}},
                              [&, i](HttpOutcome outcome) {
                                errors[i] = outcome.error;
                                ++ended;
                              });
  }
  // Another exchange on the same relay and a file read both answer while all 20 wait.
  HttpOutcome other = exchange(*relay_for_silence, {"GET", echo.url(), std::nullopt, {}});
  ASSERT_TRUE(other.reply) << other.error;
  EXPECT_EQ(read_file(project.path(), "a.txt"), "still here");
  // None of the silent exchanges has ended yet, so the two answers above did not depend on them.
  EXPECT_EQ(ended.load(), 0);

  relay_for_silence.reset();  // each waiting exchange still gets its one answer
  EXPECT_EQ(ended.load(), 20);
  // Ending an exchange by destroying the relay reads like a failed send, with the URL named.
  EXPECT_EQ(errors[7], "error sending request for url (" + silent.url("/__dev/mcp") + ")");
}

// A gzip stream of `size` zero bytes: a few kilobytes on the wire, `size` bytes once decoded.
std::string gzip_of_zeros(std::size_t size) {
  z_stream stream{};
  // A window of 15 bits plus 16 tells zlib to write a gzip wrapper instead of its own.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (std::size_t fed = 0; fed < size; fed += zeros.size()) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    // The last round may need less than the whole block: for 2.5 MiB the rounds feed 1, 1 and 0.5
    // MiB.
    stream.avail_in = static_cast<uInt>(std::min(zeros.size(), size - fed));
    // Z_FINISH belongs to the round that feeds the final bytes; an earlier one would close the
    // stream too soon.
    const int flush = fed + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled buffer means that deflate may hold more output, so it is called again
    // until some space is left over.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

// No peer can make the host hold more than the cap: a declared length, an endless chunked
// body, and a compressed bomb all end with the same message once the cap is passed, and the
// endless one ends while the server is still sending.
TEST_F(HttpRelayTest, ARepliesBodyIsCappedWhateverItsFraming) {
  HttpRelay small(HttpRelay::Options{.max_reply_bytes = 1000});
  // One byte over the cap, with `exact` below sitting right on it.
  LoopbackServer declared(
      [](const ReceivedRequest&) { return http_response(200, std::string(1001, 'a')); });
  LoopbackServer exact(
      [](const ReceivedRequest&) { return http_response(200, std::string(1000, 'a')); });
  // Declared before the server whose handler adds to it, so it outlives that server.
  std::atomic<std::size_t> streamed{0};
  LoopbackServer endless{
      Streamer([&](const ReceivedRequest&, const std::function<bool(const std::string&)>& send) {
        if (!send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
        // Chunk sizes are written in hexadecimal: 100 stands for the 256 bytes that follow.
        const std::string chunk = "100\r\n" + std::string(256, 'x') + "\r\n";
        // Bounded: 1 GiB would be far past any cap; the relay hangs up long before.
        for (int i = 0; i < (1 << 22) && send(chunk); ++i) streamed += 256;
      })};
  const std::string bomb = gzip_of_zeros(64u << 20);
  LoopbackServer compressed([&](const ReceivedRequest&) {
    return http_response(200, bomb, "Content-Encoding: gzip\r\n");
  });
  // The bomb is under 1,000,000 bytes on the wire, well below the 10 MiB cap used for it, so only
  // counting decoded bytes can trigger the refusal.
  ASSERT_LT(bomb.size(), 1000u * 1000);

  for (LoopbackServer* server : {&declared, &endless}) {
    EXPECT_EQ(error_of(small, {"GET", server->url("/big"), std::nullopt, {}}),
              "reply larger than 1000 bytes from " + server->url("/big"));
  }
  EXPECT_LT(streamed.load(), std::size_t{64} << 20) << "the endless body was read on and on";
  HttpRelay capped(HttpRelay::Options{.max_reply_bytes = 10u << 20});
  EXPECT_EQ(error_of(capped, {"GET", compressed.url("/"), std::nullopt, {}}),
            "reply larger than 10485760 bytes from " + compressed.url("/"));
  // The cap itself is allowed: 1000 bytes pass where 1001 were refused.
  HttpOutcome at_cap = exchange(small, {"GET", exact.url(), std::nullopt, {}});
  ASSERT_TRUE(at_cap.reply) << at_cap.error;
  EXPECT_EQ(at_cap.reply->body.size(), 1000u);
}

TEST_F(HttpRelayTest, TheCapComesFromTheEnvironmentWithinItsCeiling) {
  struct Case {
    std::optional<std::string> value;
    std::size_t cap;
  };
  // An unset variable, "0" and "1e6", which is not purely digits, give the default of 64 MiB.
  // Numbers that are too large, even one of twenty digits that overflows 64 bits, are brought down
  // to the ceiling.
  for (const Case& c :
       {Case{std::nullopt, 64u << 20}, Case{"1000", 1000}, Case{"1e6", 64u << 20},
        Case{"0", 64u << 20}, Case{"99999999999999999999", HttpRelay::kMaxReplyCeiling},
        Case{"4294967296", HttpRelay::kMaxReplyCeiling}}) {
    ScopedEnv scoped;
    scoped.set("QUARN_HTTP_MAX_BYTES", c.value);
    EXPECT_EQ(HttpRelay::default_max_reply_bytes(), c.cap) << c.value.value_or("(unset)");
  }
}

TEST_F(HttpRelayTest, AHeaderBlockPastItsCapEndsTheExchange) {
  LoopbackServer chatty([](const ReceivedRequest&) {
    std::string extra;
    // 300 lines of more than 1000 bytes each exceed 300000 bytes, past the cap of 262144. The
    // two-byte body plays no part.
    for (int i = 0; i < 300; ++i)
      extra += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
    return http_response(200, "ok", extra);
  });
  EXPECT_EQ(error_of(relay, {"GET", chatty.url(), std::nullopt, {}}),
            "reply headers larger than 262144 bytes from " + chatty.url());
}

TEST_F(HttpRelayTest, RefusesHeadersThatFrameOrRouteTheMessage) {
  for (const char* name : {"Content-Length", "transfer-encoding", "HOST", "Connection", "Upgrade",
                           "Expect", "te", "Trailer"}) {
    EXPECT_EQ(error_of(relay, {"POST", echo.url(), "{}", {{"Accept", "*/*"}, {name, "1"}}}),
              std::string("header ") + name + " cannot be set");
  }
  // The refusal comes before a connection is opened.
  EXPECT_EQ(echo.connections(), 0);
}

// A peer that never answers is given up after the time limit, or sooner when the request asks.
TEST_F(HttpRelayTest, AnExchangeEndsAtItsTimeLimit) {
  LoopbackServer silent([](const ReceivedRequest&) { return std::nullopt; });
  HttpRequest request{"GET", silent.url("/slow"), std::nullopt, {}};
  request.timeout_ms = 300;
  // The message names the limit that applied, which shows below whose limit won: 200 from the
  // relay against 5000 from the request.
  EXPECT_EQ(error_of(relay, request),
            "no complete reply within 300 ms from " + silent.url("/slow"));
  HttpRelay strict(HttpRelay::Options{.timeout_ms = 200});
  request.timeout_ms = 5000;  // asking for more than the relay allows gets the relay's limit
  EXPECT_EQ(error_of(strict, request),
            "no complete reply within 200 ms from " + silent.url("/slow"));
}

// At most 32 exchanges run at once; the next waits for a free place instead of opening another
// connection, so hung peers cannot use up the host's descriptors.
TEST_F(HttpRelayTest, AtMostThirtyTwoExchangesRunAtOnce) {
  std::promise<void> release_promise;
  // A shared future, because 32 handlers wait for the same signal.
  std::shared_future<void> release = release_promise.get_future().share();
  LoopbackServer held{Streamer(
      [release](const ReceivedRequest&, const std::function<bool(const std::string&)>& send) {
        release.wait();
        send(http_response(200, "released"));
      })};
  std::atomic<int> answered{0};
  for (int i = 0; i < 32; ++i) {
    relay.submit({"GET", held.url(), std::nullopt, {}}, [&](HttpOutcome) { ++answered; });
  }
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Waits until the 32 connections are really open. Submitting the next exchange earlier would
  // prove nothing about a full relay.
  while (held.connections() < 32 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(held.connections(), 32);

  auto late = std::make_shared<std::promise<HttpOutcome>>();
  std::future<HttpOutcome> late_outcome = late->get_future();
  relay.submit({"GET", echo.url("/late"), std::nullopt, {}},
               [late](HttpOutcome outcome) { late->set_value(outcome); });
  // A timeout is the result wanted here: the exchange must still be queued after half a second.
  EXPECT_EQ(late_outcome.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
      << "a 33rd exchange ran beside 32 others";
  // The queued exchange has not even connected, so it takes up no descriptor while it waits.
  EXPECT_EQ(echo.connections(), 0);

  // Lets the held servers answer, which frees places for the waiting exchange.
  release_promise.set_value();
  ASSERT_EQ(late_outcome.wait_for(kPatience), std::future_status::ready);
  HttpOutcome outcome = late_outcome.get();
  ASSERT_TRUE(outcome.reply) << outcome.error;
  EXPECT_EQ(outcome.reply->body, "GET ");
}

}  // namespace
}  // namespace quarn
