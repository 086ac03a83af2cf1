#pragma once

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

// Runs any number of exchanges concurrently on its own network thread: HTTP/1.1, a fresh
// connection per exchange, no cookies, at most 10 redirects in a row, no time-out, TLS verified
// against the system's certification authorities, proxies from the environment. Compressed
// replies are asked for and decoded (every encoding this libcurl supports), so the body reads
// as a browser's fetch would give it.
// `done` is called exactly once per submit, on the network thread; exchanges still running when
// the relay is destroyed end with the sending-error message.
class HttpRelay {
 public:
  struct Options {
    // A PEM file of authorities to trust instead of the system's; empty keeps the system's.
    std::string ca_file;
  };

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
