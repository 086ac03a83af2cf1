#include "commands/http_relay.h"

namespace quarn {

struct HttpRelay::Impl {};

HttpRelay::HttpRelay() : impl_(std::make_unique<Impl>()) {}
HttpRelay::~HttpRelay() = default;

void HttpRelay::submit(HttpRequest, std::function<void(HttpOutcome)> done) {
  done(HttpOutcome{std::nullopt, "http_request is not implemented yet"});
}

}  // namespace quarn
