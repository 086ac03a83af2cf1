#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

struct HttpRequest {
  std::string method;
  std::string url;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;  // in the caller's order
};

struct HttpReply {
  int status = 0;
  std::string body;  // UTF-8, invalid bytes replaced by U+FFFD
};

// Exactly one of reply / error is set.
struct HttpOutcome {
  std::optional<HttpReply> reply;
  std::string error;
};

// Runs any number of exchanges concurrently on its own network thread.
// `done` is called exactly once per submit, on the network thread.
class HttpRelay {
 public:
  HttpRelay();
  ~HttpRelay();
  HttpRelay(const HttpRelay&) = delete;
  HttpRelay& operator=(const HttpRelay&) = delete;

  void submit(HttpRequest request, std::function<void(HttpOutcome)> done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
