// The relay's reply handling: a loopback server answers each exchange with a reply built from
// the input, and the relay reads it as it would any peer's (status line, header block, framing,
// compression, the body and header caps, the repair of the body to UTF-8). The first byte picks
// the form: a raw reply, or fuzzer header lines with the rest of the input gzip- or
// deflate-compressed as the body (cut short or with a flipped byte on request). Every exchange
// must be answered exactly once, and a reply passed on must be valid UTF-8 within its cap, with
// lower-case, distinct header names.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "commands/http_relay.h"
#include "commands/utf8.h"

namespace {

constexpr std::size_t kCap = 1024;

// Serves every connection with the current reply, then closes it.
class ReplyServer {
 public:
  ReplyServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();
  }

  int port() const { return port_; }

  void set_reply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      read_request(client);
      std::string reply;
      {
        std::lock_guard lock(mutex_);
        reply = reply_;
      }
      for (std::size_t sent = 0; sent < reply.size();) {
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += std::size_t(n);
      }
      ::shutdown(client, SHUT_WR);
      ::close(client);
    }
  }

  static void read_request(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, std::size_t(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string reply_;
};

std::string compressed(const std::string& body, bool gzip) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    std::abort();
  }
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A peer must not send the relay elsewhere: redirects would leave the loopback server.
std::string without_locations(std::string reply) {
  for (std::size_t at = 0; at + 9 <= reply.size(); ++at) {
    if (strncasecmp(reply.data() + at, "location:", 9) == 0) reply[at] = 'x';
  }
  return reply;
}

// Input: mode byte, then for modes 1 and 2 a damage byte, header lines, "\n\n" and the body.
std::string reply_from(const std::string& input) {
  if (input.empty()) return {};
  const int mode = static_cast<unsigned char>(input[0]) % 3;
  if (mode == 0 || input.size() < 2) return input.substr(1);
  const unsigned char damage = static_cast<unsigned char>(input[1]);
  const std::string rest = input.substr(2);
  const std::size_t split = rest.find("\n\n");
  std::string lines = rest.substr(0, split);
  const std::string plain = split == std::string::npos ? "" : rest.substr(split + 2);
  std::string body = compressed(plain, mode == 1);
  if (!body.empty() && (damage & 1) != 0) body.resize(body.size() * (damage >> 1) / 128);
  if (!body.empty() && (damage & 2) != 0) body[(damage >> 2) % body.size()] ^= 0x5A;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding: ";
  head += mode == 1 ? "gzip" : "deflate";
  head += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += 2)
    lines.replace(at, 1, "\r\n");
  if (!lines.empty()) head += lines + "\r\n";
  return head + "\r\n" + body;
}

void check(const quarn::HttpOutcome& outcome) {
  if (outcome.reply.has_value() == !outcome.error.empty()) std::abort();
  if (!outcome.reply) return;
  const quarn::HttpReply& reply = *outcome.reply;
  // Each byte past the cap is refused; each kept byte becomes at most one U+FFFD (three bytes).
  if (!quarn::is_valid_utf8(reply.body) || reply.body.size() > 3 * kCap) std::abort();
  if (reply.status < 0 || reply.status > 999) std::abort();
  std::set<std::string> names;
  for (const auto& [name, value] : reply.headers) {
    if (name.empty() || !names.insert(name).second) std::abort();
    for (const char c : name) {
      if (std::isupper(static_cast<unsigned char>(c))) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "QUARN_HTTP_MAX_BYTES"}) {
    ::unsetenv(name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ReplyServer server;
  static quarn::HttpRelay relay([] {
    quarn::HttpRelay::Options options;
    options.max_reply_bytes = kCap;
    options.timeout_ms = 5000;
    return options;
  }());
  const std::string input(reinterpret_cast<const char*>(data), size);
  server.set_reply(without_locations(reply_from(input)));

  struct Exchange {
    std::atomic<int> answers{0};
    std::promise<void> answered;
  };
  auto exchange = std::make_shared<Exchange>();
  quarn::HttpRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  relay.submit(std::move(request), [exchange](quarn::HttpOutcome outcome) {
    if (++exchange->answers > 1) std::abort();
    check(outcome);
    exchange->answered.set_value();
  });
  exchange->answered.get_future().wait();
  return 0;
}
