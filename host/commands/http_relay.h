#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/response_headers.h"

namespace quarn {

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;  // in the caller's order
  // A shorter total time limit than the relay's own, in milliseconds.
  std::optional<long> timeout_ms;
};

struct HttpReply {
  int status = 0;
  std::string body;    // decoded, without a leading byte-order mark; invalid bytes as U+FFFD
  HeaderList headers;  // of the final response (see ResponseHeaders)
};

// Exactly one of reply / error is set.
struct HttpOutcome {
  std::optional<HttpReply> reply;
  std::string error;
};

// Runs exchanges concurrently on its own network thread (at most `max_running` at once; the rest
// wait their turn): HTTP/1.1, a fresh connection per exchange, no cookies, at most 10 redirects
// in a row, TLS verified against the system's certification authorities, proxies from the
// environment. Compressed replies are asked for and decoded (every encoding this libcurl
// supports), so the body reads as a browser's fetch would give it. Every exchange is bounded: a
// total time limit, a cap on the reply's body (after decoding) and on its header block, so no
// peer can hold the host's memory or descriptors. Headers that define the message's framing or
// routing cannot be set by the caller.
// `done` is called exactly once per submit, on the network thread; exchanges still running when
// the relay is destroyed end with the sending-error message.
class HttpRelay {
 public:
  struct Options {
    // A PEM file of authorities to trust instead of the system's; empty keeps the system's.
    std::string ca_file;
    // The largest reply body passed on; QUARN_HTTP_MAX_BYTES sets it, 64 MiB otherwise. Never
    // more than kMaxReplyCeiling, so that the reply's JSON text (up to six bytes per body byte)
    // stays below 2^31 bytes.
    std::size_t max_reply_bytes = default_max_reply_bytes();
    // The total time limit of one exchange; a request may ask for less.
    long timeout_ms = 120000;
    std::size_t max_running = 32;
  };

  static constexpr std::size_t kMaxReplyCeiling = 300u * 1024 * 1024;
  static constexpr std::size_t kMaxHeaderBytes = 256u * 1024;
  static std::size_t default_max_reply_bytes();

  HttpRelay();
  explicit HttpRelay(Options options);
  ~HttpRelay();
  HttpRelay(const HttpRelay&) = delete;
  HttpRelay& operator=(const HttpRelay&) = delete;

  void submit(HttpRequest request, std::function<void(HttpOutcome)> done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
